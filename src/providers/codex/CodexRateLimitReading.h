#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Time.h"

namespace tallywick {

// One rate-limit window as the Codex CLI records it.
struct CodexRateLimitWindow {
    double usedPercent = 0;                     // "used_percent", 0–100
    std::optional<std::int64_t> windowMinutes;  // "window_minutes": the window's length; older lines lack it
    // Seconds since 1970: "resets_at" as a number or an RFC 3339 text, or, in older lines, the
    // line's time plus "resets_in_seconds".
    std::optional<double> resetsAt;

    bool operator==(const CodexRateLimitWindow&) const = default;
};

// The "rate_limits" object of a rollout line.
struct CodexRateLimitSnapshot {
    std::optional<CodexRateLimitWindow> primary;    // the short window; without a length, the 5-hour one
    std::optional<CodexRateLimitWindow> secondary;  // the long window; without a length, the weekly one
    std::optional<std::string> planType;            // "plan_type"
    // "limit_id": absent, null or "codex" for the plan's own limits; other buckets (one
    // model's own limits, say) name themselves here and in "limit_name".
    std::optional<std::string> limitID;
    std::optional<std::string> limitName;

    bool isPlanBucket() const { return !limitID || *limitID == planBucketID; }
    static constexpr const char* planBucketID = "codex";

    bool operator==(const CodexRateLimitSnapshot&) const = default;
};

// The rate limits of the decisive rollout line and when that line was written.
struct CodexRateLimitReading {
    CodexRateLimitSnapshot snapshot;
    TimePoint capturedAt{};
    // The other buckets the same file recorded since the plan's line before the decisive one,
    // the newest line of each, newest first. They never decide the reading.
    std::vector<CodexRateLimitSnapshot> otherBuckets;

    bool operator==(const CodexRateLimitReading&) const = default;
};

// Where the latest reading comes from. Throws ProviderError (or a file-system error).
class CodexRateLimitSource {
public:
    virtual ~CodexRateLimitSource() = default;
    virtual CodexRateLimitReading loadLatestReading() = 0;
};

}  // namespace tallywick
