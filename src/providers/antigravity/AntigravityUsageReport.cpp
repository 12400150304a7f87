/*
 * Checks an AntigravityUsageReport: flattens the quota summary's buckets across groups and decides
 * whether either answer states any quota, checking the per-model configs before the summary
 * buckets.
 */
#include "providers/antigravity/AntigravityUsageReport.h"

#include "providers/antigravity/AntigravitySupport.h"

namespace tallywick {

namespace {

bool hasText(const std::optional<std::string>& text) { return text && !antigravity::trimmed(*text).empty(); }

}  // namespace

std::vector<AntigravityQuotaSummaryResponse::Bucket> AntigravityUsageReport::summaryBuckets() const {
    std::vector<AntigravityQuotaSummaryResponse::Bucket> buckets;
    // A missing summary or group list gives an empty list, not an error; a group without buckets
    // adds nothing.
    if (!quotaSummary || !quotaSummary->groups) return buckets;
    for (const auto& group : *quotaSummary->groups) {
        if (group.buckets) buckets.insert(buckets.end(), group.buckets->begin(), group.buckets->end());
    }
    return buckets;
}

bool AntigravityUsageReport::hasAnyQuota() const {
    if (userStatus && userStatus->userStatus && userStatus->userStatus->cascadeModelConfigData &&
        userStatus->userStatus->cascadeModelConfigData->clientModelConfigs) {
        for (const auto& config : *userStatus->userStatus->cascadeModelConfigData->clientModelConfigs) {
            // A quota with no fraction and no reset time does not count here, even with
            // unreadableFraction set, as decode builds it for a quotaInfo of unreadable shape.
            if (config.quotaInfo && (config.quotaInfo->remainingFraction || hasText(config.quotaInfo->resetTime))) {
                return true;
            }
        }
    }
    for (const auto& bucket : summaryBuckets()) {
        if (bucket.disabled.value_or(false)) continue;
        if (bucket.fraction() || hasText(bucket.resetTime)) return true;
    }
    return false;
}

}  // namespace tallywick
