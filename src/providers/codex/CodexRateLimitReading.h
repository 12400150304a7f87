#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/Time.h"

namespace tallywick {

// One rate-limit window as the Codex CLI records it.
struct CodexRateLimitWindow {
    double usedPercent = 0;          // "used_percent", 0–100
    std::int64_t windowMinutes = 0;  // "window_minutes": decoded, but which window is which follows from the key
    std::optional<double> resetsAt;  // "resets_at", seconds since 1970

    bool operator==(const CodexRateLimitWindow&) const = default;
};

// The "rate_limits" object of a rollout line.
struct CodexRateLimitSnapshot {
    std::optional<CodexRateLimitWindow> primary;    // the 5-hour window
    std::optional<CodexRateLimitWindow> secondary;  // the weekly window
    std::optional<std::string> planType;            // "plan_type"

    bool operator==(const CodexRateLimitSnapshot&) const = default;
};

// The rate limits of the decisive rollout line and when that line was written.
struct CodexRateLimitReading {
    CodexRateLimitSnapshot snapshot;
    TimePoint capturedAt{};

    bool operator==(const CodexRateLimitReading&) const = default;
};

// Where the latest reading comes from. Throws ProviderError (or a file-system error).
class CodexRateLimitSource {
public:
    virtual ~CodexRateLimitSource() = default;
    virtual CodexRateLimitReading loadLatestReading() = 0;
};

}  // namespace tallywick
