#include "model/UsageSnapshot.h"

namespace tallywick {

std::optional<double> UsageSnapshot::summaryRemainingRatio() const {
    auto window = mostConstrainedWindow();
    if (!window) return std::nullopt;
    return window->remainingRatio();
}

std::optional<QuotaWindow> UsageSnapshot::mostConstrainedWindow() const {
    const QuotaWindow* best = nullptr;
    double bestRatio = 0;
    for (const auto& window : windows) {
        auto ratio = window.remainingRatio();
        if (!ratio) continue;
        if (!best || *ratio < bestRatio) {
            best = &window;
            bestRatio = *ratio;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<TimePoint> UsageSnapshot::primaryResetDate() const {
    std::optional<TimePoint> earliest;
    for (const auto& window : windows) {
        if (window.kind != QuotaWindowKind::rolling5Hours || !window.resetDate) continue;
        if (!earliest || *window.resetDate < *earliest) earliest = window.resetDate;
    }
    return earliest;
}

}  // namespace tallywick
