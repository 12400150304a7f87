#include "providers/kimi/KimiCodingUsageClient.h"

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "providers/token_plan/TokenPlanSupport.h"

namespace tallywick {

KimiCodingUsageClient::KimiCodingUsageClient(std::string endpoint, std::shared_ptr<HttpTransport> transport)
    : endpoint_(tokenplan::requireHttpsEndpoint(std::move(endpoint))), transport_(std::move(transport)) {}

KimiCodingUsageReport KimiCodingUsageClient::fetchUsages(const std::string& apiKey) const {
    constexpr ProductID product = ProductID::kimi;
    HttpRequest request;
    request.method = "GET";
    request.url = endpoint_;
    request.headers = {{"Authorization", "Bearer " + apiKey}, {"Accept", "application/json"}};

    HttpResponse response =
        tokenplan::send(*transport_, request, product, N_("Kimi Code usage API request failed: {reason}"));
    if (response.status == 401 || response.status == 403) throw tokenplan::credentialRefused(product);
    if (!tokenplan::isSuccessStatus(response.status)) {
        throw ProviderError::transportFailed(product,
                                             Message::of("Kimi Code usage API returned HTTP {status}",
                                                         {{"status", MessageValue::integer(response.status)}}),
                                             tokenplan::failureCode(response.status));
    }
    if (response.body.empty())
        throw ProviderError::parsingFailed(product, Message::of("Kimi Code usage API returned an empty answer"));
    KimiCodingUsageReport report;
    try {
        report = KimiCodingUsageReport::decode(response.body);
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(product, Message::of("Kimi Code usage API JSON could not be read: {reason}",
                                                                {{"reason", error.problem()}}));
    } catch (const nlohmann::json::exception& error) {
        throw ProviderError::parsingFailed(
            product, Message::of("Kimi Code usage API JSON could not be read: {reason}", {{"reason", error.what()}}));
    }

    // A 2xx answer in the envelope can still carry a failure. Its message is the server's own
    // text: masked where it echoes the key, and cut to a readable length.
    if (report.code && *report.code != 0) {
        const auto code = MessageValue::integer(*report.code);
        Message text = report.message
                           ? Message::of("Kimi Code usage API returned an error (code={code}): {message}",
                                         {{"code", code}, {"message", tokenplan::serverText(*report.message, apiKey)}})
                           : Message::of("Kimi Code usage API returned an error (code={code})", {{"code", code}});
        throw ProviderError::transportFailed(product, std::move(text), ProviderErrorCode::vendorError);
    }
    return report;
}

}  // namespace tallywick
