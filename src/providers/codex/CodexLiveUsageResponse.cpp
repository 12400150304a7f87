#include "providers/codex/CodexLiveUsageResponse.h"

#include <charconv>

#include "model/JsonDecoding.h"
#include "model/Translation.h"

namespace tallywick {

namespace {

using Response = CodexLiveUsageResponse;

std::optional<Response::Window> window(const nlohmann::json& object, std::string_view key) {
    const auto* value = jsondecode::optionalObject(object, key);
    if (!value) return std::nullopt;
    Response::Window window;
    auto used = jsondecode::optionalDouble(*value, "used_percent");
    if (!used) throw JsonDecodingError(Message::of("field \"{field}\" has no \"used_percent\"", {{"field", key}}));
    window.usedPercent = *used;
    window.limitWindowSeconds = jsondecode::optionalInt64(*value, "limit_window_seconds");
    window.resetAfterSeconds = jsondecode::optionalDouble(*value, "reset_after_seconds");
    window.resetAt = jsondecode::optionalDouble(*value, "reset_at");
    return window;
}

std::optional<Response::RateLimit> decodeRateLimit(const nlohmann::json& object) {
    const auto* value = jsondecode::optionalObject(object, "rate_limit");
    if (!value) return std::nullopt;
    Response::RateLimit limit;
    limit.allowed = jsondecode::optionalBool(*value, "allowed");
    limit.limitReached = jsondecode::optionalBool(*value, "limit_reached");
    limit.primary = window(*value, "primary_window");
    limit.secondary = window(*value, "secondary_window");
    return limit;
}

std::optional<std::string> balance(const nlohmann::json& object) {
    auto value = object.find("balance");
    if (value == object.end() || value->is_null()) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (!value->is_number())
        throw JsonDecodingError(
            Message::of("field \"{field}\" should be {type}",
                        {{"field", "balance"}, {"type", Message::inContext("JSON type", "a number")}}));
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value->get<double>());
    return std::string(text, result.ptr);
}

}  // namespace

CodexLiveUsageResponse CodexLiveUsageResponse::decode(std::string_view body) {
    const auto answer = jsondecode::parse(body);
    jsondecode::requireObject(answer, trc("JSON field", "answer"));
    Response response;
    response.planType = jsondecode::optionalString(answer, "plan_type");
    response.rateLimit = decodeRateLimit(answer);
    if (const auto* credits = jsondecode::optionalObject(answer, "credits")) {
        response.credits = Credits{jsondecode::optionalBool(*credits, "has_credits"),
                                   jsondecode::optionalBool(*credits, "unlimited"), balance(*credits)};
    }
    if (const auto* resets = jsondecode::optionalObject(answer, "rate_limit_reset_credits")) {
        response.resetCredits = jsondecode::optionalInt64(*resets, "available_count");
    }
    if (const auto* additional = jsondecode::optionalArray(answer, "additional_rate_limits")) {
        for (const auto& entry : *additional) {
            jsondecode::requireObject(entry, "additional_rate_limits");
            response.additionalRateLimits.push_back({jsondecode::optionalString(entry, "limit_name"),
                                                     jsondecode::optionalString(entry, "metered_feature"),
                                                     decodeRateLimit(entry)});
        }
    }
    return response;
}

}  // namespace tallywick
