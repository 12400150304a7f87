#include "providers/claude_code/ClaudeCodeCredentialsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "model/JsonDecoding.h"
#include "model/Translation.h"
#include "platform/PosixFile.h"
#include "providers/claude_code/ClaudeCodeFileAccess.h"
#include "providers/claude_code/ClaudeCodeProviderError.h"
#include "providers/claude_code/ClaudeCodeStatusLineBridgePaths.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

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
        throw ClaudeCodeCredentialsFileError(displayPath, ClaudeCodeFileAccess::cause(failure));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw ClaudeCodeCredentialsFileError(displayPath, ClaudeCodeFileAccess::cause(errno));
    if (S_ISDIR(info.st_mode))
        throw ClaudeCodeCredentialsFileError(displayPath, Message::of("this is a directory, not a login file"));
    if (!S_ISREG(info.st_mode)) throw ClaudeCodeCredentialsFileError(displayPath, Message::of("not a regular file"));
    auto tooLarge = [&] {
        return ClaudeCodeCredentialsFileError(
            displayPath, Message::of("the file is too large (over {size} KB) to be a login file Claude Code wrote",
                                     {{"size", MessageValue::integer(static_cast<std::int64_t>(
                                                   ClaudeCodeCredentialsFile::maximumSize / 1024))}}));
    };
    if (static_cast<std::uint64_t>(info.st_size) > ClaudeCodeCredentialsFile::maximumSize) throw tooLarge();

    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ClaudeCodeCredentialsFileError(displayPath, ClaudeCodeFileAccess::cause(errno));
        if (n == 0) return content;
        content.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since fstat.
        if (content.size() > ClaudeCodeCredentialsFile::maximumSize) throw tooLarge();
    }
}

// "Found <file> (<plan> login)", and when it has expired, the same with the way to renew it.
// The status is read and shown at once (the credentials tab, doctor), so it is drawn here.
std::string foundSummary(const std::string& displayPath, const std::optional<std::string>& planName, bool expired) {
    if (planName) {
        return formatText(expired
                              ? tr("Found {path} ({plan} login), but the login expired: run claude once to renew it")
                              : tr("Found {path} ({plan} login)"),
                          {{"path", displayPath}, {"plan", *planName}});
    }
    return formatText(expired
                          ? tr("Found {path} (Claude Code login), but the login expired: run claude once to renew it")
                          : tr("Found {path} (Claude Code login)"),
                      {{"path", displayPath}});
}

Message unusableFile(const std::string& displayPath, Message reason) {
    return Message::of("Cannot use the Claude Code login file {path}: {reason}",
                       {{"path", displayPath}, {"reason", std::move(reason)}});
}

}  // namespace

ClaudeCodeCredentialsFileError::ClaudeCodeCredentialsFileError(const std::string& displayPath, Message reason)
    : ProviderError(
          reworded(ProviderError::parsingFailed(ProductID::claudeCode, reason), unusableFile(displayPath, reason))),
      reason_(std::move(reason)) {}

ClaudeCodeCredentialsFile::ClaudeCodeCredentialsFile(fs::path path, std::string displayPath)
    : path_(std::move(path)), displayPath_(displayPath.empty() ? path_.string() : std::move(displayPath)) {}

ClaudeCodeCredentialsFile ClaudeCodeCredentialsFile::forEnvironment(const EnvironmentProviding& environment) {
    fs::path path = ClaudeCodeStatusLineBridgePaths::configDirectory(environment) / ".credentials.json";
    std::string display = ClaudeCodeStatusLineBridgePaths::displayPath(path, environment);
    return ClaudeCodeCredentialsFile(std::move(path), std::move(display));
}

ClaudeCodeCredentialsFile::Login ClaudeCodeCredentialsFile::parse(std::string_view content,
                                                                  const std::string& displayPath) {
    auto fail = [&](Message reason) { return ClaudeCodeCredentialsFileError(displayPath, std::move(reason)); };
    if (trimmedCredential(std::string(content)).empty()) throw fail(Message::of("the file is empty"));
    try {
        const json root = jd::parse(content);
        if (!root.is_object()) throw fail(Message::of("the content is not a JSON object"));
        const json* oauth = jd::optionalObject(root, "claudeAiOauth");
        if (!oauth) throw fail(Message::of("no claudeAiOauth login in it (perhaps signed in with an API key)"));
        Login login;
        const auto token = jd::optionalString(*oauth, "accessToken");
        if (!token || trimmedCredential(*token).empty())
            throw fail(Message::of("claudeAiOauth.accessToken is missing"));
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
        throw fail(error.problem());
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
            status.summary = formatText(tr("No Claude Code login file at {path}"), {{"path", displayPath_}});
            return status;
        }
        status.subscriptionType = login->subscriptionType;
        status.planName = planName(login->subscriptionType);
        status.expiresAt = login->expiresAt;
        if (login->isExpired(now)) {
            status.state = State::expired;
            status.reason = expiredReason();
            status.summary = foundSummary(displayPath_, status.planName, true);
        } else {
            status.state = State::found;
            status.summary = foundSummary(displayPath_, status.planName, false);
        }
    } catch (const ClaudeCodeCredentialsFileError& error) {
        status.state = State::unreadable;
        status.reason = plainText(error.reason());
        status.summary = error.description();
    } catch (const std::exception& error) {
        status.state = State::unreadable;
        status.reason = describeError(error);
        status.summary = plainText(unusableFile(displayPath_, errorMessage(error)));
    }
    return status;
}

std::string ClaudeCodeCredentialsFile::expiredReason() { return tr("login expired: run claude once to renew it"); }

std::optional<std::string> ClaudeCodeCredentialsFile::planName(const std::optional<std::string>& subscriptionType) {
    if (!subscriptionType) return std::nullopt;
    if (*subscriptionType == "max") return std::string("Claude Max");
    if (*subscriptionType == "pro") return std::string("Claude Pro");
    if (*subscriptionType == "team") return std::string("Claude Team");
    if (*subscriptionType == "enterprise") return std::string("Claude Enterprise");
    return std::nullopt;
}

}  // namespace tallywick
