#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Message.h"
#include "providers/codex/CodexSpendControl.h"

namespace tallywick {

// The answer of chatgpt.com's usage endpoint for a ChatGPT login, as far as it is read.
struct CodexLiveUsageResponse {
    struct Window {
        double usedPercent = 0;                          // "used_percent"
        std::optional<std::int64_t> limitWindowSeconds;  // "limit_window_seconds"
        std::optional<double> resetAfterSeconds;         // "reset_after_seconds", from the answer's time
        std::optional<double> resetAt;                   // "reset_at", seconds since 1970
        // "limit_window_seconds" is there but holds no length (null, or not a whole number): the
        // window's length is unknown. (Without the member the window's place decides, as before.)
        bool lengthUnknown = false;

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
        std::optional<std::string> limitName;       // "limit_name": a model's name, for a model's own bucket
        std::optional<std::string> meteredFeature;  // "metered_feature": "codex_bengalfox", say
        std::optional<RateLimit> rateLimit;         // "rate_limit"

        bool operator==(const AdditionalRateLimit&) const = default;
    };
    struct Credits {
        std::optional<bool> hasCredits;      // "has_credits"
        std::optional<bool> unlimited;       // "unlimited"
        std::optional<std::string> balance;  // "balance": a number or a decimal text, kept as text

        bool operator==(const Credits&) const = default;
    };

    std::optional<std::string> planType;  // "plan_type"
    // "rate_limit": the plan's windows. Null for plans without them (enterprise, usage-based
    // workspaces, ...).
    std::optional<RateLimit> rateLimit;
    std::optional<RateLimit> codeReviewRateLimit;           // "code_review_rate_limit": a budget of its own
    std::optional<Credits> credits;                         // "credits"
    std::vector<AdditionalRateLimit> additionalRateLimits;  // "additional_rate_limits"
    std::optional<std::int64_t> resetCredits;       // "rate_limit_reset_credits"."available_count": banked resets
    std::optional<CodexSpendControl> spendControl;  // "spend_control": a usage-based workspace's
    // The first member that could have held a limit but could not be read; it explains an answer
    // with nothing left to show.
    std::optional<Message> problem;

    bool operator==(const CodexLiveUsageResponse&) const = default;

    // Lenient, as the answer keeps changing: unknown members are ignored, and a member of an
    // unexpected type is read as absent (a window without a readable "used_percent" is no window).
    // Fails with JsonDecodingError only for a body that is no JSON object.
    static CodexLiveUsageResponse decode(std::string_view body);
};

}  // namespace tallywick
