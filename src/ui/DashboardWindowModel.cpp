/*
 * Turns the store's products and state into the dashboard window: a sidebar row per product, a
 * refresh button, a detail pane for the selection and an error footer. The detail pane is a full
 * product detail when the selected product has a snapshot. It is a pending view when the product
 * is listed without one, and it stays empty otherwise. The store-based make collects the inputs,
 * including which catalog products can request authorization, and passes them to the first.
 * perform forwards an action-bar action to the selected product.
 */
#include "ui/DashboardWindowModel.h"

#include <algorithm>

#include "model/Translation.h"
#include "presentation/TallywickGlass.h"
#include "providers/ProviderCatalog.h"
#include "ui/MenuBarPanelModel.h"

namespace tallywick {

DashboardWindowModel DashboardWindowModel::make(const std::vector<ProductDescriptor>& products,
                                                const UsageDashboardStore::State& state,
                                                const std::set<ProductID>& authorizable, TimePoint now,
                                                const FormatContext& context, bool isTechnicalInfoExpanded,
                                                const UsageHistory* history) {
    // Returns a copy of the product's snapshot, or nothing when the state holds none.
    auto snapshotOf = [&](ProductID id) -> std::optional<UsageSnapshot> {
        auto it = state.snapshotsByProductID.find(id);
        if (it == state.snapshotsByProductID.end()) return std::nullopt;
        return it->second;
    };

    DashboardWindowModel m;
    m.accentColor = TallywickGlass::brand;
    // Each product gets one sidebar row, in the order given, whether or not it has a snapshot.
    for (const auto& product : products) m.rows.push_back(ProductSidebarRow::make(product, snapshotOf(product.id)));
    m.selectedProductID = state.selectedProductID;

    // While a refresh runs, the icon shows loading and the button is disabled, so refreshes cannot
    // be stacked from here.
    m.refreshButton.icon.isLoading = state.isRefreshing;
    m.refreshButton.isEnabled = !state.isRefreshing;
    m.refreshButton.tooltip = state.isRefreshing ? tr("Refreshing") : tr("Refresh all");

    if (auto id = state.selectedProductID) {
        bool canAuthorize = authorizable.count(*id) > 0;
        bool isAuthorizing = state.authorizingProductIDs.count(*id) > 0;
        auto listed =
            std::find_if(products.begin(), products.end(), [&](const ProductDescriptor& p) { return p.id == *id; });
        // A snapshot takes precedence even when the product is not in the list. A selection with
        // neither a snapshot nor a listing leaves the pane empty.
        if (auto snapshot = snapshotOf(*id)) {
            auto detail = ProductDetailModel::make(*snapshot, state.isRefreshing, canAuthorize, isAuthorizing, now,
                                                   context, isTechnicalInfoExpanded, history);
            // The source's own time stays; when Tallywick fetched it follows, unless just now.
            if (auto age = readingAgeText(readingStatusOf(state, *id), now)) {
                const std::string lastUpdated = ProductDetailModel::lastUpdatedTitle();
                // Only metrics whose title equals the last-updated title get " · " and the age
                // appended. When there is no age text, every metric stays unchanged.
                for (auto& metric : detail.summary.keyMetrics) {
                    if (metric.title == lastUpdated) metric.value += " · " + *age;
                }
            }
            m.detailPane = std::move(detail);
        } else if (listed != products.end()) {
            std::optional<ProviderRefreshError> error;
            // Only the first error recorded for the selected product is shown in the pending view.
            for (const auto& e : state.errors) {
                if (e.id() == *id) {
                    error = e;
                    break;
                }
            }
            m.detailPane = ProviderPendingModel::make(*listed, state.isRefreshing, canAuthorize, isAuthorizing, error);
        }
    }

    // The headline counts all errors, but the detail line names only the first one in the state's
    // order.
    if (!state.errors.empty()) {
        const auto& first = state.errors.front();
        ErrorFooter footer;
        footer.headline = formatText(
            trn("Refresh failed for {count} product", "Refresh failed for {count} products", state.errors.size()),
            {{"count", std::to_string(state.errors.size())}});
        footer.headlineColor = TallywickGlass::StatusPalette::depleted;
        footer.detail = productErrorLine(first.product.shortName, first.message);
        // Retry is disabled while a refresh runs.
        footer.retry = {tr("Retry"), "arrow.clockwise", ActionButton::Style::prominentGlass,
                        ActionButton::ControlSize::regular, !state.isRefreshing};
        footer.surfaceTint = TallywickGlass::StatusPalette::depleted;
        m.errorFooter = footer;
    }
    return m;
}

DashboardWindowModel DashboardWindowModel::make(const UsageDashboardStore& store, const FormatContext& context,
                                                bool isTechnicalInfoExpanded) {
    std::set<ProductID> authorizable;
    // Authorization is checked over the catalog's default products; the non-store make consults
    // the set only for the selected product.
    for (const auto& product : ProviderCatalog::defaultProducts()) {
        if (store.canRequestAuthorization(product.id)) authorizable.insert(product.id);
    }
    return make(store.products(), store.state(), authorizable, store.clock().now(), context, isTechnicalInfoExpanded,
                store.usageHistory());
}

void DashboardWindowModel::perform(UsageDashboardStore& store, ProductActionBar::Action action) {
    // Does nothing when no product is selected.
    if (auto id = store.selectedProductID()) ProductActionBar::perform(store, *id, action);
}

}  // namespace tallywick
