/*
 * Fetches MiMo Token Plan usage with one GET to the https endpoint fixed at construction, sending
 * the service token as a cookie, and turns every failure into a ProviderError. Status codes are
 * checked in a fixed order: 401 and 403 become a refused credential, 429 a rateLimited error, and
 * any other non-success status a transport failure that carries the status. Only a success status
 * gets as far as decoding the body.
 */
#include "providers/mimo/MiMoTokenPlanClient.h"

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "providers/mimo/MiMoCookieFormatter.h"
#include "providers/token_plan/TokenPlanSupport.h"

namespace tallywick {

MiMoTokenPlanClient::MiMoTokenPlanClient(std::string endpoint, std::shared_ptr<HttpTransport> transport)
    : endpoint_(tokenplan::requireHttpsEndpoint(std::move(endpoint))), transport_(std::move(transport)) {}

MiMoTokenPlanUsageResponse MiMoTokenPlanClient::fetchUsage(const std::string& serviceToken) const {
    constexpr ProductID product = ProductID::xiaomiMimo;
    HttpRequest request;
    request.method = "GET";
    request.url = endpoint_;
    // The token goes only into the Cookie header, built by MiMoCookieFormatter; no Authorization
    // header is sent.
    request.headers = {{"Cookie", MiMoCookieFormatter::cookieHeader(serviceToken)},
                       {"Accept", "application/json"},
                       {"User-Agent", "Tallywick/1.0"}};

    HttpResponse response =
        tokenplan::send(*transport_, request, product, N_("MiMo Token Plan request failed: {reason}"));
    // Checked before the 429 and general status tests, so a refused cookie reaches the caller as
    // tokenplan::credentialRefused rather than as a generic HTTP failure.
    if (response.status == 401 || response.status == 403) throw tokenplan::credentialRefused(product);
    // MiMo answers 429 both to too many requests and to a Token Plan used up, and does not
    // say which.
    if (response.status == 429) {
        throw ProviderError::transportFailed(
            product,
            Message::of("MiMo Token Plan returned HTTP 429: too many requests, or the "
                        "plan is used up (the API does not say which); try again later"),
            ProviderErrorCode::rateLimited);
    }
    if (!tokenplan::isSuccessStatus(response.status)) {
        throw ProviderError::transportFailed(
            product,
            Message::of("MiMo Token Plan returned HTTP {status}", {{"status", MessageValue::integer(response.status)}}),
            tokenplan::failureCode(response.status));
    }
    // Both decoding error types become parsingFailed. JsonDecodingError comes from a body that is
    // not a JSON object; nlohmann's own exceptions come from anything the library throws while
    // reading it.
    try {
        return MiMoTokenPlanUsageResponse::decode(response.body);
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(
            product, Message::of("MiMo Token Plan JSON could not be read: {reason}", {{"reason", error.problem()}}));
    } catch (const nlohmann::json::exception& error) {
        throw ProviderError::parsingFailed(
            product, Message::of("MiMo Token Plan JSON could not be read: {reason}", {{"reason", error.what()}}));
    }
}

}  // namespace tallywick
