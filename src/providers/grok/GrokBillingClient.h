#pragma once

#include <memory>
#include <string>

#include "platform/HttpTransport.h"
#include "providers/grok/GrokAuthFile.h"
#include "providers/grok/GrokBillingResponse.h"

namespace tallywick {

namespace vendor::grok {
// The service the Grok command-line program reads its plan's usage from.
inline constexpr const char* cliProxyHost = "cli-chat-proxy.grok.com";
inline constexpr const char* cliProxyURL = "https://cli-chat-proxy.grok.com";
}  // namespace vendor::grok

// Asks the Grok service with the key of the Grok program's login, as the program itself does:
// "Authorization: Bearer <key>" and "x-userid: <user_id>". Failures are ProviderError values:
// 401/403 authRequired (the login is renewed by the Grok program, never here), 429
// rateLimited, any other status vendorError, an answer that does not decode unreadableAnswer.
class GrokBillingClient {
public:
    // `baseURL` (scheme and host, without a path) must be https (std::invalid_argument
    // otherwise): the requests carry the login's key.
    GrokBillingClient(std::string baseURL, std::shared_ptr<HttpTransport> transport);

    GrokBillingResponse fetchBilling(const GrokLogin& login) const;
    GrokSettingsResponse fetchSettings(const GrokLogin& login) const;

    // The exact request sent to this path (and query) for a login.
    HttpRequest request(const std::string& pathAndQuery, const GrokLogin& login) const;

    const std::string& baseURL() const { return baseURL_; }

    static constexpr const char* billingPath = "/v1/billing?format=credits";
    static constexpr const char* settingsPath = "/v1/settings";

private:
    std::string exchange(const std::string& pathAndQuery, const GrokLogin& login) const;

    std::string baseURL_;
    std::shared_ptr<HttpTransport> transport_;
};

}  // namespace tallywick
