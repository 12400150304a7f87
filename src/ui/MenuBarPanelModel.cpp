/*
 * Builds the menu-bar panel's data from a store state in one pass, and runs the first refresh a
 * front end needs. make() first takes the held snapshots of the given products in their order. It
 * splits them into displayed ones, which have a summary ratio, and pending ones. From those lists
 * and the state it then derives the meta line, badge, refresh button, content state, rows, error
 * banner and pending link. The store overload reads everything from the store and forwards.
 * FirstDisplayRefresh::run checks isNeeded first, so a store that already holds snapshots is never
 * refreshed by it.
 */
#include "ui/MenuBarPanelModel.h"

#include "model/Translation.h"
#include "presentation/QuotaStatePresentation.h"
#include "presentation/TallywickGlass.h"
#include "presentation/UsageFormatters.h"
#include "ui/SpokenText.h"

namespace tallywick {

namespace {

// Keeps the order of `products`, not of the map; a product without a snapshot is skipped, so the
// result can be shorter than `products`, or empty.
std::vector<UsageSnapshot> held(const std::vector<ProductDescriptor>& products,
                                const UsageDashboardStore::State& state) {
    std::vector<UsageSnapshot> result;
    for (const auto& product : products) {
        auto it = state.snapshotsByProductID.find(product.id);
        if (it != state.snapshotsByProductID.end()) result.push_back(it->second);
    }
    return result;
}

}  // namespace

// Both parts are substituted by name into the translated pattern, so a translation may place them
// in either order.
std::string productErrorLine(const std::string& product, const std::string& message) {
    return formatText(tr("{product}: {message}"), {{"product", product}, {"message", message}});
}

// Returns nullopt when the store has no reading status for `id`; callers then treat the row as
// neither stale nor aged.
std::optional<ReadingStatus> readingStatusOf(const UsageDashboardStore::State& state, ProductID id) {
    auto it = state.readingsByProductID.find(id);
    if (it == state.readingsByProductID.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> readingAgeText(const std::optional<ReadingStatus>& status, TimePoint now) {
    // Readings under one minute old give no text: a fetch 59 seconds before `now` gives nullopt,
    // while one 61 seconds before gives the age text.
    if (!status || !status->fetchedAt || now - *status->fetchedAt < std::chrono::minutes(1)) return std::nullopt;
    return formatText(tr("Updated {time}"), {{"time", ReadingCoordinator::ageText(*status->fetchedAt, now)}});
}

MenuBarPanelModel MenuBarPanelModel::make(const std::vector<ProductDescriptor>& products,
                                          const UsageDashboardStore::State& state, TimePoint now,
                                          const FormatContext& context, const UsageHistory* history) {
    MenuBarPanelModel m;
    m.heldSnapshots = held(products, state);
    // Lowest summary ratio so far. The strict less-than keeps the first snapshot in product order
    // on a tie, so ratios 0.3, 0.2, 0.2 make the second snapshot the most constrained.
    std::optional<double> lowest;
    for (const auto& snapshot : m.heldSnapshots) {
        auto ratio = snapshot.summaryRemainingRatio();
        // A snapshot without a summary ratio goes to pending; it is never counted for attention
        // and never becomes mostConstrainedID.
        if (!ratio) {
            m.pendingSnapshots.push_back(snapshot);
            continue;
        }
        m.displayedSnapshots.push_back(snapshot);
        if (!lowest || *ratio < *lowest) {
            lowest = ratio;
            m.mostConstrainedID = snapshot.id();
        }
        // Attention is counted once per displayed snapshot, from the state of its tightest window,
        // however many of its windows need attention.
        if (needsAttention(snapshot.mostConstrainedWindow()->state())) ++m.attentionCount;
    }

    m.metaLine = formatText(tr("Updated {time}"),
                            {{"time", UsageFormatters::menuBarLastUpdated(state.lastRefreshFinishedAt, context)}});
    // Each count clause is appended only when non-zero. With 3 displayed and 0 pending, the line
    // is the update text, then " · 3 products with quota left".
    if (auto count = m.displayedSnapshots.size()) {
        m.metaLine +=
            " · " + formatText(trn("{count} product with quota left", "{count} products with quota left", count),
                               {{"count", std::to_string(count)}});
    }
    if (auto count = m.pendingSnapshots.size()) {
        m.metaLine += " · " + formatText(trn("{count} product pending", "{count} products pending", count),
                                         {{"count", std::to_string(count)}});
    }

    if (m.attentionCount > 0) {
        m.attentionBadge = QuotaStatusBadge{
            formatText(
                trn("{count} needs attention", "{count} need attention", static_cast<unsigned long>(m.attentionCount)),
                {{"count", std::to_string(m.attentionCount)}}),
            "exclamationmark.triangle.fill", TallywickGlass::StatusPalette::constrained};
    }
    // The button is disabled while a refresh runs, so the panel cannot start a second one; the
    // spoken label follows the spinner.
    m.refreshButton.isSpinning = state.isRefreshing;
    m.refreshButton.isEnabled = !state.isRefreshing;
    m.refreshButton.accessibilityLabel = state.isRefreshing ? tr("Refreshing") : tr("Refresh");

    // Content priority: nothing held gives empty, held but nothing displayable gives noBalance,
    // otherwise list. The placeholder is set only in the first two states and rows only in the
    // last.
    if (m.heldSnapshots.empty()) {
        m.content = Content::empty;
        m.placeholder = Placeholder{"clock", tr("Not refreshed yet"),
                                    tr("Click refresh at the top right. Reading Claude Code the first time may ask "
                                       "you to allow access to the login on this computer."),
                                    std::nullopt, std::nullopt};
    } else if (m.displayedSnapshots.empty()) {
        m.content = Content::noBalance;
        m.placeholder = Placeholder{
            "chart.bar.xaxis", tr("No quota left to show"),
            formatText(trn("Refreshed {count} product, but it has no quota left that can be read. Check access and "
                           "data sources in the main window.",
                           "Refreshed {count} products, but none has a quota left that can be read. Check access "
                           "and data sources in the main window.",
                           m.heldSnapshots.size()),
                       {{"count", std::to_string(m.heldSnapshots.size())}}),
            tr("Look into it in the main window"), "macwindow"};
    } else {
        m.content = Content::list;
        for (const auto& snapshot : m.displayedSnapshots) {
            std::vector<QuotaPaceSample> samples;
            auto window = snapshot.mostConstrainedWindow();
            // Pace samples are read only with both a history and a tightest window; otherwise the
            // row gets an empty sample list.
            if (history && window) samples = history->paceSamples(snapshot.id(), *window);
            // Rows are flagged by id, so every displayed snapshot whose id equals
            // mostConstrainedID counts as the tightest.
            auto row = MenuBarProductRow::make(snapshot, now, snapshot.id() == m.mostConstrainedID, context, samples);
            auto status = readingStatusOf(state, snapshot.id());
            row.isStale = status && status->stale;
            // The age text follows any existing subline after a separator, or becomes the subline
            // when that is empty.
            if (auto age = readingAgeText(status, now))
                row.subline = row.subline.empty() ? *age : row.subline + " · " + *age;
            m.rows.push_back(std::move(row));
        }
    }

    // The banner does not depend on the content state, so it can appear over a list or over a
    // placeholder. The headline counts all errors, while detail carries only the first.
    if (!state.errors.empty()) {
        const auto& first = state.errors.front();
        ErrorBanner banner;
        banner.iconTint = TallywickGlass::StatusPalette::depleted;
        banner.headline = formatText(
            trn("{count} product failed to refresh", "{count} products failed to refresh", state.errors.size()),
            {{"count", std::to_string(state.errors.size())}});
        banner.detail = productErrorLine(first.product.shortName, first.message);
        for (const auto& error : state.errors) {
            banner.details.push_back(productErrorLine(error.product.shortName, error.message));
        }
        banner.accessibilityLabel = spokenPair(banner.headline, banner.detail);
        m.errorBanner = banner;
    }
    // The link targets the first pending snapshot in product order.
    if (!m.pendingSnapshots.empty()) {
        m.pendingLink = PendingLink{
            formatText(trn("Show {count} pending product", "Show {count} pending products", m.pendingSnapshots.size()),
                       {{"count", std::to_string(m.pendingSnapshots.size())}}),
            "ellipsis.circle", m.pendingSnapshots.front().id()};
    }
    return m;
}

// Takes the current time from the store's clock and passes the store's usage history, so rows
// built here get history-based pace.
MenuBarPanelModel MenuBarPanelModel::make(const UsageDashboardStore& store, const FormatContext& context) {
    return make(store.products(), store.state(), store.clock().now(), context, store.usageHistory());
}

bool FirstDisplayRefresh::isNeeded(const UsageDashboardStore& store) { return store.orderedSnapshots().empty(); }

void FirstDisplayRefresh::run(UsageDashboardStore& store, const std::function<void()>& waitForLaunch,
                              const SleepFunction& sleep, std::stop_token stop) {
    // Checked again here, so a call made after snapshots arrive returns without waiting or
    // refreshing.
    if (!isNeeded(store)) return;
    if (waitForLaunch) waitForLaunch();
    sleep(0.5, stop);  // interrupted or not, the refresh still starts
    store.refreshAll();
}

}  // namespace tallywick
