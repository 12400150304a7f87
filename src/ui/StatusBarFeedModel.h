#pragma once

#include <optional>
#include <string>
#include <vector>

#include "presentation/FormatContext.h"
#include "store/UsageDashboardStore.h"
#include "ui/MenuBarPanelModel.h"

namespace tallywick {

// What a status bar (waybar, polybar, i3blocks, tmux) shows: the tightest product's remaining
// share as a short text, a level for styling, and one line per product for a tooltip. The
// tightest product is the panel's most constrained one. Texts that would change by the minute
// without a refresh (countdowns) stay out of the text and the tooltip, so a feed needs to be
// recomputed only when the store changes; the line placeholder {reset} is the exception.
struct StatusBarFeedModel {
    // The tightest product's state: ok (available), low, critical (constrained), depleted;
    // error when no product shows a remaining share, or every product shown failed to refresh.
    enum class Level { ok, low, critical, depleted, error };

    // One product as the tooltip and {all} show it.
    struct Entry {
        ProductID product{};
        std::string shortName;    // "Codex"
        std::string displayName;  // "Codex", "Kimi Token Plan"
        // Of the most constrained window, when the product shows a remaining share.
        std::optional<double> remainingRatio;
        std::string remainingText;               // "37%"
        std::string windowLabel;                 // "5 小时", "周"
        std::optional<std::string> resetAt;      // "12月13日 20:00" (always this form: it never goes stale)
        std::optional<std::string> resetIn;      // "5h12m 后"
        std::optional<std::string> pace;         // "偏快 · 按当前速度约 15:20 用完", when known
        std::optional<std::string> error;        // the latest refresh's failure
        std::optional<std::string> pendingText;  // why there is no share: "需要 API Key", …
        bool stale = false;                      // the numbers are kept from before a failed or held-back refresh
        std::string tooltipLine;

        bool operator==(const Entry&) const = default;
    };

    // False until the first refresh has finished: a feed shows nothing before.
    bool hasRefreshed = false;
    std::vector<Entry> entries;      // the visible products that have a snapshot or an error, in order
    std::optional<size_t> tightest;  // index into entries
    Level level = Level::error;
    int percentage = 0;  // the tightest share, 0…100; 0 without one
    bool stale = false;  // the tightest product's numbers are stale
    std::string text;    // "Codex 37%"; "Tallywick 刷新失败" or "Tallywick 暂无余额" without a share

    // {stale} marks numbers kept from before a failed or held-back refresh.
    static constexpr const char* defaultLineFormat = "{name} {remaining}{stale}";

    // Without the store, the pace comes from the windows alone (no history).
    static StatusBarFeedModel make(const std::vector<ProductDescriptor>& products,
                                   const UsageDashboardStore::State& state, TimePoint now,
                                   const FormatContext& context = FormatContext::current());
    // The pace also reads the store's usage history.
    static StatusBarFeedModel make(const UsageDashboardStore& store,
                                   const FormatContext& context = FormatContext::current());

    // "ok", "low", "critical", "depleted", "error".
    static const char* className(Level level);
    const char* className() const { return className(level); }
    // Every product's line, joined with line feeds.
    std::string tooltip() const;

    // The placeholders of a line format, and the first unknown "{word}" in a format.
    static const std::vector<std::string>& linePlaceholders();
    static std::optional<std::string> unknownPlaceholder(const std::string& format);
    // The format with the tightest product's values filled in: {name}, {remaining}, {window},
    // {reset} (empty without a reset), {pace} (empty while unknown), {stale} (" (stale)" while the
    // numbers are kept ones, else empty), {all} ("Codex 37% · Claude 60% (stale)").
    // Without a tightest product, `text`.
    std::string line(const std::string& format = defaultLineFormat) const;

    bool operator==(const StatusBarFeedModel&) const = default;
};

}  // namespace tallywick
