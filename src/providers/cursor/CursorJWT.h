#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/Time.h"

namespace tallywick {

// The claims of Cursor's access token, a JSON Web Token. The signature is not checked: the
// claims only tell whose token it is and when to refresh it, and Cursor's servers judge it.
// Nothing here fails: a malformed token simply has no claims.
class CursorJWT {
public:
    // The payload object, or none when the token has fewer than two parts, its second part
    // is not Base64url or not a JSON object.
    static std::optional<nlohmann::json> parsePayload(std::string_view token);
    // "sub" when it is a string.
    static std::optional<std::string> userID(std::string_view token);
    // "exp" when it is a number, as seconds since 1970.
    static std::optional<TimePoint> expirationDate(std::string_view token);
    // True from `leeway` seconds before the expiration on; never for a token without one.
    static bool isExpired(std::string_view token, TimePoint now, double leewaySeconds);
};

}  // namespace tallywick
