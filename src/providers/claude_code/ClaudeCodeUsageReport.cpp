#include "providers/claude_code/ClaudeCodeUsageReport.h"

#include "model/JsonDecoding.h"

namespace tallywick {

namespace {

using nlohmann::json;
namespace jd = jsondecode;

template <typename T>
void put(json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

std::int64_t requiredInt64(const json& object, const char* key) {
    auto value = jd::optionalInt64(object, key);
    if (!value) throw JsonDecodingError(Message::of("field \"{field}\" is missing", {{"field", key}}));
    return *value;
}

const json& requiredArray(const json& object, const char* key) {
    const json* value = jd::optionalArray(object, key);
    if (!value) throw JsonDecodingError(Message::of("field \"{field}\" is missing", {{"field", key}}));
    return *value;
}

}  // namespace

std::string_view rawValue(ClaudeCodeQuotaScope scope) {
    switch (scope) {
        case ClaudeCodeQuotaScope::currentSession:
            return "currentSession";
        case ClaudeCodeQuotaScope::currentWeekAllModels:
            return "currentWeekAllModels";
        case ClaudeCodeQuotaScope::currentWeekSonnetOnly:
            return "currentWeekSonnetOnly";
    }
    return "currentSession";
}

json toJson(const ClaudeCodeQuotaUsage& value) {
    json object{{"scope", rawValue(value.scope)}, {"usedPercent", value.usedPercent}};
    if (value.resetDate) object["resetDate"] = formatInternetDateTime(*value.resetDate);
    return object;
}

json toJson(const ClaudeCodeModelUsage& value) {
    json object{{"modelName", value.modelName},
                {"inputTokens", value.inputTokens},
                {"outputTokens", value.outputTokens},
                {"cacheReadTokens", value.cacheReadTokens},
                {"cacheWriteTokens", value.cacheWriteTokens}};
    put(object, "costUSD", value.costUSD);
    return object;
}

json toJson(const ClaudeCodeUsageReport& value) {
    json object{{"modelUsages", json::array()}, {"quotaWindows", json::array()}};
    put(object, "totalCostUSD", value.totalCostUSD);
    put(object, "apiDurationSeconds", value.apiDurationSeconds);
    put(object, "wallDurationSeconds", value.wallDurationSeconds);
    put(object, "codeChangesAdded", value.codeChangesAdded);
    put(object, "codeChangesRemoved", value.codeChangesRemoved);
    for (const auto& usage : value.modelUsages) object["modelUsages"].push_back(toJson(usage));
    for (const auto& quota : value.quotaWindows) object["quotaWindows"].push_back(toJson(quota));
    return object;
}

ClaudeCodeQuotaUsage claudeCodeQuotaUsageFromJson(const json& object) {
    jd::requireObject(object, "quotaWindows");
    ClaudeCodeQuotaUsage value;
    const std::string scope = jd::requiredString(object, "scope");
    if (scope == "currentSession") {
        value.scope = ClaudeCodeQuotaScope::currentSession;
    } else if (scope == "currentWeekAllModels") {
        value.scope = ClaudeCodeQuotaScope::currentWeekAllModels;
    } else if (scope == "currentWeekSonnetOnly") {
        value.scope = ClaudeCodeQuotaScope::currentWeekSonnetOnly;
    } else {
        throw JsonDecodingError(Message::of("field \"{field}\" holds a value that is not known: {value}",
                                            {{"field", "scope"}, {"value", scope}}));
    }
    value.usedPercent = requiredInt64(object, "usedPercent");
    if (auto reset = jd::optionalString(object, "resetDate")) {
        value.resetDate = parseInternetDateTime(*reset);
        if (!value.resetDate)
            throw JsonDecodingError(
                Message::of("field \"{field}\" should be an ISO 8601 time", {{"field", "resetDate"}}));
    }
    return value;
}

ClaudeCodeModelUsage claudeCodeModelUsageFromJson(const json& object) {
    jd::requireObject(object, "modelUsages");
    ClaudeCodeModelUsage value;
    value.modelName = jd::requiredString(object, "modelName");
    value.inputTokens = requiredInt64(object, "inputTokens");
    value.outputTokens = requiredInt64(object, "outputTokens");
    value.cacheReadTokens = requiredInt64(object, "cacheReadTokens");
    value.cacheWriteTokens = requiredInt64(object, "cacheWriteTokens");
    value.costUSD = jd::optionalDouble(object, "costUSD");
    return value;
}

ClaudeCodeUsageReport claudeCodeUsageReportFromJson(const json& object) {
    jd::requireObject(object, "ClaudeCodeUsageReport");
    ClaudeCodeUsageReport value;
    value.totalCostUSD = jd::optionalDouble(object, "totalCostUSD");
    value.apiDurationSeconds = jd::optionalDouble(object, "apiDurationSeconds");
    value.wallDurationSeconds = jd::optionalDouble(object, "wallDurationSeconds");
    value.codeChangesAdded = jd::optionalInt64(object, "codeChangesAdded");
    value.codeChangesRemoved = jd::optionalInt64(object, "codeChangesRemoved");
    for (const auto& usage : requiredArray(object, "modelUsages")) {
        value.modelUsages.push_back(claudeCodeModelUsageFromJson(usage));
    }
    for (const auto& quota : requiredArray(object, "quotaWindows")) {
        value.quotaWindows.push_back(claudeCodeQuotaUsageFromJson(quota));
    }
    return value;
}

}  // namespace tallywick
