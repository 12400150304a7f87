#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ProviderError.h"
#include "model/TallywickError.h"
#include "model/Time.h"
#include "platform/Environment.h"

namespace tallywick {

// The login file cannot be used: missing permissions, a directory, empty, too large, not
// JSON, members of the wrong type, no access token. The description names the file and
// the cause, never anything of its content. Coded unreadableAnswer.
class ClaudeCodeCredentialsFileError : public ProviderError {
public:
    ClaudeCodeCredentialsFileError(const std::string& displayPath, Message reason);
    // The cause alone ("the file is empty", "the content is not valid JSON", …).
    const Message& reason() const { return reason_; }

private:
    Message reason_;
};

// Claude Code's own login on this machine: $CLAUDE_CONFIG_DIR/.credentials.json, else
// ~/.claude/.credentials.json, as Claude Code writes it:
//   {"claudeAiOauth":{"accessToken":"sk-ant-oat01-…","refreshToken":"…","expiresAt":<ms>,
//                     "scopes":[…],"subscriptionType":"max",…}}
//
// Only ever read. Claude Code refreshes this token itself and rotates the refresh token when
// it does, so any other program that refreshed or rewrote it would log Claude Code out.
class ClaudeCodeCredentialsFile {
public:
    // What the file holds. The access token is a secret: never print or log it.
    struct Login {
        std::string accessToken;
        std::optional<TimePoint> expiresAt;
        std::optional<std::string> subscriptionType;  // "pro", "max", …
        std::vector<std::string> scopes;

        bool isExpired(TimePoint now) const { return expiresAt && *expiresAt <= now; }
    };

    enum class State { found, absent, expired, unreadable };

    // What can be said about the login without any secret (the credentials tab, doctor).
    struct Status {
        State state = State::absent;
        std::filesystem::path path;
        std::optional<std::string> subscriptionType;  // found and expired
        std::optional<std::string> planName;          // "Claude Max", … when the type is known
        std::optional<TimePoint> expiresAt;           // found and expired
        // unreadable: the cause; expired: expiredReason(); else empty.
        std::string reason;
        // One line for a person: "Found ~/.claude/.credentials.json (Claude Max login)", …
        std::string summary;
    };

    // Far above any real login file (a few hundred bytes); protects against reading a huge
    // file by mistake.
    static constexpr std::size_t maximumSize = 64 * 1024;
    // Why an expired login cannot be used, and how to renew it, in the language in use.
    static std::string expiredReason();

    // `displayPath` is how texts name the file; the path itself when empty.
    explicit ClaudeCodeCredentialsFile(std::filesystem::path path, std::string displayPath = {});

    // $CLAUDE_CONFIG_DIR/.credentials.json or ~/.claude/.credentials.json, named with "~" for
    // the home directory. Throws TallywickError when there is no home directory.
    static ClaudeCodeCredentialsFile forEnvironment(const EnvironmentProviding& environment);

    const std::filesystem::path& path() const { return path_; }
    const std::string& displayPath() const { return displayPath_; }

    // The login; none when the file does not exist. Throws ClaudeCodeCredentialsFileError.
    std::optional<Login> read() const;

    // Never throws; reads the file once.
    Status status(TimePoint now) const;

    // The content of a login file (pure; what read() applies). Throws
    // ClaudeCodeCredentialsFileError naming `displayPath`.
    static Login parse(std::string_view content, const std::string& displayPath = ".credentials.json");

    // "Claude Max" for "max", "Claude Pro" for "pro" (and Team, Enterprise); none otherwise.
    static std::optional<std::string> planName(const std::optional<std::string>& subscriptionType);

private:
    std::filesystem::path path_;
    std::string displayPath_;
};

}  // namespace tallywick
