#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Message.h"
#include "model/Time.h"
#include "providers/codex/CodexSpendControl.h"

namespace tallywick {

// One rate-limit window as the Codex CLI records it.
struct CodexRateLimitWindow {
    double usedPercent = 0;                     // "used_percent", 0–100
    std::optional<std::int64_t> windowMinutes;  // "window_minutes": the window's length; older lines lack it
    // Seconds since 1970: "resets_at" as a number or an RFC 3339 text, or, in older lines, the
    // line's time plus "resets_in_seconds".
    std::optional<double> resetsAt;
    // "window_minutes" is there but holds no length (null, or not a whole number): the window's
    // length is unknown, and its place in the record says nothing of its kind either. (A record
    // without the member at all is an older one, where the place decides.)
    bool lengthUnknown = false;

    bool operator==(const CodexRateLimitWindow&) const = default;
};

// The "rate_limits" object of a rollout line.
struct CodexRateLimitSnapshot {
    // The short and the long window. In older records, which have no "window_minutes", the
    // short one is the 5-hour window and the long one the weekly window.
    std::optional<CodexRateLimitWindow> primary;
    std::optional<CodexRateLimitWindow> secondary;
    std::optional<std::string> planType;  // "plan_type"
    // "limit_id": absent, null or "codex" for the plan's own limits; other buckets (one
    // model's own limits, say) name themselves here and in "limit_name".
    std::optional<std::string> limitID;
    std::optional<std::string> limitName;
    // A usage-based workspace's spend control: "individual_limit" (and "reached_limit_type")
    // beside the windows, or a "spend_control" object as the live answer sends it.
    std::optional<CodexSpendControl> spendControl;
    // The record holds no window and no spend control at all (both windows null, as Codex may
    // write for the plan's bucket on the last line of a file): it says nothing, and an earlier
    // record of the bucket still stands.
    bool saysNothing = false;
    // The first member that could have held a limit but could not be read; it explains a record
    // that has nothing left to show.
    std::optional<Message> problem;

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
