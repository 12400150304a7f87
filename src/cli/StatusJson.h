#pragma once

#include <nlohmann/json.hpp>
#include <set>

#include "cli/ProductStates.h"
#include "model/QuotaPace.h"
#include "store/UsageDashboardStore.h"
#include "store/UsageHistory.h"

namespace tallywick::cli {

// The version of the shape of every JSON document the program prints. Within one version
// fields are only ever added; removing a field or changing what one means raises it. The
// shapes are published as JSON Schema files (docs/schema, installed in share/tallywick/schema).
inline constexpr int jsonSchemaVersion = 1;

// {"schemaVersion": 1, "version": "<program version>", "generatedAt": "<time>"}: the members
// every JSON document starts with, its data following them.
nlohmann::ordered_json jsonEnvelope(TimePoint generatedAt);

// Shares (0…1) to 4 decimal places and amounts to 2, so that a document carries no noise of
// binary fractions (60.000082666199994).
double roundedShare(double share);
double roundedAmount(double amount);

// The `status --json` document: every enabled product in the user's order (only those of
// `only` when it is not empty) with its state, its error and its snapshot where it has one,
// the derived ratio and state of every window, and this run's errors.
// Each window with a known length and reset carries its pace at the store's "now", its
// recent rate taken from the store's usage history.
nlohmann::ordered_json statusDocument(const UsageDashboardStore& store, const std::set<ProductID>& only = {});
nlohmann::ordered_json snapshotJson(const UsageSnapshot& snapshot);
nlohmann::ordered_json snapshotJson(const UsageSnapshot& snapshot, TimePoint now, const UsageHistory* history);
// {"code": "rateLimited", "message": "…"}: an outcome's error, or null when it has none.
nlohmann::ordered_json errorJson(const ProductOutcome& outcome);
// {"state": "ahead", "expectedUsed": 42.5, "runsOutAt": "…" or null}
nlohmann::ordered_json paceJson(const QuotaPace& pace);

}  // namespace tallywick::cli
