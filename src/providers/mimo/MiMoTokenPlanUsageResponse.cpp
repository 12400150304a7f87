#include "providers/mimo/MiMoTokenPlanUsageResponse.h"

#include "model/JsonDecoding.h"
#include "providers/token_plan/TokenPlanSupport.h"

namespace tallywick {

namespace jd = jsondecode;
using nlohmann::json;

MiMoTokenPlanUsageResponse MiMoTokenPlanUsageResponse::decode(std::string_view body) {
    const json root = tokenplan::parseObjectBody(body);
    MiMoTokenPlanUsageResponse response;
    const json* data = jd::optionalObject(root, "data");
    if (!data) return response;
    response.data.emplace();
    const json* usage = jd::optionalObject(*data, "usage");
    if (!usage) return response;
    MiMoTokenPlanUsageSection section;
    section.percent = jd::optionalDouble(*usage, "percent");
    if (const json* items = jd::optionalArray(*usage, "items")) {
        std::vector<MiMoTokenPlanUsageItem> decoded;
        decoded.reserve(items->size());
        for (const json& element : *items) {
            const json& item = tokenplan::requireElementObject(element, "items");
            decoded.push_back({jd::optionalString(item, "name"), jd::optionalInt64(item, "used"),
                               jd::optionalInt64(item, "limit"), jd::optionalDouble(item, "percent")});
        }
        section.items = std::move(decoded);
    }
    response.data->usage = std::move(section);
    return response;
}

}  // namespace tallywick
