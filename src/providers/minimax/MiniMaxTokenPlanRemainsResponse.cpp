#include "providers/minimax/MiniMaxTokenPlanRemainsResponse.h"

#include "model/JsonDecoding.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace jd = jsondecode;
using nlohmann::json;

std::string MiniMaxTokenPlanRemainsResponse::resolvedPlanName() const {
    for (const auto* candidate : {&currentSubscribeTitle, &planName, &plan}) {
        if (!*candidate) continue;
        std::string trimmed = trimmedCredential(**candidate);
        if (!trimmed.empty()) return trimmed;
    }
    return "MiniMax Token Plan";
}

MiniMaxTokenPlanRemainsResponse MiniMaxTokenPlanRemainsResponse::decode(std::string_view body) {
    const json root = tokenplan::parseObjectBody(body);
    MiniMaxTokenPlanRemainsResponse response;
    if (const json* base = jd::optionalObject(root, "base_resp")) {
        response.baseResp =
            MiniMaxBaseResponse{jd::optionalInt64(*base, "status_code"), jd::optionalString(*base, "status_msg")};
    }
    if (const json* remains = jd::optionalArray(root, "model_remains")) {
        response.modelRemains.reserve(remains->size());
        for (const json& element : *remains) {
            const json& entry = tokenplan::requireElementObject(element, "model_remains");
            MiniMaxModelRemain remain;
            remain.modelName = jd::optionalString(entry, "model_name");
            remain.currentIntervalTotalCount = jd::optionalInt64(entry, "current_interval_total_count");
            remain.currentIntervalUsageCount = jd::optionalInt64(entry, "current_interval_usage_count");
            remain.currentIntervalRemainingCount = jd::optionalInt64(entry, "current_interval_remaining_count");
            remain.currentIntervalRemainsCount = jd::optionalInt64(entry, "current_interval_remains_count");
            remain.currentIntervalRemainingPercent = jd::optionalInt64(entry, "current_interval_remaining_percent");
            remain.startTime = jd::optionalInt64(entry, "start_time");
            remain.endTime = jd::optionalInt64(entry, "end_time");
            remain.remainsTime = jd::optionalInt64(entry, "remains_time");
            remain.currentIntervalStatus = jd::optionalInt64(entry, "current_interval_status");
            remain.currentWeeklyRemainingPercent = jd::optionalInt64(entry, "current_weekly_remaining_percent");
            remain.currentWeeklyStatus = jd::optionalInt64(entry, "current_weekly_status");
            remain.weeklyEndTime = jd::optionalInt64(entry, "weekly_end_time");
            response.modelRemains.push_back(std::move(remain));
        }
    }
    response.currentSubscribeTitle = jd::optionalString(root, "current_subscribe_title");
    response.planName = jd::optionalString(root, "plan_name");
    response.plan = jd::optionalString(root, "plan");
    return response;
}

}  // namespace tallywick
