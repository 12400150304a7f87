#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "providers/cursor/CursorCredentials.h"

namespace tallywick {

// The answers of Cursor's dashboard endpoints. Every member is optional (absent or null
// leaves it absent, unknown keys are ignored); a member of an unexpected JSON type costs that
// member alone, which then reads as absent. Amounts of money are US cents, percentages 0–100.
// Each decode() throws JsonDecodingError for an answer that is not a JSON object.

// On usage-based plans `totalSpend` may exceed `limit` (bonus usage beyond the included
// amount), and `totalPercentUsed` is Cursor's own figure for the plan, not used ÷ limit. A
// free plan sends `limit` 0: only its percentages mean anything.
struct CursorPlanUsagePayload {
    std::optional<std::int64_t> totalSpend, includedSpend, bonusSpend, remaining, limit;
    std::optional<double> autoPercentUsed, apiPercentUsed, totalPercentUsed;
    std::optional<std::int64_t> used;
    static CursorPlanUsagePayload decode(const nlohmann::json& object);
    bool operator==(const CursorPlanUsagePayload&) const = default;
};

struct CursorSpendLimitUsagePayload {
    std::optional<std::int64_t> totalSpend, pooledLimit, pooledUsed, pooledRemaining, individualLimit, individualUsed,
        individualRemaining;
    std::optional<std::string> limitType;
    static CursorSpendLimitUsagePayload decode(const nlohmann::json& object);
    bool operator==(const CursorSpendLimitUsagePayload&) const = default;
};

// GetCurrentPeriodUsage.
struct CursorCurrentPeriodUsageResponse {
    std::optional<std::string> billingCycleStart, billingCycleEnd;
    std::optional<CursorPlanUsagePayload> planUsage;
    std::optional<CursorSpendLimitUsagePayload> spendLimitUsage;
    std::optional<std::string> displayMessage;
    static CursorCurrentPeriodUsageResponse decode(const nlohmann::json& object);
    bool operator==(const CursorCurrentPeriodUsageResponse&) const = default;
};

struct CursorSummaryPlanBreakdown {
    std::optional<std::int64_t> included, bonus, total;
    static CursorSummaryPlanBreakdown decode(const nlohmann::json& object);
    bool operator==(const CursorSummaryPlanBreakdown&) const = default;
};

struct CursorSummaryPlanUsage {
    std::optional<bool> enabled;
    std::optional<std::int64_t> used, limit, remaining;
    std::optional<double> autoPercentUsed, apiPercentUsed, totalPercentUsed;
    std::optional<CursorSummaryPlanBreakdown> breakdown;
    static CursorSummaryPlanUsage decode(const nlohmann::json& object);
    bool operator==(const CursorSummaryPlanUsage&) const = default;
};

struct CursorSummaryOnDemandUsage {
    std::optional<bool> enabled;
    std::optional<std::int64_t> used, limit, remaining;
    static CursorSummaryOnDemandUsage decode(const nlohmann::json& object);
    bool operator==(const CursorSummaryOnDemandUsage&) const = default;
};

// Token-based enterprise contracts carry `overall` instead of `plan`: the spend of the cycle
// and its cap. A cap sent as null means there is none; a missing one says nothing.
struct CursorSummaryOverallUsage {
    std::optional<bool> enabled;
    std::optional<std::int64_t> used, limit, remaining;
    bool limitIsNull = false;
    static CursorSummaryOverallUsage decode(const nlohmann::json& object);
    bool operator==(const CursorSummaryOverallUsage&) const = default;
};

struct CursorIndividualUsagePayload {
    std::optional<CursorSummaryPlanUsage> plan;
    std::optional<CursorSummaryOnDemandUsage> onDemand;
    std::optional<CursorSummaryOverallUsage> overall;
    static CursorIndividualUsagePayload decode(const nlohmann::json& object);
    bool operator==(const CursorIndividualUsagePayload&) const = default;
};

// /api/usage-summary.
struct CursorUsageSummaryResponse {
    std::optional<std::string> billingCycleStart, billingCycleEnd, membershipType;
    std::optional<bool> isUnlimited;
    std::optional<CursorIndividualUsagePayload> individualUsage;
    static CursorUsageSummaryResponse decode(const nlohmann::json& object);
    bool operator==(const CursorUsageSummaryResponse&) const = default;
};

struct CursorLegacyModelUsage {
    std::optional<std::int64_t> numRequests, numRequestsTotal, maxRequestUsage;
    static CursorLegacyModelUsage decode(const nlohmann::json& object);
    bool operator==(const CursorLegacyModelUsage&) const = default;
};

// /api/usage: request counts of the older plans.
struct CursorLegacyUsageResponse {
    std::optional<CursorLegacyModelUsage> gpt4;  // "gpt-4"
    std::optional<std::string> startOfMonth;
    static CursorLegacyUsageResponse decode(const nlohmann::json& object);
    bool operator==(const CursorLegacyUsageResponse&) const = default;
};

// /api/auth/stripe.
struct CursorStripeProfileResponse {
    std::optional<std::string> membershipType, subscriptionStatus;
    std::optional<std::int64_t> customerBalance;  // Stripe's sign convention
    static CursorStripeProfileResponse decode(const nlohmann::json& object);
    bool operator==(const CursorStripeProfileResponse&) const = default;
};

struct CursorPlanInfoPayload {
    std::optional<std::string> planName;
    std::optional<std::int64_t> includedAmountCents;
    std::optional<std::string> price, billingCycleEnd;
    static CursorPlanInfoPayload decode(const nlohmann::json& object);
    bool operator==(const CursorPlanInfoPayload&) const = default;
};

// GetPlanInfo.
struct CursorPlanInfoResponse {
    std::optional<CursorPlanInfoPayload> planInfo;
    static CursorPlanInfoResponse decode(const nlohmann::json& object);
    bool operator==(const CursorPlanInfoResponse&) const = default;
};

// Everything Cursor's servers told about one account in one fetch; an endpoint that refused
// the account (401/403) leaves its part absent.
struct CursorUsageReport {
    CursorCredentials credentials;  // as loaded, never with a refreshed token
    std::optional<CursorCurrentPeriodUsageResponse> currentPeriod;
    std::optional<CursorUsageSummaryResponse> usageSummary;
    std::optional<CursorLegacyUsageResponse> legacyUsage;
    std::optional<CursorStripeProfileResponse> stripeProfile;
    std::optional<CursorPlanInfoResponse> planInfo;
    // Some endpoint answered 401: Cursor ended the web session behind this token.
    bool sessionRejected = false;

    bool operator==(const CursorUsageReport&) const = default;
};

}  // namespace tallywick
