#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/Message.h"
#include "platform/Environment.h"

namespace tallywick {

// The ChatGPT tokens of a Codex login. Secrets: never shown, logged or written anywhere.
struct CodexChatGPTTokens {
    std::string accessToken;               // "tokens.access_token"
    std::optional<std::string> accountID;  // "tokens.account_id"
};

// What Codex's auth.json says about how Codex is logged in.
struct CodexLogin {
    enum class Kind {
        none,        // no auth.json, or one without a login in it
        chatGPT,     // logged in with a ChatGPT account: the plan's limits can be asked live
        apiKey,      // an OpenAI API key: no plan limits to read
        unreadable,  // there, but not a login file Tallywick can read (see problem)
    };

    Kind kind = Kind::none;
    std::filesystem::path file;
    std::optional<CodexChatGPTTokens> tokens;  // chatGPT only
    Message problem;                           // unreadable only: why, without any secret

    // One line for people, without any secret, in the language in use: "ChatGPT login", "API
    // key login", "Not logged in", or "Cannot be read: " followed by the problem.
    std::string summary() const;
};

// Reads $CODEX_HOME/auth.json (~/.codex/auth.json), the file in which Codex keeps its login.
//
// Only ever read: Codex refreshes its own tokens and rotates the refresh token when it does,
// so a second program that refreshed them (or rewrote the file) would log Codex out.
class CodexAuthFile {
public:
    // Far beyond any login Codex writes (a few kilobytes); anything larger is not one.
    static constexpr std::size_t maximumSize = 256 * 1024;

    // $CODEX_HOME/auth.json when CODEX_HOME is set, else ~/.codex/auth.json. Throws
    // TallywickError when there is no home directory to name.
    static std::filesystem::path defaultPath(const EnvironmentProviding& environment);

    // Never throws: every way the file can be wrong is a CodexLogin of kind unreadable.
    static CodexLogin read(const std::filesystem::path& file);

    // The login in a file's content (`file` only fills the result's field).
    static CodexLogin fromText(std::string_view text, const std::filesystem::path& file = {});
};

}  // namespace tallywick
