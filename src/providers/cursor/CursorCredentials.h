#pragma once

#include <optional>
#include <string>

namespace tallywick {

// Whose login the credentials are: Cursor Desktop's (the editor's state database), or the
// Cursor command-line agent's own login file.
enum class CursorLoginSource { editor, agent };

// A Cursor login on this machine. The tokens and the session cookie made from them are
// credentials: they never go into an error message, a log line or an event.
struct CursorCredentials {
    std::string userID;
    std::string accessToken;
    // Only the editor's: the agent renews its own login, so its refresh token is never kept.
    std::optional<std::string> refreshToken;
    std::optional<std::string> membershipType;
    std::optional<std::string> subscriptionStatus;
    std::optional<std::string> cachedEmail;
    CursorLoginSource source = CursorLoginSource::editor;
    // The agent's login file as notes show it ("~/.cursor/cli-config.json"); empty for the editor.
    std::string loginFileShown;

    bool operator==(const CursorCredentials&) const = default;
};

// Reads the login state. None means Cursor is not logged in here; a thrown error means the
// state could not be read.
class CursorCredentialProviding {
public:
    virtual ~CursorCredentialProviding() = default;
    virtual std::optional<CursorCredentials> loadCredentials() = 0;
};

}  // namespace tallywick
