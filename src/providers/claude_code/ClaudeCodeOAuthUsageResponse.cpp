#include "providers/claude_code/ClaudeCodeOAuthUsageResponse.h"

#include "model/JsonDecoding.h"

namespace tallywick {

namespace {

namespace jd = jsondecode;
using nlohmann::json;

std::optional<ClaudeCodeOAuthUsageResponse::UsageWindow> window(const json& root, const char* key) {
    const json* object = jd::optionalObject(root, key);
    if (!object) return std::nullopt;
    return ClaudeCodeOAuthUsageResponse::UsageWindow{jd::optionalDouble(*object, "utilization"),
                                                     jd::optionalString(*object, "resets_at")};
}

}  // namespace

ClaudeCodeOAuthUsageResponse ClaudeCodeOAuthUsageResponse::decode(std::string_view body) {
    const json root = jd::parse(body);
    jd::requireObject(root, "OAuth usage");
    ClaudeCodeOAuthUsageResponse response;
    if (const json* extra = jd::optionalObject(root, "extra_usage")) {
        response.extraUsage =
            ExtraUsage{jd::optionalDouble(*extra, "utilization"),     jd::optionalInt64(*extra, "monthly_limit"),
                       jd::optionalInt64(*extra, "used_credits"),     jd::optionalString(*extra, "currency"),
                       jd::optionalString(*extra, "disabled_reason"), jd::optionalBool(*extra, "is_enabled")};
    }
    response.fiveHour = window(root, "five_hour");
    response.sevenDay = window(root, "seven_day");
    response.sevenDaySonnet = window(root, "seven_day_sonnet");
    response.sevenDayOpus = window(root, "seven_day_opus");
    response.sevenDayOAuthApps = window(root, "seven_day_oauth_apps");
    if (const json* limits = jd::optionalArray(root, "limits")) {
        response.limits.emplace();
        for (const json& entry : *limits) {
            if (entry.is_null()) continue;
            jd::requireObject(entry, "limits");
            Limit limit{jd::optionalString(entry, "kind"), jd::optionalDouble(entry, "percent"),
                        jd::optionalString(entry, "resets_at"), std::nullopt};
            if (const json* scope = jd::optionalObject(entry, "scope")) {
                if (const json* model = jd::optionalObject(*scope, "model")) {
                    limit.modelDisplayName = jd::optionalString(*model, "display_name");
                }
            }
            response.limits->push_back(std::move(limit));
        }
    }
    return response;
}

}  // namespace tallywick
