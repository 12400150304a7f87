#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "model/QuotaWindow.h"

namespace tallywick {

// The plan limits Claude Code and its OAuth endpoint report are percentages used.
class ClaudeCodePercentWindow {
public:
    // Rounded half away from zero and clamped to 0…100; a value too large for an integer is
    // just another out-of-range value.
    static std::int64_t clampedPercent(double value) {
        if (std::isnan(value) || value <= 0) return 0;
        if (value >= 100) return 100;
        return static_cast<std::int64_t>(std::round(value));
    }

    // limit 100, used = clampedPercent, remaining = 100 − used, unit percent. `key` tells the
    // window apart from others of its kind (empty for the 5-hour and the all-models weekly one).
    static QuotaWindow make(QuotaWindowKind kind, Message title, double usedPercentage,
                            std::optional<TimePoint> resetDate, std::string key = {}) {
        const std::int64_t used = clampedPercent(usedPercentage);
        QuotaWindow window{kind, std::move(title), 100, used, 100 - used, MetricUnit::percent, resetDate};
        window.key = std::move(key);
        return window;
    }
};

}  // namespace tallywick
