#pragma once

#include <optional>
#include <string>

#include "model/QuotaWindow.h"
#include "model/UsageSnapshot.h"
#include "presentation/FormatContext.h"

namespace tallywick {

// The texts of a product row in the menu-bar panel.
class MenuBarProductPresentation {
public:
    // The kind's name ("5-hour", "Weekly"; "5 小时", "周") for a window whose kind is unique in
    // the snapshot; the window's own title for custom windows and for kinds the snapshot holds
    // more than once.
    static std::string shortLabel(const QuotaWindow& window, const UsageSnapshot& snapshot);
    // "12K tokens left" ("剩 1.2万 tokens") for countable units with a known remaining amount; none for credits,
    // percent, or an unknown amount.
    static std::optional<std::string> faceAmount(const QuotaWindow& window,
                                                 const FormatContext& context = FormatContext::current());
    // The window with the smallest known ratio other than `excluding` (compared by id); the
    // earlier one on equal ratios.
    static std::optional<QuotaWindow> secondaryWindow(const UsageSnapshot& snapshot,
                                                      const std::optional<QuotaWindow>& excluding);
    // The second line of a row: "5-hour · 12K tokens left · resets in 3h 12m · Weekly 64% left"
    // ("5 小时 · 剩 1.2万 tokens · 3h12m 后重置 · 周 64%"); empty when no window has a ratio.
    static std::string subline(const UsageSnapshot& snapshot, TimePoint now,
                               const FormatContext& context = FormatContext::current());
    // Everything the row shows, read as one sentence.
    static std::string accessibilityLabel(const UsageSnapshot& snapshot, TimePoint now,
                                          const FormatContext& context = FormatContext::current());
};

}  // namespace tallywick
