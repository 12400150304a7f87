#pragma once

#include <string>

namespace tallywick {

// The Cookie header for MiMo's console from whatever the user pasted: the bare token, the
// token in double quotes, or "api-platform_serviceToken=" followed by the token.
class MiMoCookieFormatter {
public:
    static std::string cookieHeader(const std::string& serviceToken);
};

}  // namespace tallywick
