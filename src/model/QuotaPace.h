#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/QuotaWindow.h"
#include "model/Time.h"

namespace tallywick {

// How the use of a window compares with an even spread over its time.
enum class QuotaPaceState { behind, onPace, ahead };

std::string_view rawValue(QuotaPaceState value);
// "Room to spare", "On pace", "Running fast", in the language in use.
std::string displayName(QuotaPaceState value);

// One recorded reading of a window: when, and the share that was left.
struct QuotaPaceSample {
    TimePoint time;
    double remainingRatio = 0;

    bool operator==(const QuotaPaceSample&) const = default;
};

// The window's length: what the vendor stated, else 5 hours or 7 days by kind. A monthly
// window has no fixed length (see windowStart); billing cycles and custom windows have none.
std::optional<std::chrono::minutes> windowLength(const QuotaWindow& window);

// When the current window began: the reset minus its length; for a monthly window without a
// stated length, the same day and time one calendar month before the reset, in the local
// time zone (so a month is 28 to 31 days). None without a reset date or a length.
std::optional<TimePoint> windowStart(const QuotaWindow& window);

// The pace of one window at `now`: actual use against the use expected if it were spread
// evenly over the window, and, when ahead, when it runs out at the current rate.
struct QuotaPace {
    QuotaPaceState state = QuotaPaceState::onPace;
    TimePoint windowStart;
    double elapsedRatio = 0;       // share of the window's time gone, 0…1
    double expectedUsed = 0;       // elapsedRatio × limit, in the window's unit
    double expectedUsedRatio = 0;  // expectedUsed ÷ limit
    double usedRatio = 0;          // actual use ÷ limit, 0…1
    // Only when ahead, not yet used up, and the projection falls before the reset.
    std::optional<TimePoint> runsOutAt;

    // Use within this many hundredths of the expected counts as on pace.
    static constexpr double tolerance = 0.05;
    // Before this share of the window's time is gone the pace says nothing.
    static constexpr double minimumElapsed = 0.05;
    // The recent slope is taken over the readings of at most this long before the latest.
    static constexpr std::chrono::minutes slopeSpan{60};

    // None when the window has no length or reset, no ratio, its reset has passed, or less
    // than 5 % of its time is gone. `samples` are recorded readings of this window in any
    // order; those from before the window's start are ignored. With two or more of them
    // the rate is their recent slope (the current reading counts as the latest), otherwise
    // the average since the window started.
    static std::optional<QuotaPace> make(const QuotaWindow& window, TimePoint now,
                                         const std::vector<QuotaPaceSample>& samples = {});

    bool operator==(const QuotaPace&) const = default;
};

}  // namespace tallywick
