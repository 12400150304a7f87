#pragma once

#include <nlohmann/json.hpp>

#include "model/QuotaPace.h"
#include "store/UsageDashboardStore.h"
#include "store/UsageHistory.h"

namespace tallywick::cli {

// The `status --json` document: the snapshots of the visible products in the user's order,
// with the derived ratio and state of every window, and this run's errors.
// Each window with a known length and reset carries its pace at the store's "now", its
// recent rate taken from the store's usage history.
nlohmann::ordered_json statusDocument(const UsageDashboardStore& store);
nlohmann::ordered_json snapshotJson(const UsageSnapshot& snapshot);
nlohmann::ordered_json snapshotJson(const UsageSnapshot& snapshot, TimePoint now, const UsageHistory* history);
// {"state": "ahead", "expectedUsed": 42.5, "runsOutAt": "…" or null}
nlohmann::ordered_json paceJson(const QuotaPace& pace);

}  // namespace tallywick::cli
