#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Time.h"

namespace tallywick {

// The answer of the Grok billing service (GET /v1/billing?format=credits). Amounts are US
// cents as sent ({"val": cents}, `{}` being 0; credits and top-ups come negative). Every member
// is optional, and one of an unexpected type reads as absent.
struct GrokBillingConfig {
    struct Period {
        std::optional<std::string> type;  // "USAGE_PERIOD_TYPE_WEEKLY", "USAGE_PERIOD_TYPE_MONTHLY"
        std::optional<TimePoint> start;
        std::optional<TimePoint> end;  // when the pool starts over
        bool operator==(const Period&) const = default;
    };
    struct ProductUsage {
        std::string product;  // "PRODUCT_GROK_BUILD"
        std::optional<double> usagePercent;
        bool operator==(const ProductUsage&) const = default;
    };

    // The weekly (or monthly) credit pool, since mid-2026: its share used, 0–100.
    std::optional<double> creditUsagePercent;
    std::optional<Period> currentPeriod;
    std::optional<std::int64_t> onDemandCap;
    std::optional<std::int64_t> onDemandUsed;
    std::optional<std::int64_t> prepaidBalance;
    std::optional<bool> isUnifiedBillingUser;
    std::vector<ProductUsage> productUsage;

    // Older accounts: a monthly amount of money.
    std::optional<std::int64_t> monthlyLimit;
    std::optional<std::int64_t> used;
    std::optional<TimePoint> billingPeriodStart;
    std::optional<TimePoint> billingPeriodEnd;

    bool operator==(const GrokBillingConfig&) const = default;
};

struct GrokBillingResponse {
    // None: the account has no usage data ({"config": null}).
    std::optional<GrokBillingConfig> config;

    // Throws JsonDecodingError when the body is not a JSON object, or its "config" is neither
    // an object nor null (then nothing of the answer can be read).
    static GrokBillingResponse decode(std::string_view body);

    bool operator==(const GrokBillingResponse&) const = default;
};

// The answer of GET /v1/settings, of which only the plan is read.
struct GrokSettingsResponse {
    std::optional<std::string> subscriptionTier;         // "free", "premium", "supergrok", "supergrok_heavy"
    std::optional<std::string> subscriptionTierDisplay;  // "SuperGrok"

    // The plan's name as the vendor writes it: the display name, else the tier's; none when
    // neither says anything.
    std::optional<std::string> planName() const;

    // Throws JsonDecodingError when the body is not a JSON object.
    static GrokSettingsResponse decode(std::string_view body);

    bool operator==(const GrokSettingsResponse&) const = default;
};

// The vendor's own words in a failure's body ({"error": "…"}, or an error object's "message").
std::optional<std::string> grokErrorText(std::string_view body);

}  // namespace tallywick
