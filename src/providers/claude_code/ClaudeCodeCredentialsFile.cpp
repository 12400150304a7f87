#include "providers/claude_code/ClaudeCodeCredentialsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "model/JsonDecoding.h"
#include "platform/PosixFile.h"
#include "providers/claude_code/ClaudeCodeStatusLineBridgePaths.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace fs = std::filesystem;

namespace {

namespace jd = jsondecode;
using nlohmann::json;

// The whole file, at most maximumSize bytes; none when it does not exist.
std::optional<std::string> readBounded(const fs::path& path, const std::string& displayPath) {
    // Non-blocking open, so that a named pipe in its place cannot stall the refresh.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.isOpen()) {
        const int failure = errno;
        if (failure == ENOENT) return std::nullopt;
        throw ClaudeCodeCredentialsFileError(displayPath, describeFileError(failure));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw ClaudeCodeCredentialsFileError(displayPath, describeFileError(errno));
    if (S_ISDIR(info.st_mode)) throw ClaudeCodeCredentialsFileError(displayPath, "这是一个目录，不是登录文件");
    if (!S_ISREG(info.st_mode)) throw ClaudeCodeCredentialsFileError(displayPath, "不是普通文件");
    auto tooLarge = [&] {
        return ClaudeCodeCredentialsFileError(
            displayPath, "文件过大（超过 " + std::to_string(ClaudeCodeCredentialsFile::maximumSize / 1024) +
                             " KB），不像 Claude Code 写的登录文件");
    };
    if (static_cast<std::uint64_t>(info.st_size) > ClaudeCodeCredentialsFile::maximumSize) throw tooLarge();

    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ClaudeCodeCredentialsFileError(displayPath, describeFileError(errno));
        if (n == 0) return content;
        content.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since fstat.
        if (content.size() > ClaudeCodeCredentialsFile::maximumSize) throw tooLarge();
    }
}

std::string planPhrase(const std::optional<std::string>& planName) {
    return planName ? "（" + *planName + " 登录）" : "（Claude Code 登录）";
}

}  // namespace

ClaudeCodeCredentialsFileError::ClaudeCodeCredentialsFileError(const std::string& displayPath,
                                                               const std::string& reason)
    : TallywickError("无法使用 Claude Code 登录文件 " + displayPath + "：" + reason), reason_(reason) {}

ClaudeCodeCredentialsFile::ClaudeCodeCredentialsFile(fs::path path, std::string displayPath)
    : path_(std::move(path)), displayPath_(displayPath.empty() ? path_.string() : std::move(displayPath)) {}

ClaudeCodeCredentialsFile ClaudeCodeCredentialsFile::forEnvironment(const EnvironmentProviding& environment) {
    fs::path path = ClaudeCodeStatusLineBridgePaths::configDirectory(environment) / ".credentials.json";
    std::string display = ClaudeCodeStatusLineBridgePaths::displayPath(path, environment);
    return ClaudeCodeCredentialsFile(std::move(path), std::move(display));
}

ClaudeCodeCredentialsFile::Login ClaudeCodeCredentialsFile::parse(std::string_view content,
                                                                  const std::string& displayPath) {
    auto fail = [&](const std::string& reason) { return ClaudeCodeCredentialsFileError(displayPath, reason); };
    if (trimmedCredential(std::string(content)).empty()) throw fail("文件为空");
    try {
        const json root = jd::parse(content);
        if (!root.is_object()) throw fail("内容不是 JSON 对象");
        const json* oauth = jd::optionalObject(root, "claudeAiOauth");
        if (!oauth) throw fail("没有 claudeAiOauth 登录信息（可能是用 API Key 登录的）");
        Login login;
        const auto token = jd::optionalString(*oauth, "accessToken");
        if (!token || trimmedCredential(*token).empty()) throw fail("缺少 claudeAiOauth.accessToken");
        login.accessToken = trimmedCredential(*token);
        if (auto expiresAt = jd::optionalDouble(*oauth, "expiresAt")) {
            // Milliseconds since 1970; an absurd value reads as no expiry date rather than overflowing.
            login.expiresAt = timePointFromUnixSeconds(*expiresAt / 1000.0);
        }
        login.subscriptionType = jd::optionalString(*oauth, "subscriptionType");
        if (const json* scopes = jd::optionalArray(*oauth, "scopes")) {
            for (const auto& scope : *scopes) {
                if (scope.is_string()) login.scopes.push_back(scope.get<std::string>());
            }
        }
        return login;
    } catch (const JsonDecodingError& error) {
        // Names a key and a type, never a value.
        throw fail(error.description());
    }
}

std::optional<ClaudeCodeCredentialsFile::Login> ClaudeCodeCredentialsFile::read() const {
    auto content = readBounded(path_, displayPath_);
    if (!content) return std::nullopt;
    return parse(*content, displayPath_);
}

ClaudeCodeCredentialsFile::Status ClaudeCodeCredentialsFile::status(TimePoint now) const {
    Status status;
    status.path = path_;
    try {
        auto login = read();
        if (!login) {
            status.state = State::absent;
            status.summary = "未找到 Claude Code 登录文件 " + displayPath_;
            return status;
        }
        status.subscriptionType = login->subscriptionType;
        status.planName = planName(login->subscriptionType);
        status.expiresAt = login->expiresAt;
        if (login->isExpired(now)) {
            status.state = State::expired;
            status.reason = expiredMessage;
            status.summary = "找到 " + displayPath_ + planPhrase(status.planName) + "，但" + expiredMessage;
        } else {
            status.state = State::found;
            status.summary = "找到 " + displayPath_ + planPhrase(status.planName);
        }
    } catch (const ClaudeCodeCredentialsFileError& error) {
        status.state = State::unreadable;
        status.reason = error.reason();
        status.summary = error.description();
    } catch (const std::exception& error) {
        status.state = State::unreadable;
        status.reason = describeError(error);
        status.summary = "无法使用 Claude Code 登录文件 " + displayPath_ + "：" + status.reason;
    }
    return status;
}

std::optional<std::string> ClaudeCodeCredentialsFile::planName(const std::optional<std::string>& subscriptionType) {
    if (!subscriptionType) return std::nullopt;
    if (*subscriptionType == "max") return std::string("Claude Max");
    if (*subscriptionType == "pro") return std::string("Claude Pro");
    if (*subscriptionType == "team") return std::string("Claude Team");
    if (*subscriptionType == "enterprise") return std::string("Claude Enterprise");
    return std::nullopt;
}

}  // namespace tallywick
