#pragma once

#include <vector>

#include "model/UsageSnapshot.h"
#include "store/UsageHistory.h"

namespace tallywick {

// Fills `history` with seven days of plausible readings that end in the snapshots' current
// values: every window's use climbs through each of its cycles and drops at each reset.
// Deterministic, for the demonstration data and the screenshots.
void prepareDemoHistory(UsageHistory& history, const std::vector<UsageSnapshot>& snapshots, TimePoint now);

}  // namespace tallywick
