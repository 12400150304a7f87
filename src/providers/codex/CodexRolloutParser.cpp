#include "providers/codex/CodexRolloutParser.h"

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"

namespace tallywick {

namespace {

CodexRateLimitWindow decodeWindow(const nlohmann::json& object) {
    CodexRateLimitWindow window;
    auto usedPercent = jsondecode::optionalDouble(object, "used_percent");
    if (!usedPercent) throw JsonDecodingError("缺少字段 “used_percent”");
    auto windowMinutes = jsondecode::optionalInt64(object, "window_minutes");
    if (!windowMinutes) throw JsonDecodingError("缺少字段 “window_minutes”");
    window.usedPercent = *usedPercent;
    window.windowMinutes = *windowMinutes;
    window.resetsAt = jsondecode::optionalDouble(object, "resets_at");
    return window;
}

CodexRateLimitSnapshot decodeRateLimits(const nlohmann::json& object) {
    CodexRateLimitSnapshot snapshot;
    if (const auto* primary = jsondecode::optionalObject(object, "primary")) snapshot.primary = decodeWindow(*primary);
    if (const auto* secondary = jsondecode::optionalObject(object, "secondary")) {
        snapshot.secondary = decodeWindow(*secondary);
    }
    snapshot.planType = jsondecode::optionalString(object, "plan_type");
    return snapshot;
}

}  // namespace

std::optional<CodexRateLimitReading> CodexRolloutParser::latestReading(std::string_view rolloutText) {
    // The last line mentioning the marker is the line of its last occurrence (the marker
    // holds no line feed), so there is no need to split the whole text.
    auto at = rolloutText.rfind(rateLimitsMarker);
    if (at == std::string_view::npos) return std::nullopt;
    auto lineStart = rolloutText.rfind('\n', at);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    auto lineEnd = rolloutText.find('\n', at);
    if (lineEnd == std::string_view::npos) lineEnd = rolloutText.size();
    return readingFromLine(rolloutText.substr(lineStart, lineEnd - lineStart));
}

CodexRateLimitReading CodexRolloutParser::readingFromLine(std::string_view line) {
    std::optional<std::string> timestamp;
    std::optional<CodexRateLimitSnapshot> rateLimits;
    try {
        auto envelope = jsondecode::parse(line);
        if (!envelope.is_object()) throw JsonDecodingError("rollout 记录应为 JSON 对象");
        timestamp = jsondecode::optionalString(envelope, "timestamp");
        if (const auto* payload = jsondecode::optionalObject(envelope, "payload")) {
            if (const auto* limits = jsondecode::optionalObject(*payload, "rate_limits")) {
                rateLimits = decodeRateLimits(*limits);
            }
        }
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(ProductID::codex, "rollout 记录解析失败：" + error.description());
    }
    if (!rateLimits) throw ProviderError::parsingFailed(ProductID::codex, "rollout 记录缺少可解析的 rate_limits");
    auto capturedAt = timestamp ? parseInternetDateTime(*timestamp) : std::nullopt;
    if (!capturedAt) throw ProviderError::parsingFailed(ProductID::codex, "rollout 记录缺少可解析的 timestamp");
    return CodexRateLimitReading{*rateLimits, *capturedAt};
}

}  // namespace tallywick
