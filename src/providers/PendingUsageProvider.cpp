#include "providers/PendingUsageProvider.h"

#include "model/Translation.h"

namespace tallywick {

PendingUsageProvider::PendingUsageProvider(ProductDescriptor product, std::string reason, std::string planName,
                                           SnapshotSource source, std::vector<std::string> notes,
                                           std::vector<UsageDetailGroup> detailGroups,
                                           std::shared_ptr<const AppClock> clock)
    : product_(std::move(product)),
      reason_(std::move(reason)),
      planName_(std::move(planName)),
      source_(source),
      notes_(std::move(notes)),
      detailGroups_(std::move(detailGroups)),
      clock_(std::move(clock)) {}

std::string PendingUsageProvider::fixedNote() {
    return tr(
        "Until a stable, scriptable official source for the usage left is found, no demo values or local "
        "estimates are shown.");
}

UsageSnapshot PendingUsageProvider::fetchUsage() {
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = planName_;
    snapshot.subscriptionStatus = SubscriptionStatus::unknown;
    snapshot.authState = AuthState::unavailable(reason_);
    snapshot.lastUpdated = clock_->now();
    snapshot.source = source_;
    snapshot.notes.push_back(reason_);
    snapshot.notes.push_back(fixedNote());
    snapshot.notes.insert(snapshot.notes.end(), notes_.begin(), notes_.end());
    snapshot.detailGroups = detailGroups_;
    return snapshot;
}

}  // namespace tallywick
