#include "providers/cursor/FileSystemCursorCredentialProvider.h"

#include "model/Utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/TallywickError.h"
#include "platform/Paths.h"
#include "providers/cursor/CursorJWT.h"
#include "providers/cursor/CursorSQLiteReader.h"

namespace tallywick {

namespace {

std::optional<std::string> trimmed(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    constexpr std::string_view whitespace = " \t\n\r\v\f";
    auto first = value->find_first_not_of(whitespace);
    if (first == std::string::npos) return std::nullopt;
    auto last = value->find_last_not_of(whitespace);
    return value->substr(first, last - first + 1);
}

std::string readTextFile(const std::filesystem::path& file) {
    const auto cannotRead = [&](int error) {
        return TallywickError(Message::of("Cannot read Cursor's crash report file “{file}”: {reason}",
                                          {{"file", file.string()}, {"reason", std::string(std::strerror(error))}}));
    };
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw cannotRead(errno);
    std::string text;
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            throw cannotRead(error);
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!isValidUtf8(text)) {
        throw TallywickError(
            Message::of("Cursor's crash report file “{file}” is not valid UTF-8 text", {{"file", file.string()}}));
    }
    return text;
}

bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

FileSystemCursorCredentialProvider::FileSystemCursorCredentialProvider(std::filesystem::path databasePath,
                                                                       std::filesystem::path sentryDirectory)
    : databasePath_(std::move(databasePath)), sentryDirectory_(std::move(sentryDirectory)) {}

std::filesystem::path FileSystemCursorCredentialProvider::defaultDatabasePath(const EnvironmentProviding& environment) {
    return configHome(environment) / "Cursor" / "User" / "globalStorage" / "state.vscdb";
}

std::filesystem::path FileSystemCursorCredentialProvider::defaultSentryDirectory(
    const EnvironmentProviding& environment) {
    return configHome(environment) / "Cursor" / "sentry";
}

std::optional<std::string> FileSystemCursorCredentialProvider::firstUserIdentifier(std::string_view text) {
    constexpr std::string_view prefix = "user_";
    for (auto at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        auto end = at + prefix.size();
        while (end < text.size() &&
               ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= '0' && text[end] <= '9'))) {
            ++end;
        }
        if (end > at + prefix.size()) return std::string(text.substr(at, end - at));
    }
    return std::nullopt;
}

std::optional<std::string> FileSystemCursorCredentialProvider::resolveUserID(const std::string& accessToken) const {
    // Taken whole: a "provider|user" subject is what Cursor's web session expects.
    if (auto subject = CursorJWT::userID(accessToken); subject && !subject->empty()) return subject;
    for (const char* name : {"scope_v3.json", "session.json"}) {
        auto file = sentryDirectory_ / name;
        if (!fileExists(file)) continue;
        if (auto identifier = firstUserIdentifier(readTextFile(file))) return identifier;
    }
    return std::nullopt;
}

std::optional<CursorCredentials> FileSystemCursorCredentialProvider::loadCredentials() {
    std::error_code error;
    if (!std::filesystem::exists(databasePath_, error)) return std::nullopt;

    auto read = [&](const char* key) { return trimmed(CursorSQLiteReader::readValue(key, databasePath_)); };
    auto accessToken = read("cursorAuth/accessToken");
    if (!accessToken) return std::nullopt;
    auto userID = resolveUserID(*accessToken);
    if (!userID) return std::nullopt;

    CursorCredentials credentials;
    credentials.userID = std::move(*userID);
    credentials.accessToken = std::move(*accessToken);
    credentials.refreshToken = read("cursorAuth/refreshToken");
    credentials.membershipType = read("cursorAuth/stripeMembershipType");
    credentials.subscriptionStatus = read("cursorAuth/stripeSubscriptionStatus");
    credentials.cachedEmail = read("cursorAuth/cachedEmail");
    return credentials;
}

}  // namespace tallywick
