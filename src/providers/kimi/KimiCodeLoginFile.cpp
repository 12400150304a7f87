/*
 * Locates and reads the Kimi Code login file, never writing it. defaultPath and displayPath name
 * the file, and location combines them and turns a TallywickError into none. read opens the file
 * non-blocking, checks that it is a bounded regular file, reads it whole and hands the text to
 * fromText. fromText keeps the access token, an optional expiry and the service region, falling
 * back from base_url to oauth_host to the token's iss claim. Problems come back as an unreadable
 * login with a message.
 */
#include "providers/kimi/KimiCodeLoginFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "model/TallywickError.h"
#include "platform/Paths.h"
#include "platform/PosixFile.h"
#include "providers/cursor/CursorJWT.h"

namespace tallywick {

namespace {

using nlohmann::json;

KimiCodeLogin unreadable(const std::filesystem::path& file, Message problem) {
    KimiCodeLogin login;
    login.state = KimiCodeLogin::State::unreadable;
    login.file = file;
    login.problem = std::move(problem);
    return login;
}

// The cause of a failed file operation, as the other login readers word it.
Message fileError(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return Message::inContext("file error", "permission denied");
        case ENOTDIR:
            return Message::inContext("file error", "a part of the path is not a directory");
        case EISDIR:
            return Message::inContext("file error", "it is a directory");
        case ENAMETOOLONG:
            return Message::inContext("file error", "the path is too long");
        case ELOOP:
            return Message::inContext("file error", "too many levels of symbolic links");
        case EIO:
            return Message::inContext("file error", "input/output error on the device");
        default:
            return Message::of("system error: {error}", {{"error", std::strerror(code)}});
    }
}

Message cannotRead(int error) {
    return Message::of("cannot read the Kimi Code login: {reason}", {{"reason", fileError(error)}});
}

// A member that is a text naming one of Kimi's services.
std::optional<KimiHost> serviceMember(const json& content, const char* key) {
    auto it = content.find(key);
    if (it == content.end() || !it->is_string()) return std::nullopt;
    // When serviceOf gives none, fromText moves on to the next source for the region.
    return KimiHostSettings::serviceOf(it->get_ref<const std::string&>());
}

std::optional<TimePoint> expiry(const json& content) {
    auto it = content.find("expires_at");
    if (it == content.end()) return std::nullopt;
    // A JSON number is taken as seconds whatever its size, with no millisecond rule.
    if (it->is_number()) return timePointFromUnixSeconds(it->get<double>());
    // Seconds written as decimal text.
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        // Fifteen digits at most keeps the value exact in a double and lets stod succeed. Signs,
        // points and spaces give none.
        if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        return timePointFromUnixSeconds(std::stod(text));
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path KimiCodeLoginFile::defaultPath(const EnvironmentProviding& environment) {
    // A set, non-empty homeVariable takes the place of ~/.kimi-code. An empty value counts as
    // unset.
    if (auto home = environment.value(homeVariable); home && !home->empty()) {
        return std::filesystem::path(*home) / "credentials" / "kimi-code.json";
    }
    return homeDirectory(environment) / ".kimi-code" / "credentials" / "kimi-code.json";
}

std::string KimiCodeLoginFile::displayPath(const std::filesystem::path& path, const EnvironmentProviding& environment) {
    try {
        const auto home = homeDirectory(environment).lexically_normal();
        const auto relative = path.lexically_normal().lexically_relative(home);
        // Example: with home /u/a, /u/a/.kimi-code/x shows as ~/.kimi-code/x. /u/b/x becomes
        // ../b/x and keeps its full path, and the home itself, ".", is also shown in full.
        if (!relative.empty() && *relative.begin() != ".." && relative != ".") return "~/" + relative.string();
    } catch (const TallywickError&) {
    }
    return path.string();
}

std::optional<KimiCodeLoginLocation> KimiCodeLoginFile::location(const EnvironmentProviding& environment) {
    try {
        auto file = defaultPath(environment);
        auto shown = displayPath(file, environment);
        return KimiCodeLoginLocation{std::move(file), std::move(shown)};
    } catch (const TallywickError&) {
        return std::nullopt;
    }
}

KimiCodeLogin KimiCodeLoginFile::read(const std::filesystem::path& file) {
    // Read-only and non-blocking (a named pipe in the file's place cannot hold the fetch up);
    // no lock is taken: the Kimi Code program's own lock is its business alone.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) {
        // A missing file, or a path through a non-directory, is plain absence with the default
        // state rather than a failure.
        if (errno == ENOENT || errno == ENOTDIR) {
            KimiCodeLogin login;
            login.file = file;
            return login;
        }
        return unreadable(file, cannotRead(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unreadable(file, cannotRead(errno));
    if (S_ISDIR(info.st_mode)) return unreadable(file, cannotRead(EISDIR));
    if (!S_ISREG(info.st_mode)) return unreadable(file, Message::of("the Kimi Code login is not a regular file"));
    const Message tooLarge =
        Message::of("the Kimi Code login is too large (over {size} KB) to be one",
                    {{"size", MessageValue::integer(static_cast<std::int64_t>(maximumSize / 1024))}});
    // The fstat size refuses an oversized file before its buffer is allocated.
    if (static_cast<std::uintmax_t>(info.st_size) > maximumSize) return unreadable(file, tooLarge);

    // One byte beyond the limit: the file may have grown since fstat.
    std::string text(maximumSize + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const ssize_t got = ::read(fd.get(), text.data() + length, text.size() - length);
        // A read interrupted by a signal is retried. Short reads keep looping until end of file or
        // a full buffer.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unreadable(file, cannotRead(errno));
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    // Filling that extra byte means the file grew past the limit while being read.
    if (length > maximumSize) return unreadable(file, tooLarge);
    text.resize(length);
    return fromText(text, file);
}

KimiCodeLogin KimiCodeLoginFile::fromText(std::string_view text, const std::filesystem::path& file) {
    // Problems name members and types only, never a value: the values are secrets.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return unreadable(file, Message::of("the Kimi Code login is empty"));
    }
    const json content = json::parse(text.begin(), text.end(), nullptr, false);
    if (content.is_discarded() || !content.is_object()) {
        return unreadable(file, Message::of("the Kimi Code login is not a JSON object"));
    }
    const auto token = content.find("access_token");
    if (token == content.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
        return unreadable(file, Message::of("the Kimi Code login has no access token"));
    }

    KimiCodeLogin login;
    login.state = KimiCodeLogin::State::found;
    login.file = file;
    login.accessToken = token->get<std::string>();
    login.expiresAt = expiry(content);
    login.region = serviceMember(content, "base_url");
    if (!login.region) login.region = serviceMember(content, "oauth_host");
    if (!login.region) {
        // The token is parsed as a JWT only when neither host member names a service. A payload
        // that cannot be read, or is not an object, leaves the region unset.
        if (auto claims = CursorJWT::parsePayload(login.accessToken)) {
            if (claims->is_object()) login.region = serviceMember(*claims, "iss");
        }
    }
    return login;
}

}  // namespace tallywick
