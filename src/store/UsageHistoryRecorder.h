#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "model/AppClock.h"
#include "settings/UsageHistorySettings.h"
#include "store/QuotaAlertMonitor.h"
#include "store/UsageDashboardStore.h"
#include "store/UsageHistory.h"

namespace tallywick {

// Records every new snapshot the store holds into the usage history (while the preference
// allows it), then lets the alert rules look at it. Watches the store as an observer, so it
// runs after each refresh has been applied, on the refreshing thread. A failure to record
// never reaches the store.
class UsageHistoryRecorder {
public:
    UsageHistoryRecorder(std::shared_ptr<UsageHistory> history, std::shared_ptr<UsageHistorySettings> settings,
                         std::shared_ptr<QuotaAlertMonitor> alerts, std::shared_ptr<const AppClock> clock);

    // Adds the recorder to the store's observers for the store's lifetime.
    static void attach(UsageDashboardStore& store, std::shared_ptr<UsageHistoryRecorder> recorder);

    // Records and evaluates the snapshots that differ from the ones seen last time.
    void stateChanged(const UsageDashboardStore::State& state);

private:
    std::shared_ptr<UsageHistory> history_;
    std::shared_ptr<UsageHistorySettings> settings_;
    std::shared_ptr<QuotaAlertMonitor> alerts_;
    std::shared_ptr<const AppClock> clock_;
    std::mutex mutex_;
    std::map<ProductID, UsageSnapshot> seen_;
};

}  // namespace tallywick
