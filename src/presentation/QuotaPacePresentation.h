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
    std::string stateText;                    // "有余量", "速度正常", "偏快"
    Tint tint;                                // available colour, secondary, or the "偏低" colour
    std::optional<std::string> forecastText;  // "按当前速度约 2 小时 10 分后用完"
    std::optional<TimePoint> runsOutAt;
    double expectedUsedRatio = 0;             // of the limit, 0…1
    // The mark's place along a QuotaProgressBar, which fills the remaining share from the
    // leading edge: 1 − expectedUsedRatio.
    double markFraction = 1;
    std::string text;                         // "偏快 · 按当前速度约 2 小时 10 分后用完"
    std::string accessibilityLabel;           // "用量节奏：偏快，按当前速度约 …"

    static std::optional<QuotaPacePresentation> make(const QuotaWindow& window, TimePoint now,
                                                     const std::vector<QuotaPaceSample>& samples = {});

    // A time ahead, to the nearest minute: "不到 1 分钟", "40 分钟", "2 小时 10 分",
    // "3 小时", "1 天 4 小时".
    static std::string timeLeftText(double seconds);
    // "15:20" on the same local day as `now`, else "12月14日 15:20", in the context's time zone.
    static std::string clockText(TimePoint time, TimePoint now, const FormatContext& context = FormatContext::current());

    bool operator==(const QuotaPacePresentation&) const = default;
};

}  // namespace tallywick
