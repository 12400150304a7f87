#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The answer of chatgpt.com's usage endpoint for a ChatGPT login, as far as it is read.
struct CodexLiveUsageResponse {
    struct Window {
        double usedPercent = 0;                          // "used_percent"
        std::optional<std::int64_t> limitWindowSeconds;  // "limit_window_seconds"
        std::optional<double> resetAfterSeconds;         // "reset_after_seconds", from the answer's time
        std::optional<double> resetAt;                   // "reset_at", seconds since 1970

        bool operator==(const Window&) const = default;
    };
    struct RateLimit {
        std::optional<bool> allowed;       // "allowed"
        std::optional<bool> limitReached;  // "limit_reached"
        std::optional<Window> primary;     // "primary_window"
        std::optional<Window> secondary;   // "secondary_window"

        bool operator==(const RateLimit&) const = default;
    };
    struct AdditionalRateLimit {
        std::optional<std::string> limitName;       // "limit_name"
        std::optional<std::string> meteredFeature;  // "metered_feature"
        std::optional<RateLimit> rateLimit;         // "rate_limit"

        bool operator==(const AdditionalRateLimit&) const = default;
    };
    struct Credits {
        std::optional<bool> hasCredits;      // "has_credits"
        std::optional<bool> unlimited;       // "unlimited"
        std::optional<std::string> balance;  // "balance": a number or a decimal text, kept as text

        bool operator==(const Credits&) const = default;
    };

    std::optional<std::string> planType;                    // "plan_type"
    std::optional<RateLimit> rateLimit;                     // "rate_limit"
    std::optional<Credits> credits;                         // "credits"
    std::vector<AdditionalRateLimit> additionalRateLimits;  // "additional_rate_limits"
    std::optional<std::int64_t> resetCredits;  // "rate_limit_reset_credits"."available_count": banked resets

    bool operator==(const CodexLiveUsageResponse&) const = default;

    // Strict as every answer here: unknown keys are ignored, a known key of the wrong type
    // fails with JsonDecodingError.
    static CodexLiveUsageResponse decode(std::string_view body);
};

}  // namespace tallywick
