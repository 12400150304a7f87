#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "model/Translation.h"
#include "presentation/Color.h"
#include "presentation/FormatContext.h"
#include "presentation/ToolbarIconSlot.h"
#include "store/UsageDashboardStore.h"
#include "ui/ActionButton.h"
#include "ui/ProductDetailModel.h"
#include "ui/ProductSidebarRow.h"
#include "ui/ProviderPendingModel.h"

namespace tallywick {

// The dashboard window as data: the product sidebar, the toolbar, the detail pane for the
// selected product and the error footer. The selection lives in the store, so the panel
// can choose a product before it opens the window.
// On first display the window runs the panel's FirstDisplayRefresh.
struct DashboardWindowModel {
    // Shown when nothing (or a hidden product without snapshot) is selected.
    struct Placeholder {
        std::string title = tr("Choose a product");
        std::string systemImage = "sidebar.left";
        std::string description = tr("The list on the left shows each product's plan and quota windows");
        bool operator==(const Placeholder&) const = default;
    };

    using DetailPane = std::variant<ProductDetailModel, ProviderPendingModel, Placeholder>;

    struct SettingsLink {
        std::string label = tr("Settings");
        std::string systemImage = "gearshape";
        bool operator==(const SettingsLink&) const = default;
    };

    struct RefreshButton {
        std::string label = tr("Refresh all");
        ToolbarIconSlot icon{"arrow.clockwise", false, 18};
        bool isEnabled = true;
        std::string tooltip = tr("Refresh all");
        bool operator==(const RefreshButton&) const = default;
    };

    struct ErrorFooter {
        std::string systemImage = "exclamationmark.triangle.fill";
        std::string headline;  // "Refresh failed for 2 products": callout, semibold, in `headlineColor`
        Color headlineColor;
        std::string detail;  // the first error: "short name: message"; callout, secondary, one line
        ActionButton retry;
        Color surfaceTint;  // the strip is tinted with it at 10 %
        bool operator==(const ErrorFooter&) const = default;
    };

    std::string sidebarTitle = "Tallywick";
    std::string sectionTitle = tr("Products");
    std::vector<ProductSidebarRow> rows;  // the visible products, in the user's order
    std::optional<ProductID> selectedProductID;
    SettingsLink settingsLink;
    RefreshButton refreshButton;
    DetailPane detailPane = Placeholder{};
    std::optional<ErrorFooter> errorFooter;
    Color accentColor;

    static constexpr double sidebarMinimumWidth = 220;
    static constexpr double sidebarIdealWidth = 260;

    // `products` are the visible products in the user's order; `authorizable` the products
    // that have an authorization requester; `history` gives the windows' pace its recent rate.
    static DashboardWindowModel make(const std::vector<ProductDescriptor>& products,
                                     const UsageDashboardStore::State& state, const std::set<ProductID>& authorizable,
                                     TimePoint now, const FormatContext& context = FormatContext::current(),
                                     bool isTechnicalInfoExpanded = false, const UsageHistory* history = nullptr);
    static DashboardWindowModel make(const UsageDashboardStore& store,
                                     const FormatContext& context = FormatContext::current(),
                                     bool isTechnicalInfoExpanded = false);

    const ProductDetailModel* detail() const { return std::get_if<ProductDetailModel>(&detailPane); }
    const ProviderPendingModel* pending() const { return std::get_if<ProviderPendingModel>(&detailPane); }
    const Placeholder* placeholder() const { return std::get_if<Placeholder>(&detailPane); }

    // Actions. Each blocks until the store is done.
    static void select(UsageDashboardStore& store, std::optional<ProductID> id) { store.setSelectedProductID(id); }
    static void refreshAll(UsageDashboardStore& store) { store.refreshAll(); }  // toolbar and footer
    // The detail pane's buttons act on the selected product.
    static void perform(UsageDashboardStore& store, ProductActionBar::Action action);

    bool operator==(const DashboardWindowModel&) const = default;
};

}  // namespace tallywick
