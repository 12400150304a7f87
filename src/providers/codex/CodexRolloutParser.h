#pragma once

#include <optional>
#include <string_view>

#include "providers/codex/CodexRateLimitReading.h"

namespace tallywick {

// Reads rate limits out of Codex rollout text: one JSON object per line, where only the last
// line that mentions "rate_limits" counts.
class CodexRolloutParser {
public:
    // The key with its quotes: lines are searched for this before any JSON is decoded.
    static constexpr std::string_view rateLimitsMarker = "\"rate_limits\"";

    // The reading of the last line containing rateLimitsMarker; none when no line has it.
    // Throws ProviderError::parsingFailed when that line is not a usable rate-limit record;
    // earlier lines are never looked at.
    static std::optional<CodexRateLimitReading> latestReading(std::string_view rolloutText);

    // Decodes the decisive line itself (without its line feed).
    static CodexRateLimitReading readingFromLine(std::string_view line);
};

}  // namespace tallywick
