/*
 * Stands in for products with no usable usage source. Construction stores a reason, plan name,
 * source, extra notes, detail groups and a clock, and each fetch turns them into a snapshot
 * without windows whose authentication is unavailable for that reason. The clock must be non-null,
 * since every fetch reads it.
 */
#include "providers/PendingUsageProvider.h"

#include "model/Translation.h"

namespace tallywick {

namespace {

// A single constant, so fixedNote and fetchUsage produce the same message.
constexpr const char* fixedNoteText =
    N_("Until a stable, scriptable official source for the usage left is found, no demo values or local estimates "
       "are shown.");

}  // namespace

PendingUsageProvider::PendingUsageProvider(ProductDescriptor product, Message reason, Message planName,
                                           SnapshotSource source, std::vector<Message> notes,
                                           std::vector<UsageDetailGroup> detailGroups,
                                           std::shared_ptr<const AppClock> clock)
    : product_(std::move(product)),
      reason_(std::move(reason)),
      planName_(std::move(planName)),
      source_(source),
      notes_(std::move(notes)),
      detailGroups_(std::move(detailGroups)),
      clock_(std::move(clock)) {}

Message PendingUsageProvider::fixedNote() { return Message::of(fixedNoteText); }

UsageSnapshot PendingUsageProvider::fetchUsage() {
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = planName_;
    snapshot.subscriptionStatus = SubscriptionStatus::unknown;
    snapshot.authState = AuthState::unavailable(reason_);
    snapshot.lastUpdated = clock_->now();
    snapshot.source = source_;
    // Notes come in a fixed order: the reason, then the fixed note, then the extra notes given at
    // construction.
    snapshot.notes.push_back(reason_);
    snapshot.notes.push_back(Message::of(fixedNoteText));
    snapshot.notes.insert(snapshot.notes.end(), notes_.begin(), notes_.end());
    snapshot.detailGroups = detailGroups_;
    return snapshot;
}

}  // namespace tallywick
