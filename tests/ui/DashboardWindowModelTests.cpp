#include <gtest/gtest.h>

#include <future>

#include "model/ProviderError.h"
#include "platform/InMemoryUserDefaults.h"
#include "platform/SecretServiceCredentialStore.h"
#include "presentation/TallywickGlass.h"
#include "support/StoreTestDoubles.h"
#include "ui/DashboardWindowModel.h"

namespace tallywick {
namespace {

using P = ProductID;
using Action = ProductActionBar::Action;
using Style = ActionButton::Style;
using Palette = TallywickGlass::StatusPalette;
using test::makeSnapshot;

const FormatContext zh{"zh_CN", "Asia/Shanghai"};
const TimePoint now = *parseInternetDateTime("2026-12-13T10:00:00Z");

std::vector<ProductDescriptor> products(std::initializer_list<P> ids) {
    std::vector<ProductDescriptor> result;
    for (auto id : ids) result.push_back(ProviderCatalog::product(id));
    return result;
}

ProviderRefreshError errorFor(P id, std::string message) { return {ProviderCatalog::product(id), std::move(message)}; }

// The buttons of an action bar as "label/style/enabled" words, in display order.
std::vector<std::string> describe(const ProductActionBar& bar) {
    std::vector<std::string> words;
    for (const auto& b : bar.buttons) {
        words.push_back(b.button.label + (b.button.style == Style::prominentGlass ? "/prominent" : "/plain") +
                        (b.button.isEnabled ? "/enabled" : "/disabled"));
    }
    return words;
}

TEST(DashboardWindowModel, DetailPaneFollowsSelectionSnapshotAndVisibility) {
    struct Case {
        const char* name;
        std::optional<P> selected;
        bool hasSnapshot;
        bool listed;
        const char* expected;
    };
    for (const auto& c : std::vector<Case>{
             {"snapshot", P::codex, true, true, "detail"},
             {"no snapshot yet", P::codex, false, true, "pending"},
             {"hidden, no snapshot", P::grok, false, false, "placeholder"},
             {"nothing selected", std::nullopt, false, true, "placeholder"},
         }) {
        UsageDashboardStore::State state;
        state.selectedProductID = c.selected;
        if (c.hasSnapshot) state.snapshotsByProductID[*c.selected] = makeSnapshot(*c.selected);
        auto visible = c.listed ? products({P::codex, P::cursor}) : products({P::codex});
        auto m = DashboardWindowModel::make(visible, state, {}, now, zh);
        std::string kind = m.detail() ? "detail" : m.pending() ? "pending" : "placeholder";
        EXPECT_EQ(kind, c.expected) << c.name;
        if (m.placeholder()) {
            EXPECT_EQ(m.placeholder()->title, "选择一个产品");
            EXPECT_EQ(m.placeholder()->systemImage, "sidebar.left");
            EXPECT_EQ(m.placeholder()->description, "左侧列表会展示每个产品的套餐和额度窗口");
        }
    }
}

TEST(DashboardWindowModel, PendingCardSaysWhatIsHappening) {
    struct Case {
        const char* name;
        bool refreshing;
        bool authorizing;
        bool canAuthorize;
        bool failed;
        std::optional<std::string> badge;
        std::string description;
        std::vector<std::string> buttons;
        std::optional<std::string> spinner;
    };
    const std::string idle = "这个产品还没有可展示的快照。获取授权或刷新后，额度会显示在这里。";
    const std::string authorizing = "正在申请密钥环访问并读取本机登录态";
    for (const auto& c : std::vector<Case>{
             {"idle", false, false, false, false, std::nullopt, idle, {"刷新/prominent/enabled"}, std::nullopt},
             {"refreshing",
              true,
              false,
              false,
              false,
              "正在刷新",
              "正在刷新用量快照",
              {"刷新中/prominent/disabled"},
              "正在刷新"},
             {"authorizable",
              false,
              false,
              true,
              false,
              std::nullopt,
              idle,
              {"获取授权信息/prominent/enabled", "刷新/plain/enabled"},
              std::nullopt},
             {"failed",
              false,
              false,
              false,
              true,
              "刷新失败",
              "codex 请求失败：超时",
              {"刷新/prominent/enabled"},
              std::nullopt},
             // The error keeps the badge, the running request takes the description.
             {"authorizing after a failure",
              false,
              true,
              true,
              true,
              "刷新失败",
              authorizing,
              {"正在获取/prominent/disabled", "刷新/plain/disabled"},
              "正在获取授权信息"},
             {"authorizing",
              false,
              true,
              true,
              false,
              "正在获取授权",
              authorizing,
              {"正在获取/prominent/disabled", "刷新/plain/disabled"},
              "正在获取授权信息"},
         }) {
        UsageDashboardStore::State state;
        state.selectedProductID = P::codex;
        state.isRefreshing = c.refreshing;
        if (c.authorizing) state.authorizingProductIDs.insert(P::codex);
        // An error of another product must not show on this card.
        state.errors.push_back(errorFor(P::cursor, "别的产品"));
        if (c.failed) state.errors.push_back(errorFor(P::codex, "codex 请求失败：超时"));
        std::set<P> authorizable;
        if (c.canAuthorize) authorizable.insert(P::codex);

        auto m = DashboardWindowModel::make(products({P::codex, P::cursor}), state, authorizable, now, zh);
        ASSERT_TRUE(m.pending()) << c.name;
        const auto& card = *m.pending();
        EXPECT_EQ(card.badge ? std::optional(card.badge->text) : std::nullopt, c.badge) << c.name;
        EXPECT_EQ(card.description, c.description) << c.name;
        EXPECT_EQ(card.descriptionTint, c.failed ? Tint(Palette::depleted) : Tint::secondary()) << c.name;
        EXPECT_EQ(card.surface.tint.has_value(), c.failed) << c.name;
        EXPECT_EQ(card.icon.fallbackTint, c.failed ? Tint(Palette::depleted) : Tint::secondary()) << c.name;
        EXPECT_EQ(describe(card.actionBar), c.buttons) << c.name;
        EXPECT_EQ(card.actionBar.spinnerAccessibilityLabel, c.spinner) << c.name;
        std::string status = c.failed ? "刷新失败，codex 请求失败：超时" : c.description;
        EXPECT_EQ(card.accessibilityLabel, "Codex，" + status) << c.name;
    }
}

TEST(DashboardWindowModel, SidebarRowsShowPlanAndRemainingOnceRefreshed) {
    UsageDashboardStore::State state;
    state.snapshotsByProductID[P::codex] = makeSnapshot(P::codex, 60, "plus");
    state.snapshotsByProductID[P::kimi] = makeSnapshot(P::kimi, 8, "Andante");
    state.snapshotsByProductID[P::grok] = makeSnapshot(P::grok, std::nullopt, "SuperGrok");
    auto m = DashboardWindowModel::make(products({P::cursor, P::codex, P::kimi, P::grok}), state, {}, now, zh);
    ASSERT_EQ(m.rows.size(), 4u);

    const auto& waiting = m.rows[0];
    EXPECT_EQ(waiting.subtitle, "等待刷新");
    EXPECT_FALSE(waiting.figure);
    EXPECT_FALSE(waiting.state);

    const auto& fine = m.rows[1];
    EXPECT_EQ(fine.subtitle, "plus");
    ASSERT_TRUE(fine.figure);
    EXPECT_EQ(fine.figure->text, "60%");
    EXPECT_FALSE(fine.figure->stateIcon);
    EXPECT_EQ(fine.figure->tint, Tint::primary());
    EXPECT_EQ(fine.figure->accessibilityLabel, "剩余 60%");
    EXPECT_EQ(fine.icon.fallbackTint, Tint::secondary());

    const auto& tight = m.rows[2];
    EXPECT_TRUE(tight.needsAttention);
    EXPECT_EQ(tight.figure->stateIcon, "exclamationmark.triangle.fill");
    EXPECT_EQ(tight.figure->tint, Tint(Palette::constrained));
    EXPECT_EQ(tight.icon.fallbackTint, Tint(Palette::constrained));
    EXPECT_EQ(tight.figure->accessibilityLabel, "剩余 8%，紧张");

    // A snapshot without any window still shows its plan and an unknown figure.
    EXPECT_EQ(m.rows[3].figure->text, "未知");
    EXPECT_FALSE(m.rows[3].needsAttention);
}

TEST(DashboardWindowModel, ToolbarAndErrorFooterFollowTheRefresh) {
    UsageDashboardStore::State state;
    state.errors = {errorFor(P::claudeCode, "超时"), errorFor(P::kimi, "坏了")};
    auto idle = DashboardWindowModel::make(products({P::claudeCode, P::kimi}), state, {}, now, zh);
    EXPECT_TRUE(idle.refreshButton.isEnabled);
    EXPECT_FALSE(idle.refreshButton.icon.isLoading);
    EXPECT_EQ(idle.refreshButton.tooltip, "刷新全部");
    ASSERT_TRUE(idle.errorFooter);
    EXPECT_EQ(idle.errorFooter->headline, "有 2 个产品刷新失败");
    EXPECT_EQ(idle.errorFooter->detail, "Claude：超时");
    EXPECT_EQ(idle.errorFooter->retry.label, "重试");
    EXPECT_TRUE(idle.errorFooter->retry.isEnabled);

    state.isRefreshing = true;
    auto busy = DashboardWindowModel::make(products({P::claudeCode, P::kimi}), state, {}, now, zh);
    EXPECT_FALSE(busy.refreshButton.isEnabled);
    EXPECT_TRUE(busy.refreshButton.icon.isLoading);
    EXPECT_EQ(busy.refreshButton.tooltip, "刷新中");
    EXPECT_FALSE(busy.errorFooter->retry.isEnabled);

    state = {};
    EXPECT_FALSE(DashboardWindowModel::make(products({P::kimi}), state, {}, now, zh).errorFooter);
}

class DashboardWithStore : public testing::Test {
protected:
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();

    std::unique_ptr<UsageDashboardStore> makeStore(std::vector<ProviderPointer> providers) {
        UsageDashboardStore::Configuration c;
        c.providers = std::move(providers);
        c.clock = std::make_shared<FixedClock>(now);
        c.tokenPlanCredentialStore = std::make_shared<UserSuppliedTokenPlanCredentialStore>(
            std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.Dashboard"),
            std::make_shared<MapEnvironment>());
        c.refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
        c.providerVisibility = std::make_shared<ProviderVisibilitySettings>(defaults);
        c.providerOrder = std::make_shared<ProviderOrderSettings>(defaults);
        c.telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
        c.telemetry = std::make_shared<NoopTelemetryReporter>();
        c.startsAutoRefresh = false;
        return std::make_unique<UsageDashboardStore>(std::move(c));
    }
};

TEST_F(DashboardWithStore, RefreshingThePendingProductShowsOnItsCardThenItsDetail) {
    test::Gate gate;
    auto codex = std::make_shared<test::ScriptedProvider>(P::codex, [&] {
        gate.enter();
        return makeSnapshot(P::codex, 30);
    });
    auto cursor = std::make_shared<test::ScriptedProvider>(P::cursor, [] { return makeSnapshot(P::cursor); });
    auto store = makeStore({codex, cursor});
    DashboardWindowModel::select(*store, P::codex);
    ASSERT_TRUE(DashboardWindowModel::make(*store, zh).pending());

    auto refresh = std::async(std::launch::async, [&] { DashboardWindowModel::perform(*store, Action::refresh); });
    ASSERT_TRUE(gate.waitUntilEntered(1));
    auto during = DashboardWindowModel::make(*store, zh);
    ASSERT_TRUE(during.pending());
    EXPECT_EQ(during.pending()->badge->text, "正在刷新");
    EXPECT_EQ(during.pending()->description, "正在刷新用量快照");
    gate.open();
    refresh.get();

    auto after = DashboardWindowModel::make(*store, zh);
    ASSERT_TRUE(after.detail());
    EXPECT_EQ(after.detail()->product, P::codex);
    EXPECT_EQ(cursor->calls(), 0);  // the pane's refresh is for the selected product only
}

}  // namespace
}  // namespace tallywick
