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
    // Some model config has a remaining fraction, or, failing that, some bucket has one.
    bool hasAnyQuota() const;

    bool operator==(const AntigravityUsageReport&) const = default;
};

}  // namespace tallywick
