/*
 * Turns the usage endpoint's JSON body into a CodexLiveUsageResponse. decode parses the body and
 * requires an object, then reads each member through the lenient codexjson readers; rate limits go
 * through decodeRateLimit and window. Those helpers write to the same Problems record that decode
 * passes them. Members that could hold a limit report into that record, and all others report into
 * a throwaway one. The first problem reported becomes response.problem, the explanation for an
 * answer with nothing left to show.
 */
#include "providers/codex/CodexLiveUsageResponse.h"

#include <charconv>

#include "model/JsonDecoding.h"
#include "model/Translation.h"
#include "providers/codex/CodexJson.h"

namespace tallywick {

namespace {

namespace j = codexjson;
using Response = CodexLiveUsageResponse;

std::optional<Response::Window> window(const nlohmann::json& object, std::string_view key, j::Problems& problems) {
    const auto* value = j::object(object, key, problems);
    if (!value) return std::nullopt;
    auto used = j::number(*value, "used_percent", problems);
    // A window is kept only when used_percent reads as a finite number. An absent or null member
    // is noted as missing here; a wrong type was already noted by j::number, so it is not noted
    // twice.
    if (!used) {
        if (!j::present(*value, "used_percent")) problems.missing("used_percent");
        return std::nullopt;
    }
    j::Problems ignored;  // a window that lost only these is still a window
    Response::Window window;
    window.usedPercent = *used;
    // contains() is true for a null member too, so null or 3600.5 sets lengthUnknown. An absent
    // member leaves both the length and the flag unset.
    if (value->contains("limit_window_seconds")) {
        window.limitWindowSeconds = j::integer(*value, "limit_window_seconds", ignored);
        window.lengthUnknown = !window.limitWindowSeconds;
    }
    window.resetAfterSeconds = j::number(*value, "reset_after_seconds", ignored);
    window.resetAt = j::number(*value, "reset_at", ignored);
    return window;
}

std::optional<Response::RateLimit> decodeRateLimit(const nlohmann::json& object, std::string_view key,
                                                   j::Problems& problems) {
    const auto* value = j::object(object, key, problems);
    if (!value) return std::nullopt;
    // allowed and limit_reached never raise a problem. A rate_limit object with neither window
    // still decodes, giving a RateLimit whose windows are both empty.
    j::Problems ignored;
    Response::RateLimit limit;
    limit.allowed = j::boolean(*value, "allowed", ignored);
    limit.limitReached = j::boolean(*value, "limit_reached", ignored);
    limit.primary = window(*value, "primary_window", problems);
    limit.secondary = window(*value, "secondary_window", problems);
    return limit;
}

// The balance as the vendor wrote it: a decimal text, or a number written as one.
std::optional<std::string> balance(const nlohmann::json& object) {
    const auto* value = j::present(object, "balance");
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (!value->is_number()) return std::nullopt;
    char text[32];
    // With no format given, to_chars writes the shortest text that reads back to the same double:
    // 12.5 becomes "12.5" and 25000.0 becomes "25000".
    auto result = std::to_chars(text, text + sizeof text, value->get<double>());
    return std::string(text, result.ptr);
}

}  // namespace

CodexLiveUsageResponse CodexLiveUsageResponse::decode(std::string_view body) {
    const auto answer = jsondecode::parse(body);
    jsondecode::requireObject(answer, trc("JSON field", "answer"));
    j::Problems problems;
    j::Problems ignored;  // members that hold no limit
    Response response;
    response.planType = j::string(answer, "plan_type", ignored);
    response.rateLimit = decodeRateLimit(answer, "rate_limit", problems);
    response.codeReviewRateLimit = decodeRateLimit(answer, "code_review_rate_limit", problems);
    if (const auto* credits = j::object(answer, "credits", ignored)) {
        response.credits = Credits{j::boolean(*credits, "has_credits", ignored),
                                   j::boolean(*credits, "unlimited", ignored), balance(*credits)};
    }
    if (const auto* resets = j::object(answer, "rate_limit_reset_credits", ignored)) {
        response.resetCredits = j::integer(*resets, "available_count", ignored);
    }
    // An entry that is not an object is noted against additional_rate_limits and skipped, so the
    // other entries still decode. Kept entries are appended in the array's order.
    if (const auto* additional = j::array(answer, "additional_rate_limits", problems)) {
        for (const auto& entry : *additional) {
            if (!entry.is_object()) {
                problems.wrongType("additional_rate_limits", "an object");
                continue;
            }
            response.additionalRateLimits.push_back({j::string(entry, "limit_name", ignored),
                                                     j::string(entry, "metered_feature", ignored),
                                                     decodeRateLimit(entry, "rate_limit", problems)});
        }
    }
    // spend_control reports into the limit problems, because a usage-based workspace's limit may
    // be all the answer shows.
    if (const auto* control = j::object(answer, "spend_control", problems)) {
        response.spendControl = CodexSpendControl::decode(*control, problems);
    }
    // Only the first problem noted during decoding is carried out; it is empty when every limit
    // member read cleanly or was absent.
    response.problem = problems.first;
    return response;
}

}  // namespace tallywick
