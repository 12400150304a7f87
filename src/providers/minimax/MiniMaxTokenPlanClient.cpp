/*
 * Asks MiniMax's remains endpoint with the subscription key as a Bearer token, returning the
 * decoded answer or throwing a ProviderError. Failures are checked in three stages: the HTTP
 * status, then decoding of the body, then the base_resp status code inside a 2xx answer. A decoded
 * response is returned only when that status code is absent or 0.
 */
#include "providers/minimax/MiniMaxTokenPlanClient.h"

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "providers/token_plan/TokenPlanSupport.h"

namespace tallywick {

MiniMaxTokenPlanClient::MiniMaxTokenPlanClient(std::string endpoint, std::shared_ptr<HttpTransport> transport)
    : endpoint_(tokenplan::requireHttpsEndpoint(std::move(endpoint))), transport_(std::move(transport)) {}

MiniMaxTokenPlanRemainsResponse MiniMaxTokenPlanClient::fetchRemains(const std::string& subscriptionKey) const {
    constexpr ProductID product = ProductID::miniMax;
    HttpRequest request;
    request.method = "GET";
    request.url = endpoint_;
    // The key is sent as "Bearer <key>"; the constructor already required the endpoint to be
    // https.
    request.headers = {{"Authorization", "Bearer " + subscriptionKey},
                       {"Accept", "application/json"},
                       {"Content-Type", "application/json"}};

    HttpResponse response =
        tokenplan::send(*transport_, request, product, N_("MiniMax Token Plan API request failed: {reason}"));
    // 401 and 403 give the same tokenplan::credentialRefused error as application code 1008 below.
    if (response.status == 401 || response.status == 403) throw tokenplan::credentialRefused(product);
    if (!tokenplan::isSuccessStatus(response.status)) {
        throw ProviderError::transportFailed(product,
                                             Message::of("MiniMax Token Plan API returned HTTP {status}",
                                                         {{"status", MessageValue::integer(response.status)}}),
                                             tokenplan::failureCode(response.status));
    }

    MiniMaxTokenPlanRemainsResponse remains;
    // A 2xx body that is not a JSON object fails here as parsingFailed, and nlohmann exceptions
    // raised while reading it are mapped the same way.
    try {
        remains = MiniMaxTokenPlanRemainsResponse::decode(response.body);
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(
            product, Message::of("MiniMax Token Plan JSON could not be read: {reason}", {{"reason", error.problem()}}));
    } catch (const nlohmann::json::exception& error) {
        throw ProviderError::parsingFailed(
            product, Message::of("MiniMax Token Plan JSON could not be read: {reason}", {{"reason", error.what()}}));
    }

    // A 2xx answer can still carry an application failure: 1004 is a key without an active
    // Token Plan (a key of the international site is one here too), 1008 refuses the key; any
    // other code is the vendor's own failure.
    if (remains.baseResp && remains.baseResp->statusCode && *remains.baseResp->statusCode != 0) {
        std::int64_t code = *remains.baseResp->statusCode;
        // Code 1004 is reported with code authRequired rather than vendorError, and the message
        // points the user at the console host.
        if (code == 1004) {
            throw ProviderError::described(
                product,
                Message::of("MiniMax: no active Token Plan for this key. Check the subscription in the MiniMax "
                            "console ({host}); a key of the international site (minimax.io) is not read here.",
                            {{"host", vendor::minimax::consoleHost}}),
                ProviderErrorCode::authRequired);
        }
        if (code == 1008) throw tokenplan::credentialRefused(product);
        // For any other non-zero code, status_msg goes through tokenplan::serverText together with
        // the key. Without a message the text falls back to the code, e.g. "status_code=2013".
        const auto& message = remains.baseResp->statusMsg;
        throw ProviderError::transportFailed(
            product,
            Message::of("MiniMax API error: {message}",
                        {{"message", message ? tokenplan::serverText(*message, subscriptionKey)
                                             : "status_code=" + std::to_string(code)}}),
            ProviderErrorCode::vendorError);
    }
    return remains;
}

}  // namespace tallywick
