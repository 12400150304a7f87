#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/UsageSnapshot.h"
#include "providers/ProviderCatalog.h"

namespace tallywick::testing {

// 2026-02-03T06:05:00Z: 14:05 in Shanghai, 01:05 in New York.
inline const TimePoint referenceNow = TimePoint{} + Seconds(1770098700);

inline QuotaWindow makeWindow(QuotaWindowKind kind, std::string title, std::optional<std::int64_t> limit,
                              std::optional<std::int64_t> remaining, MetricUnit unit = MetricUnit::tokens,
                              std::optional<TimePoint> resetDate = std::nullopt) {
    QuotaWindow window;
    window.kind = kind;
    window.title = std::move(title);
    window.limit = limit;
    window.remaining = remaining;
    window.unit = unit;
    window.resetDate = resetDate;
    return window;
}

inline UsageSnapshot makeSnapshot(std::vector<QuotaWindow> windows,
                                  AuthState auth = AuthState::authenticated(AuthMethod::localCLI),
                                  SnapshotSource source = SnapshotSource::localCLI) {
    UsageSnapshot snapshot;
    snapshot.product = ProviderCatalog::product(ProductID::claudeCode);
    snapshot.planName = "Max";
    snapshot.authState = std::move(auth);
    snapshot.windows = std::move(windows);
    snapshot.lastUpdated = referenceNow;
    snapshot.source = source;
    return snapshot;
}

}  // namespace tallywick::testing
