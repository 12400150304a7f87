/*
 * Derives a window's remaining amount, ratio and state from its reported numbers:
 * effectiveRemaining picks the reported or computed amount, resolvedRemaining and remainingRatio
 * build on it, and state passes the ratio through quotaState.
 */
#include "model/QuotaWindow.h"

#include <algorithm>
#include <limits>

namespace tallywick {

std::string QuotaWindow::id() const { return std::string(rawValue(kind)) + (key.empty() ? "" : ":" + key); }

std::optional<std::int64_t> QuotaWindow::effectiveRemaining() const {
    if (remaining) return remaining;
    if (limit && used) {
        std::int64_t difference;
        // Sources send arbitrary numbers; saturate instead of overflowing.
        if (__builtin_sub_overflow(*limit, *used, &difference)) {
            // Overflow means limit and used have opposite signs: a negative used pushes past the
            // top (limit = max, used = −1) and saturates to max, a positive used below a very
            // negative limit saturates to min.
            return *used < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        }
        return difference;
    }
    return std::nullopt;
}

std::optional<std::int64_t> QuotaWindow::resolvedRemaining() const {
    auto effective = effectiveRemaining();
    if (!effective) return std::nullopt;
    return std::max<std::int64_t>(*effective, 0);
}

std::optional<double> QuotaWindow::remainingRatio() const {
    if (!limit || *limit <= 0) return std::nullopt;
    auto effective = effectiveRemaining();
    if (!effective) return std::nullopt;
    // Example: effective −5 with limit 100 gives 0.0; effective 150 gives 1.5, clamped to 1.0.
    double ratio = static_cast<double>(std::max<std::int64_t>(*effective, 0)) / static_cast<double>(*limit);
    return std::clamp(ratio, 0.0, 1.0);
}

QuotaState QuotaWindow::state() const { return quotaState(remainingRatio()); }

QuotaState quotaState(std::optional<double> ratio) {
    if (!ratio) return QuotaState::unknown;
    if (*ratio <= 0) return QuotaState::depleted;
    if (*ratio < 0.1) return QuotaState::constrained;
    if (*ratio < 0.25) return QuotaState::low;
    return QuotaState::available;
}

}  // namespace tallywick
