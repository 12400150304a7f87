#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/Translation.h"
#include "presentation/FormatContext.h"
#include "presentation/MenuBarProductRow.h"
#include "presentation/QuotaStatusBadge.h"
#include "store/UsageDashboardStore.h"
#include "store/UsageHistory.h"

namespace tallywick {

// The menu-bar panel as data: everything a front end draws, derived from the store on each
// redraw. It holds no state of its own.
struct MenuBarPanelModel {
    enum class Content { empty, noBalance, list };

    struct RefreshButton {
        std::string systemImage = "arrow.clockwise";
        bool isSpinning = false;  // a spinner replaces the icon while refreshing
        bool isEnabled = true;
        std::string tooltip = tr("Refresh all");
        std::string accessibilityLabel = tr("Refresh");
        bool operator==(const RefreshButton&) const = default;
    };

    // The empty and no-balance states: an icon over a title and a caption, and for the
    // no-balance state a button that opens the dashboard.
    struct Placeholder {
        std::string systemImage;
        std::string title;
        std::string caption;
        std::optional<std::string> buttonLabel;
        std::optional<std::string> buttonSystemImage;
        bool operator==(const Placeholder&) const = default;
    };

    struct ErrorBanner {
        std::string systemImage = "exclamationmark.triangle.fill";
        Color iconTint;
        std::string headline;  // "2 products failed to refresh"
        std::string detail;    // the first error: productErrorLine
        // Every error the same way, in the store's order (the terminal panel lists them all;
        // the tray keeps to the first).
        std::vector<std::string> details;
        std::string retryLabel = tr("Retry");
        std::string accessibilityLabel;
        bool operator==(const ErrorBanner&) const = default;
    };

    struct PendingLink {
        std::string label;  // "Show 2 pending products"
        std::string systemImage = "ellipsis.circle";
        ProductID target{};  // selected before the dashboard opens
        bool operator==(const PendingLink&) const = default;
    };

    std::vector<UsageSnapshot> heldSnapshots;
    std::vector<UsageSnapshot> displayedSnapshots;
    std::vector<UsageSnapshot> pendingSnapshots;
    std::optional<ProductID> mostConstrainedID;
    int attentionCount = 0;

    std::string title = tr("AI plan usage");
    std::string metaLine;
    std::optional<QuotaStatusBadge> attentionBadge;
    RefreshButton refreshButton;
    Content content = Content::empty;
    std::optional<Placeholder> placeholder;  // for the empty and no-balance states
    std::vector<MenuBarProductRow> rows;     // for the list state
    std::optional<ErrorBanner> errorBanner;
    std::optional<PendingLink> pendingLink;
    std::string openMainLabel = tr("Open the main window");
    std::string openMainSystemImage = "macwindow";

    // `products` are the visible products in the user's order.
    // `history` gives the rows' pace its recent rate; without it the rate is the average
    // since each window began.
    static MenuBarPanelModel make(const std::vector<ProductDescriptor>& products,
                                  const UsageDashboardStore::State& state, TimePoint now,
                                  const FormatContext& context = FormatContext::current(),
                                  const UsageHistory* history = nullptr);
    static MenuBarPanelModel make(const UsageDashboardStore& store,
                                  const FormatContext& context = FormatContext::current());

    // Clicking a row selects its product before the dashboard opens.
    static void selectRow(UsageDashboardStore& store, ProductID id) { store.setSelectedProductID(id); }

    bool operator==(const MenuBarPanelModel&) const = default;
};

// "Updated 3 min ago" for numbers fetched a minute or more ago; none for fresh ones (or
// without a fetch time).
std::optional<std::string> readingAgeText(const std::optional<ReadingStatus>& status, TimePoint now);
std::optional<ReadingStatus> readingStatusOf(const UsageDashboardStore::State& state, ProductID id);
// One refresh error as the panel and the dashboard show it: "Codex: <message>".
std::string productErrorLine(const std::string& product, const std::string& message);

// The refresh every front end runs when its panel or dashboard first shows: once, when
// nothing is held yet, half a second after launch has finished.
class FirstDisplayRefresh {
public:
    // True when the store holds no snapshot of a visible product.
    static bool isNeeded(const UsageDashboardStore& store);
    // Waits for launch (waitForLaunch blocks until the application finished launching), then
    // 0.5 s on `sleep`, then refreshes. An interrupted wait still refreshes.
    static void run(UsageDashboardStore& store, const std::function<void()>& waitForLaunch,
                    const SleepFunction& sleep = monotonicSleep, std::stop_token stop = {});
};

}  // namespace tallywick
