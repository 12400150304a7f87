#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/AuthState.h"
#include "model/ProductDescriptor.h"
#include "model/QuotaWindow.h"

namespace tallywick {

struct UsageDetailItem {
    std::string title;
    std::string value;

    std::string id() const { return title + "-" + value; }
    bool operator==(const UsageDetailItem&) const = default;
};

struct UsageDetailGroup {
    std::string title;
    std::vector<UsageDetailItem> items;

    const std::string& id() const { return title; }
    bool operator==(const UsageDetailGroup&) const = default;
};

// The state of one product at one moment: what providers return, the store keeps and views draw.
struct UsageSnapshot {
    ProductDescriptor product;
    std::string planName;
    SubscriptionStatus subscriptionStatus = SubscriptionStatus::unknown;
    AuthState authState = AuthState::needsAPIKey();
    std::vector<QuotaWindow> windows;
    TimePoint lastUpdated{};
    SnapshotSource source = SnapshotSource::notAvailable;
    std::vector<std::string> notes;
    std::vector<UsageDetailGroup> detailGroups;

    ProductID id() const { return product.id; }

    // The smallest remaining ratio among the windows that have one.
    std::optional<double> summaryRemainingRatio() const;
    // The window with the smallest ratio; the earlier one on equal ratios. Windows without a
    // ratio are never chosen.
    std::optional<QuotaWindow> mostConstrainedWindow() const;
    // The earliest reset among the 5-hour windows.
    std::optional<TimePoint> primaryResetDate() const;

    bool operator==(const UsageSnapshot&) const = default;
};

}  // namespace tallywick
