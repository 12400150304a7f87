#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/Message.h"
#include "model/Time.h"
#include "platform/Environment.h"

namespace tallywick {

// The login of the Grok command-line program, as its auth.json holds it.
struct GrokLogin {
    enum class Kind {
        none,        // no auth.json, or one that holds no login (signed out)
        signedIn,    // a login with a key to ask the billing service with
        unreadable,  // there, but not a login file Tallywick can read (see problem)
    };

    Kind kind = Kind::none;
    std::filesystem::path file;
    // The scope the login was taken from ("https://accounts.x.ai/sign-in").
    std::string scope;
    // The bearer key. A secret: never shown, logged or written anywhere.
    std::string key;
    std::optional<std::string> userID;    // "user_id", sent beside the key as the vendor's client does
    std::optional<std::string> authMode;  // "web_login", "oidc", "api_key", …
    // When the key stops being accepted, where the login says so.
    std::optional<TimePoint> expiresAt;
    Message problem;  // unreadable only: why, without any secret

    // One line for people, without any secret, in the language in use: "Grok login, web_login",
    // "Not logged in", or "Cannot be read: " followed by the problem.
    std::string summary() const;
};

// Reads the Grok program's login: $GROK_AUTH_PATH when set, else $GROK_HOME/auth.json, else
// ~/.grok/auth.json. A JSON object keyed by scope, each value holding "key", "auth_mode",
// "user_id", "email" and for some modes "refresh_token" and "expires_at".
//
// Only ever read: the Grok program refreshes and rewrites this file itself, so another program
// that refreshed the login (or rewrote, moved or locked the file) could sign it out.
class GrokAuthFile {
public:
    // Far beyond any login file the Grok program writes; anything larger is not one.
    static constexpr std::size_t maximumSize = 256 * 1024;
    // The scope of a login made through the program's own sign-in; preferred where there are several.
    static constexpr const char* signInScope = "https://accounts.x.ai/sign-in";

    // Throws TallywickError when no variable names the file and there is no home directory.
    static std::filesystem::path defaultPath(const EnvironmentProviding& environment);

    // Never throws: every way the file can be wrong is a GrokLogin of kind unreadable.
    static GrokLogin read(const std::filesystem::path& file);

    // The login in a file's content (`file` only fills the result's field). The sign-in scope
    // when it holds a key, else the first scope in name order that does. A member of an
    // unexpected type counts as absent; a scope whose key is not a non-empty text holds no login.
    static GrokLogin fromText(std::string_view text, const std::filesystem::path& file = {});
};

}  // namespace tallywick
