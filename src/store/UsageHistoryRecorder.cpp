#include "store/UsageHistoryRecorder.h"

#include <exception>

namespace tallywick {

UsageHistoryRecorder::UsageHistoryRecorder(std::shared_ptr<UsageHistory> history,
                                           std::shared_ptr<UsageHistorySettings> settings,
                                           std::shared_ptr<QuotaAlertMonitor> alerts,
                                           std::shared_ptr<const AppClock> clock)
    : history_(std::move(history)),
      settings_(std::move(settings)),
      alerts_(std::move(alerts)),
      clock_(std::move(clock)) {}

void UsageHistoryRecorder::attach(UsageDashboardStore& store, std::shared_ptr<UsageHistoryRecorder> recorder) {
    // The store owns its observer list, so the recorder lives exactly as long as the store.
    store.observers().add([&store, recorder] { recorder->stateChanged(store.state()); });
}

void UsageHistoryRecorder::stateChanged(const UsageDashboardStore::State& state) {
    // One evaluation at a time: two threads applying changes must not record the same
    // snapshot twice or interleave their alerts.
    std::lock_guard lock(mutex_);
    std::vector<UsageSnapshot> fresh;
    for (const auto& [id, snapshot] : state.snapshotsByProductID) {
        // A kept reading shown after a failed refresh was recorded when it was fetched.
        auto reading = state.readingsByProductID.find(id);
        if (reading != state.readingsByProductID.end() && reading->second.stale) continue;
        auto seen = seen_.find(id);
        if (seen != seen_.end() && seen->second == snapshot) continue;
        seen_[id] = snapshot;
        // Placeholders of products that are not connected have nothing to record.
        if (snapshot.source == SnapshotSource::notAvailable || snapshot.windows.empty()) continue;
        fresh.push_back(snapshot);
    }
    if (fresh.empty()) return;
    try {
        TimePoint now = clock_->now();
        if (history_ && settings_->isRecordingEnabled()) history_->record(fresh, now);
        if (alerts_) alerts_->evaluate(fresh, now);
    } catch (const std::exception&) {
        // Recording is a side line of a refresh and must never fail one; UsageHistory has
        // already told what went wrong.
    }
}

}  // namespace tallywick
