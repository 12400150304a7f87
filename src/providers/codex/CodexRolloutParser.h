#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/ProviderError.h"
#include "providers/codex/CodexRateLimitReading.h"

namespace tallywick {

// The decisive rollout line records no rate limits ("rate_limits" is null, as on every line of
// some accounts and of `codex exec` runs). A ProviderError::parsingFailed like any other, so
// that callers who only show the failure need not know it; the provider may ask elsewhere.
class CodexRateLimitsMissingError : public ProviderError {
public:
    CodexRateLimitsMissingError();
};

// Reads rate limits out of Codex rollout text: one JSON object per line. Lines of the plan's
// own bucket (no "limit_id", or "codex") decide, and of those only the last; lines of other
// buckets never decide, but their newest windows come along with the reading.
class CodexRolloutParser {
public:
    // The key with its quotes: lines are searched for this before any JSON is decoded.
    static constexpr std::string_view rateLimitsMarker = "\"rate_limits\"";

    // The reading of the last plan line containing rateLimitsMarker; none when no such line.
    // Throws ProviderError::parsingFailed when that line is not a usable rate-limit record
    // (CodexRateLimitsMissingError when it records none); earlier plan lines are never used.
    static std::optional<CodexRateLimitReading> latestReading(std::string_view rolloutText);

    // The same over lines handed out from the last to the first (only lines that contain
    // rateLimitsMarker; none when there are no more). Stops asking at the plan's line before
    // the decisive one. A CodexRolloutReadError from the source fails the reading only until
    // the decisive line is found; after that it just ends the walk, so bytes before the
    // decisive line never fail a reading.
    using LineSource = std::function<std::optional<std::string>()>;
    static std::optional<CodexRateLimitReading> latestReading(const LineSource& earlierLine);

    // Decodes one line (without its line feed), whatever its bucket.
    static CodexRateLimitReading readingFromLine(std::string_view line);

    // The "limit_id" of a line that belongs to a bucket other than the plan's own; none for the
    // plan's lines and for lines that cannot be read (those decide, and fail, as plan lines).
    static std::optional<std::string> otherBucketID(std::string_view line);
};

}  // namespace tallywick
