#include "providers/mimo/MiMoCookieFormatter.h"

#include <string_view>

#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

std::string MiMoCookieFormatter::cookieHeader(const std::string& serviceToken) {
    constexpr std::string_view name = "api-platform_serviceToken=";
    std::string token;
    token.reserve(serviceToken.size());
    for (std::size_t pos = 0; pos < serviceToken.size();) {
        if (std::string_view(serviceToken).substr(pos, name.size()) == name) {
            pos += name.size();
        } else {
            token += serviceToken[pos++];
        }
    }
    token = trimmedCredential(token);
    // A quoted value, or one with "=" in it (Base64 padding), is sent as it is; a bare token
    // is quoted the way the console itself sets it.
    if (!token.starts_with('"') && token.find('=') == std::string::npos) return std::string(name) + '"' + token + '"';
    return std::string(name) + token;
}

}  // namespace tallywick
