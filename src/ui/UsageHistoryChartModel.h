#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/UsageSnapshot.h"
#include "presentation/Color.h"
#include "presentation/DashboardSectionHeader.h"
#include "presentation/FormatContext.h"
#include "store/UsageHistory.h"

namespace tallywick {

// The dashboard's history chart for one product: the remaining share of each window over
// the last seven days, from the usage history, with the moments the windows were reset.
// Time runs left to right from `start` to `end`; the share from 0 at the bottom to 1.
struct UsageHistoryChartModel {
    struct Point {
        TimePoint time;
        double remainingRatio = 0;
        bool operator==(const Point&) const = default;
    };

    struct Series {
        std::string windowID;
        std::string title;  // the window's title, for the legend
        Color color;
        std::vector<Point> points;           // oldest first
        std::vector<TimePoint> resetPoints;  // resets that fell within the range, marked on the line
        bool operator==(const Series&) const = default;
    };

    // A vertical guide at local midnight with its date.
    struct TimeTick {
        TimePoint time;
        std::string label;  // "12月7日", "Dec 7"
        bool operator==(const TimeTick&) const = default;
    };

    DashboardSectionHeader header;
    TimePoint start;
    TimePoint end;
    std::vector<Series> series;  // the snapshot's windows that have a ratio, in its order
    std::vector<TimeTick> timeTicks;
    std::vector<std::string> shareLabels = {"0%", "50%", "100%"};  // at 0, 0.5 and 1
    // Shown instead of the chart while no window has two readings, or the history is off.
    std::optional<std::string> emptyText;
    std::string accessibilityLabel;

    static constexpr double height = 160;
    static constexpr std::chrono::hours span{24 * 7};

    static UsageHistoryChartModel make(const UsageSnapshot& snapshot, const UsageHistory* history, TimePoint now,
                                       const FormatContext& context = FormatContext::current());

    bool operator==(const UsageHistoryChartModel&) const = default;
};

}  // namespace tallywick
