/*
 * Fetches the Kimi Code usage report with a GET that carries the key as a bearer token, and turns
 * each failure into a ProviderError: a rejected key, a status outside 2xx, an empty body,
 * undecodable JSON, or a nonzero code inside a 2xx envelope. On success the decoded report is
 * returned as it is.
 */
#include "providers/token_plan/KimiCodingUsageClient.h"

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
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

    HttpResponse response = tokenplan::send(*transport_, request, product, "Kimi Code 用量接口请求失败: ");
    // 401 and 403 are tested before the general status test, so a rejected key asks for
    // authentication instead of reading as a transport failure.
    if (response.status == 401 || response.status == 403) throw ProviderError::authenticationRequired(product);
    if (!tokenplan::isSuccessStatus(response.status)) {
        throw ProviderError::transportFailed(product, "Kimi Code 用量接口返回 HTTP " + std::to_string(response.status));
    }
    if (response.body.empty()) throw ProviderError::parsingFailed(product, "Kimi Code 用量接口返回空响应");
    KimiCodingUsageReport report;
    // Both the decoder's own error and nlohmann's exceptions become parsing failures, so no JSON
    // exception leaves this method.
    try {
        report = KimiCodingUsageReport::decode(response.body);
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(product, "Kimi Code 用量接口 JSON 解析失败: " + error.description());
    } catch (const nlohmann::json::exception& error) {
        throw ProviderError::parsingFailed(product, std::string("Kimi Code 用量接口 JSON 解析失败: ") + error.what());
    }

    // A 2xx answer in the envelope can still carry a failure. Its message is the server's own
    // text: masked where it echoes the key, and cut to a readable length.
    if (report.code && *report.code != 0) {
        std::string text = "Kimi Code 用量接口返回错误（code=" + std::to_string(*report.code) + "）";
        if (report.message) text += ": " + tokenplan::serverText(*report.message, apiKey);
        throw ProviderError::transportFailed(product, text);
    }
    // An absent code counts as success, as does 0.
    return report;
}

}  // namespace tallywick
