#pragma once

#include <optional>
#include <vector>

#include "providers/antigravity/AntigravityQuotaSummaryResponse.h"
#include "providers/antigravity/AntigravityUserStatusResponse.h"

namespace tallywick {

// What one fetch learned from the language server: either answer may be missing.
struct AntigravityUsageReport {
    std::optional<AntigravityQuotaSummaryResponse> quotaSummary;
    std::optional<AntigravityUserStatusResponse> userStatus;

    // The buckets of all groups, in group order and bucket order.
    std::vector<AntigravityQuotaSummaryResponse::Bucket> summaryBuckets() const;
    // Some model config or some bucket that is not disabled states a quota: a remaining
    // fraction, or a reset time without one (the server leaves out a fraction of zero, so
    // that is a quota used up, not a missing login).
    bool hasAnyQuota() const;

    bool operator==(const AntigravityUsageReport&) const = default;
};

}  // namespace tallywick
