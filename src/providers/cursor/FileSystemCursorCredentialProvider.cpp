#include "providers/cursor/FileSystemCursorCredentialProvider.h"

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

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        unsigned char low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (text.size() - i <= extra) return false;
        auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string readTextFile(const std::filesystem::path& file) {
    const std::string name = "Cursor 崩溃报告文件“" + file.string() + "”";
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw TallywickError("无法读取" + name + "：" + std::strerror(errno));
    std::string text;
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            throw TallywickError("无法读取" + name + "：" + std::strerror(error));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!isValidUtf8(text)) throw TallywickError(name + "不是有效的 UTF-8 文本");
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
