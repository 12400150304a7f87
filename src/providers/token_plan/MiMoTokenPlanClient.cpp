/*
 * Fetches the MiMo Token Plan usage over HTTPS, sending the service token as a cookie, and turns
 * every outcome other than a decoded answer into a ProviderError. Transport faults are wrapped by
 * tokenplan::send. A 401 or 403 becomes authenticationRequired, which the usage provider reads as
 * an expired cookie. Other statuses and JSON faults become transport or parsing failures.
 */
#include "providers/token_plan/MiMoTokenPlanClient.h"

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "providers/token_plan/MiMoCookieFormatter.h"
#include "providers/token_plan/TokenPlanSupport.h"

namespace tallywick {

MiMoTokenPlanClient::MiMoTokenPlanClient(std::string endpoint, std::shared_ptr<HttpTransport> transport)
    : endpoint_(tokenplan::requireHttpsEndpoint(std::move(endpoint))), transport_(std::move(transport)) {}

MiMoTokenPlanUsageResponse MiMoTokenPlanClient::fetchUsage(const std::string& serviceToken) const {
    constexpr ProductID product = ProductID::xiaomiMimo;
    HttpRequest request;
    request.method = "GET";
    request.url = endpoint_;
    request.headers = {{"Cookie", MiMoCookieFormatter::cookieHeader(serviceToken)},
                       {"Accept", "application/json"},
                       {"User-Agent", "Tallywick/1.0"}};

    HttpResponse response = tokenplan::send(*transport_, request, product, "MiMo Token Plan 请求失败: ");
    // This is checked before the success test so that the caller can tell a refused cookie apart
    // from every other failure.
    if (response.status == 401 || response.status == 403) throw ProviderError::authenticationRequired(product);
    // MiMo answers 429 both to too many requests and to a Token Plan used up, and does not
    // say which.
    if (response.status == 429) {
        throw ProviderError::transportFailed(
            product, "MiMo Token Plan 返回 HTTP 429：请求过于频繁，或套餐额度已用完（接口未说明是哪一种），请稍后再试");
    }
    if (!tokenplan::isSuccessStatus(response.status)) {
        throw ProviderError::transportFailed(product, "MiMo Token Plan 返回 HTTP " + std::to_string(response.status));
    }
    try {
        return MiMoTokenPlanUsageResponse::decode(response.body);
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(product, "MiMo Token Plan JSON 解析失败: " + error.description());
    } catch (const nlohmann::json::exception& error) {
        throw ProviderError::parsingFailed(product, std::string("MiMo Token Plan JSON 解析失败: ") + error.what());
    }
}

}  // namespace tallywick
