#pragma once

#include <optional>
#include <string>

namespace tallywick {

// Cursor Desktop's login state on this machine. The tokens and the session cookie made from
// them are credentials: they never go into an error message, a log line or an event.
struct CursorCredentials {
    std::string userID;
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::string> membershipType;
    std::optional<std::string> subscriptionStatus;
    std::optional<std::string> cachedEmail;

    bool operator==(const CursorCredentials&) const = default;
};

// Reads the login state. None means Cursor Desktop is not logged in here; a thrown error
// means the state could not be read.
class CursorCredentialProviding {
public:
    virtual ~CursorCredentialProviding() = default;
    virtual std::optional<CursorCredentials> loadCredentials() = 0;
};

}  // namespace tallywick
