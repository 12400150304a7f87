#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/QuotaPace.h"
#include "model/QuotaWindow.h"
#include "presentation/FormatContext.h"
#include "presentation/Tint.h"

namespace tallywick {

// How a window's pace is shown: the state's name, the forecast when it runs out before the
// reset, and where a small mark on the window's bar shows the remaining share one would have
// if the use were spread evenly.
struct QuotaPacePresentation {
    QuotaPaceState state = QuotaPaceState::onPace;
    std::string stateText;  // "Room to spare", "On pace", "Running fast"
    Tint tint;              // available colour, secondary, or the low colour
    // "runs out in about 2h 10m at this pace" ("按当前速度约 2 小时 10 分后用完")
    std::optional<std::string> forecastText;
    std::optional<TimePoint> runsOutAt;
    double expectedUsedRatio = 0;  // of the limit, 0…1
    // The mark's place along a QuotaProgressBar, which fills the remaining share from the
    // leading edge: 1 − expectedUsedRatio.
    double markFraction = 1;
    std::string text;                // "Running fast · runs out in about 2h 10m at this pace"
    std::string accessibilityLabel;  // "Usage pace: Running fast, runs out in about …"

    static std::optional<QuotaPacePresentation> make(const QuotaWindow& window, TimePoint now,
                                                     const std::vector<QuotaPaceSample>& samples = {});

    // A time ahead, to the nearest minute: "less than a minute", "40m", "2h 10m", "3h", "1d 4h"
    // ("不到 1 分钟", "40 分钟", "2 小时 10 分", "3 小时", "1 天 4 小时").
    static std::string timeLeftText(double seconds);
    // "15:20" on the same local day as `now`, else "Dec 14, 15:20" ("12月14日 15:20"), in the
    // context's time zone.
    static std::string clockText(TimePoint time, TimePoint now,
                                 const FormatContext& context = FormatContext::current());

    bool operator==(const QuotaPacePresentation&) const = default;
};

}  // namespace tallywick
