#include "providers/grok/GrokBillingClient.h"

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "providers/token_plan/TokenPlanSupport.h"

namespace tallywick {

GrokBillingClient::GrokBillingClient(std::string baseURL, std::shared_ptr<HttpTransport> transport)
    : baseURL_(tokenplan::requireHttpsEndpoint(std::move(baseURL))), transport_(std::move(transport)) {
    while (!baseURL_.empty() && baseURL_.back() == '/') baseURL_.pop_back();
}

HttpRequest GrokBillingClient::request(const std::string& pathAndQuery, const GrokLogin& login) const {
    HttpRequest request;
    request.method = "GET";
    request.url = baseURL_ + pathAndQuery;
    request.headers = {{"Authorization", "Bearer " + login.key}, {"Accept", "application/json"}};
    if (login.userID) request.headers.emplace_back("x-userid", *login.userID);
    return request;
}

std::string GrokBillingClient::exchange(const std::string& pathAndQuery, const GrokLogin& login) const {
    constexpr ProductID product = ProductID::grok;
    HttpResponse response = tokenplan::send(*transport_, request(pathAndQuery, login), product,
                                            N_("Grok billing API request failed: {reason}"));
    if (tokenplan::isSuccessStatus(response.status)) return std::move(response.body);

    const MessageValue status = MessageValue::integer(response.status);
    if (response.status == 401 || response.status == 403) {
        // The Grok program renews its login when it next runs; this program never does.
        throw ProviderError::transportFailed(
            product,
            Message::of("the Grok login was not accepted (HTTP {status}); the Grok login refreshes when you next "
                        "use grok",
                        {{"status", status}}),
            ProviderErrorCode::authRequired);
    }
    // The vendor's own words, without the key should the service echo it.
    const auto said = grokErrorText(response.body);
    Message detail = said ? Message::of("Grok billing API returned HTTP {status}: {error}",
                                        {{"status", status}, {"error", tokenplan::serverText(*said, login.key)}})
                          : Message::of("Grok billing API returned HTTP {status}", {{"status", status}});
    throw ProviderError::transportFailed(product, std::move(detail), tokenplan::failureCode(response.status));
}

GrokBillingResponse GrokBillingClient::fetchBilling(const GrokLogin& login) const {
    const std::string body = exchange(billingPath, login);
    try {
        return GrokBillingResponse::decode(body);
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(ProductID::grok, error.problem());
    }
}

GrokSettingsResponse GrokBillingClient::fetchSettings(const GrokLogin& login) const {
    const std::string body = exchange(settingsPath, login);
    try {
        return GrokSettingsResponse::decode(body);
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(ProductID::grok, error.problem());
    }
}

}  // namespace tallywick
