#pragma once

#include <nlohmann/json.hpp>

#include "store/UsageDashboardStore.h"

namespace tallywick::cli {

// The `status --json` document: the snapshots of the visible products in the user's order,
// with the derived ratio and state of every window, and this run's errors.
nlohmann::ordered_json statusDocument(const UsageDashboardStore& store);
nlohmann::ordered_json snapshotJson(const UsageSnapshot& snapshot);

}  // namespace tallywick::cli
