/*
 * Tests the menu bar panel model, built from the visible products in the user's order, a store
 * state, a fixed instant and a Chinese format context. Helpers build descriptor lists and states
 * keyed by each snapshot's product. The pending helper builds a snapshot whose only window lacks a
 * limit. Cases cover the empty, no-balance and list contents, the choice of the most constrained
 * row, attention counts, the error banner, and the refresh button during a refresh.
 */
#include <gtest/gtest.h>

#include "providers/ProviderCatalog.h"
#include "support/StoreTestDoubles.h"
#include "ui/MenuBarPanelModel.h"

namespace tallywick {
namespace {

using P = ProductID;
using test::makeSnapshot;

const FormatContext zh{"zh_CN", "Asia/Shanghai"};
const TimePoint now = *parseInternetDateTime("2026-12-13T10:00:00Z");

// Keeps the given order, because the panel follows the user's product order.
std::vector<ProductDescriptor> products(std::initializer_list<P> ids) {
    std::vector<ProductDescriptor> result;
    for (auto id : ids) result.push_back(ProviderCatalog::product(id));
    return result;
}

UsageDashboardStore::State stateWith(std::vector<UsageSnapshot> snapshots) {
    UsageDashboardStore::State state;
    // Keyed by each snapshot's product, so a later snapshot for the same product replaces an
    // earlier one.
    for (auto& s : snapshots) state.snapshotsByProductID[s.id()] = s;
    return state;
}

// A snapshot with a window but no known limit: held, yet pending.
UsageSnapshot pending(P id) {
    auto s = makeSnapshot(id, std::nullopt);
    // The window has a remaining value of 5 but no limit, so no remaining share can be computed.
    s.windows.push_back(
        QuotaWindow{QuotaWindowKind::monthly, "m", std::nullopt, 5, std::nullopt, MetricUnit::tokens, std::nullopt});
    return s;
}

TEST(MenuBarPanelModel, EmptyStateBeforeAnyRefresh) {
    // A default state has no snapshots and no finish time, so the panel reads as never refreshed
    // and offers no button.
    auto m = MenuBarPanelModel::make(products({P::codex}), {}, now, zh);
    EXPECT_EQ(m.content, MenuBarPanelModel::Content::empty);
    EXPECT_EQ(m.metaLine, "更新于 尚未刷新");
    EXPECT_EQ(m.placeholder->title, "尚未刷新");
    EXPECT_FALSE(m.placeholder->buttonLabel);
    EXPECT_FALSE(m.errorBanner);
    EXPECT_FALSE(m.pendingLink);
}

TEST(MenuBarPanelModel, PendingOnlyShowsNoBalanceAndTheLink) {
    auto state = stateWith({pending(P::grok), pending(P::kimi)});
    state.lastRefreshFinishedAt = now;
    // cursor is visible but never produced a snapshot: in no count.
    auto m = MenuBarPanelModel::make(products({P::cursor, P::kimi, P::grok}), state, now, zh);
    EXPECT_EQ(m.content, MenuBarPanelModel::Content::noBalance);
    EXPECT_EQ(m.placeholder->caption, "已刷新 2 个产品，当前没有可读的剩余额度。请在主窗口检查授权与数据来源。");
    EXPECT_EQ(m.placeholder->buttonLabel, "打开主窗口排查");
    ASSERT_TRUE(m.pendingLink);
    EXPECT_EQ(m.pendingLink->label, "查看 2 个待接入产品");
    // Kimi precedes Grok in products, although Grok comes first among the snapshots.
    EXPECT_EQ(m.pendingLink->target, P::kimi);  // first in the user's order
    // The finish time of 10:00 UTC shows as 18:00 in Asia/Shanghai, eight hours ahead.
    EXPECT_EQ(m.metaLine, "更新于 12月13日 18:00 · 2 个待接入");
    EXPECT_TRUE(m.rows.empty());
}

TEST(MenuBarPanelModel, ListHighlightsTheTightestAndCountsAttention) {
    auto state = stateWith({makeSnapshot(P::codex, 60), makeSnapshot(P::cursor, 20), makeSnapshot(P::kimi, 0),
                            makeSnapshot(P::zhipu, 20), pending(P::grok)});
    // The Claude Code error counts toward the banner even though that product is not listed, and
    // its message is the one shown in detail.
    state.errors = {{ProviderCatalog::product(P::claudeCode), "超时"}, {ProviderCatalog::product(P::codex), "x"}};
    auto m = MenuBarPanelModel::make(products({P::codex, P::zhipu, P::cursor, P::kimi, P::grok}), state, now, zh);
    EXPECT_EQ(m.content, MenuBarPanelModel::Content::list);
    // Grok is pending, so only four rows remain. Kimi, with nothing left, is the fourth of them in
    // display order.
    ASSERT_EQ(m.rows.size(), 4u);
    EXPECT_EQ(m.mostConstrainedID, P::kimi);
    EXPECT_TRUE(m.rows[3].isMostConstrained);
    EXPECT_FALSE(m.rows[0].isMostConstrained);
    EXPECT_EQ(m.attentionCount, 3);  // two low and one depleted
    EXPECT_EQ(m.attentionBadge->text, "3 需关注");
    EXPECT_EQ(m.metaLine, "更新于 尚未刷新 · 4 个有余额 · 1 个待接入");
    ASSERT_TRUE(m.errorBanner);
    EXPECT_EQ(m.errorBanner->headline, "2 个产品刷新失败");
    EXPECT_EQ(m.errorBanner->detail, "Claude：超时");
}

TEST(MenuBarPanelModel, EqualRatiosGoToTheEarlierProductInTheUsersOrder) {
    auto state = stateWith({makeSnapshot(P::codex, 40), makeSnapshot(P::cursor, 40)});
    auto m = MenuBarPanelModel::make(products({P::cursor, P::codex}), state, now, zh);
    // On a tie at 40, Cursor wins because it comes first in products, not in the snapshots.
    EXPECT_EQ(m.mostConstrainedID, P::cursor);
    EXPECT_EQ(m.attentionCount, 0);
    EXPECT_FALSE(m.attentionBadge);
}

TEST(MenuBarPanelModel, RefreshButtonWhileRefreshing) {
    UsageDashboardStore::State state;
    state.isRefreshing = true;
    auto m = MenuBarPanelModel::make({}, state, now, zh);
    EXPECT_FALSE(m.refreshButton.isEnabled);
    EXPECT_TRUE(m.refreshButton.isSpinning);
    EXPECT_EQ(m.refreshButton.accessibilityLabel, "刷新中");
}

}  // namespace
}  // namespace tallywick
