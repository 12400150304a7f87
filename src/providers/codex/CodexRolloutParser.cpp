#include "providers/codex/CodexRolloutParser.h"

#include <algorithm>
#include <vector>

#include "model/JsonDecoding.h"
#include "providers/codex/CodexRolloutFile.h"

namespace tallywick {

namespace {

// "resets_at" is seconds since 1970; for a while Codex wrote it as an RFC 3339 text, and
// before that only "resets_in_seconds", counted from the line's own time. A text that is no
// date leaves the reset unknown rather than losing the whole line.
std::optional<double> resetsAt(const nlohmann::json& object, std::optional<TimePoint> lineTime) {
    auto value = object.find("resets_at");
    if (value != object.end() && value->is_string()) {
        auto date = parseInternetDateTime(value->get<std::string>());
        return date ? std::optional<double>(unixSeconds(*date)) : std::nullopt;
    }
    if (auto seconds = jsondecode::optionalDouble(object, "resets_at")) return seconds;
    auto after = jsondecode::optionalDouble(object, "resets_in_seconds");
    if (!after || !lineTime) return std::nullopt;
    return unixSeconds(*lineTime) + *after;
}

CodexRateLimitWindow decodeWindow(const nlohmann::json& object, std::optional<TimePoint> lineTime) {
    CodexRateLimitWindow window;
    auto usedPercent = jsondecode::optionalDouble(object, "used_percent");
    if (!usedPercent) throw JsonDecodingError(Message::of("field \"{field}\" is missing", {{"field", "used_percent"}}));
    window.usedPercent = *usedPercent;
    window.windowMinutes = jsondecode::optionalInt64(object, "window_minutes");
    window.resetsAt = resetsAt(object, lineTime);
    return window;
}

CodexRateLimitSnapshot decodeRateLimits(const nlohmann::json& object, std::optional<TimePoint> lineTime) {
    CodexRateLimitSnapshot snapshot;
    if (const auto* primary = jsondecode::optionalObject(object, "primary")) {
        snapshot.primary = decodeWindow(*primary, lineTime);
    }
    if (const auto* secondary = jsondecode::optionalObject(object, "secondary")) {
        snapshot.secondary = decodeWindow(*secondary, lineTime);
    }
    snapshot.planType = jsondecode::optionalString(object, "plan_type");
    snapshot.limitID = jsondecode::optionalString(object, "limit_id");
    snapshot.limitName = jsondecode::optionalString(object, "limit_name");
    return snapshot;
}

}  // namespace

CodexRateLimitsMissingError::CodexRateLimitsMissingError()
    : ProviderError(ProviderError::parsingFailed(ProductID::codex,
                                                 Message::of("the rollout record has no readable rate_limits"))) {}

std::optional<CodexRateLimitReading> CodexRolloutParser::latestReading(std::string_view rolloutText) {
    // The lines mentioning the marker, from the last: each is the line of the marker's last
    // occurrence before the previous one's line (the marker holds no line feed).
    std::size_t end = rolloutText.size();
    return latestReading([&]() -> std::optional<std::string> {
        auto at = rolloutText.substr(0, end).rfind(rateLimitsMarker);
        if (at == std::string_view::npos) return std::nullopt;
        auto lineStart = rolloutText.rfind('\n', at);
        lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        auto lineEnd = rolloutText.find('\n', at);
        if (lineEnd == std::string_view::npos) lineEnd = rolloutText.size();
        end = lineStart;
        return std::string(rolloutText.substr(lineStart, lineEnd - lineStart));
    });
}

std::optional<CodexRateLimitReading> CodexRolloutParser::latestReading(const LineSource& earlierLine) {
    std::optional<CodexRateLimitReading> decisive;
    std::vector<CodexRateLimitSnapshot> others;  // newest first, one per bucket
    while (true) {
        std::optional<std::string> line;
        try {
            line = earlierLine();
        } catch (const CodexRolloutReadError&) {
            if (!decisive) throw;
            break;
        }
        if (!line) break;
        if (auto bucket = otherBucketID(*line)) {
            const bool seen = std::any_of(others.begin(), others.end(),
                                          [&](const CodexRateLimitSnapshot& other) { return other.limitID == bucket; });
            if (seen) continue;
            // Another bucket's line that cannot be used is simply not shown: it never decides.
            try {
                others.push_back(readingFromLine(*line).snapshot);
            } catch (const ProviderError&) {
            }
            continue;
        }
        if (decisive) break;  // the plan's line before: the decisive line's turn is complete
        decisive = readingFromLine(*line);
    }
    if (decisive) decisive->otherBuckets = std::move(others);
    return decisive;
}

CodexRateLimitReading CodexRolloutParser::readingFromLine(std::string_view line) {
    std::optional<TimePoint> capturedAt;
    std::optional<CodexRateLimitSnapshot> rateLimits;
    try {
        auto envelope = jsondecode::parse(line);
        if (!envelope.is_object()) throw JsonDecodingError(Message::of("the rollout record should be a JSON object"));
        auto timestamp = jsondecode::optionalString(envelope, "timestamp");
        if (timestamp) capturedAt = parseInternetDateTime(*timestamp);
        if (const auto* payload = jsondecode::optionalObject(envelope, "payload")) {
            if (const auto* limits = jsondecode::optionalObject(*payload, "rate_limits")) {
                rateLimits = decodeRateLimits(*limits, capturedAt);
            }
        }
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(
            ProductID::codex,
            Message::of("the rollout record could not be read: {reason}", {{"reason", error.problem()}}));
    }
    if (!rateLimits) throw CodexRateLimitsMissingError();
    if (!capturedAt)
        throw ProviderError::parsingFailed(ProductID::codex,
                                           Message::of("the rollout record has no readable timestamp"));
    return CodexRateLimitReading{*rateLimits, *capturedAt, {}};
}

std::optional<std::string> CodexRolloutParser::otherBucketID(std::string_view line) {
    auto envelope = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (!envelope.is_object()) return std::nullopt;
    auto payload = envelope.find("payload");
    if (payload == envelope.end() || !payload->is_object()) return std::nullopt;
    auto limits = payload->find("rate_limits");
    if (limits == payload->end() || !limits->is_object()) return std::nullopt;
    auto id = limits->find("limit_id");
    if (id == limits->end() || !id->is_string()) return std::nullopt;
    std::string value = id->get<std::string>();
    if (value == CodexRateLimitSnapshot::planBucketID) return std::nullopt;
    return value;
}

}  // namespace tallywick
