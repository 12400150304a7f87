#include "providers/antigravity/AntigravityUserStatusResponse.h"

#include "model/JsonDecoding.h"
#include "providers/antigravity/AntigravitySupport.h"

namespace tallywick {

namespace jd = jsondecode;
using nlohmann::json;

AntigravityUserStatusResponse AntigravityUserStatusResponse::decode(std::string_view body) {
    const json root = antigravity::parseObject(body);
    AntigravityUserStatusResponse response;
    const json* status = jd::optionalObject(root, "userStatus");
    if (!status) return response;

    UserStatus userStatus;
    userStatus.accountEmail = jd::optionalString(*status, "accountEmail");
    userStatus.planName = jd::optionalString(*status, "planName");
    if (const json* configData = jd::optionalObject(*status, "cascadeModelConfigData")) {
        CascadeModelConfigData data;
        if (const json* configs = jd::optionalArray(*configData, "clientModelConfigs")) {
            data.clientModelConfigs.emplace();
            for (const json& element : *configs) {
                const json& configObject = antigravity::elementObject(element, "clientModelConfigs");
                ClientModelConfig config;
                config.label = jd::optionalString(configObject, "label");
                if (const json* quota = jd::optionalObject(configObject, "quotaInfo")) {
                    config.quotaInfo = QuotaInfo{jd::optionalDouble(*quota, "remainingFraction"),
                                                 jd::optionalString(*quota, "resetTime")};
                }
                data.clientModelConfigs->push_back(std::move(config));
            }
        }
        userStatus.cascadeModelConfigData = std::move(data);
    }
    response.userStatus = std::move(userStatus);
    return response;
}

}  // namespace tallywick
