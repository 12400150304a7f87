#include "ui/MenuBarPanelModel.h"

#include "presentation/QuotaStatePresentation.h"
#include "presentation/TallywickGlass.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

namespace {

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

std::optional<ReadingStatus> readingStatusOf(const UsageDashboardStore::State& state, ProductID id) {
    auto it = state.readingsByProductID.find(id);
    if (it == state.readingsByProductID.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> readingAgeText(const std::optional<ReadingStatus>& status, TimePoint now) {
    if (!status || !status->fetchedAt || now - *status->fetchedAt < std::chrono::minutes(1)) return std::nullopt;
    return "更新于 " + ReadingCoordinator::ageText(*status->fetchedAt, now);
}

MenuBarPanelModel MenuBarPanelModel::make(const std::vector<ProductDescriptor>& products,
                                          const UsageDashboardStore::State& state, TimePoint now,
                                          const FormatContext& context, const UsageHistory* history) {
    MenuBarPanelModel m;
    m.heldSnapshots = held(products, state);
    std::optional<double> lowest;
    for (const auto& snapshot : m.heldSnapshots) {
        auto ratio = snapshot.summaryRemainingRatio();
        if (!ratio) {
            m.pendingSnapshots.push_back(snapshot);
            continue;
        }
        m.displayedSnapshots.push_back(snapshot);
        if (!lowest || *ratio < *lowest) {
            lowest = ratio;
            m.mostConstrainedID = snapshot.id();
        }
        if (needsAttention(snapshot.mostConstrainedWindow()->state())) ++m.attentionCount;
    }

    m.metaLine = "更新于 " + UsageFormatters::menuBarLastUpdated(state.lastRefreshFinishedAt, context);
    if (!m.displayedSnapshots.empty()) m.metaLine += " · " + std::to_string(m.displayedSnapshots.size()) + " 个有余额";
    if (!m.pendingSnapshots.empty()) m.metaLine += " · " + std::to_string(m.pendingSnapshots.size()) + " 个待接入";

    if (m.attentionCount > 0) {
        m.attentionBadge = QuotaStatusBadge{std::to_string(m.attentionCount) + " 需关注",
                                            "exclamationmark.triangle.fill",
                                            TallywickGlass::StatusPalette::constrained};
    }
    m.refreshButton.isSpinning = state.isRefreshing;
    m.refreshButton.isEnabled = !state.isRefreshing;
    m.refreshButton.accessibilityLabel = state.isRefreshing ? "刷新中" : "刷新";

    if (m.heldSnapshots.empty()) {
        m.content = Content::empty;
        m.placeholder = Placeholder{"clock", "尚未刷新",
                                    "点击右上角刷新。首次读取 Claude Code 可能需要允许访问本机登录态。", std::nullopt,
                                    std::nullopt};
    } else if (m.displayedSnapshots.empty()) {
        m.content = Content::noBalance;
        m.placeholder = Placeholder{"chart.bar.xaxis", "暂无可用余额",
                                    "已刷新 " + std::to_string(m.heldSnapshots.size()) +
                                        " 个产品，当前没有可读的剩余额度。请在主窗口检查授权与数据来源。",
                                    "打开主窗口排查", "macwindow"};
    } else {
        m.content = Content::list;
        for (const auto& snapshot : m.displayedSnapshots) {
            std::vector<QuotaPaceSample> samples;
            auto window = snapshot.mostConstrainedWindow();
            if (history && window) samples = history->paceSamples(snapshot.id(), *window);
            auto row = MenuBarProductRow::make(snapshot, now, snapshot.id() == m.mostConstrainedID, context, samples);
            auto status = readingStatusOf(state, snapshot.id());
            row.isStale = status && status->stale;
            if (auto age = readingAgeText(status, now)) row.subline = row.subline.empty() ? *age : row.subline + " · " + *age;
            m.rows.push_back(std::move(row));
        }
    }

    if (!state.errors.empty()) {
        const auto& first = state.errors.front();
        ErrorBanner banner;
        banner.iconTint = TallywickGlass::StatusPalette::depleted;
        banner.headline = std::to_string(state.errors.size()) + " 个产品刷新失败";
        banner.detail = first.product.shortName + "：" + first.message;
        for (const auto& error : state.errors) banner.details.push_back(error.product.shortName + "：" + error.message);
        banner.accessibilityLabel = banner.headline + "，" + banner.detail;
        m.errorBanner = banner;
    }
    if (!m.pendingSnapshots.empty()) {
        m.pendingLink = PendingLink{"查看 " + std::to_string(m.pendingSnapshots.size()) + " 个待接入产品",
                                    "ellipsis.circle", m.pendingSnapshots.front().id()};
    }
    return m;
}

MenuBarPanelModel MenuBarPanelModel::make(const UsageDashboardStore& store, const FormatContext& context) {
    return make(store.products(), store.state(), store.clock().now(), context, store.usageHistory());
}

bool FirstDisplayRefresh::isNeeded(const UsageDashboardStore& store) { return store.orderedSnapshots().empty(); }

void FirstDisplayRefresh::run(UsageDashboardStore& store, const std::function<void()>& waitForLaunch,
                              const SleepFunction& sleep, std::stop_token stop) {
    if (!isNeeded(store)) return;
    if (waitForLaunch) waitForLaunch();
    sleep(0.5, stop);  // interrupted or not, the refresh still starts
    store.refreshAll();
}

}  // namespace tallywick
