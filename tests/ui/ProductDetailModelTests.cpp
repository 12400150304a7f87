/*
 * Tests the product detail model, which turns one usage snapshot into a summary card, quota window
 * rows, an optional token detail card and a technical card. Helpers build windows and a Claude
 * Code snapshot with a fixed plan, status, authentication and a last update two minutes before
 * now. The make helper holds the flags fixed and varies only whether authorization can be offered.
 * Cases cover a tight product, windows without limits, the choice of a single tightest row, trust
 * notes for a missing source, when the authorize button appears, and the detail and technical
 * cards.
 */
#include <gtest/gtest.h>

#include "presentation/TallywickGlass.h"
#include "providers/ProviderCatalog.h"
#include "ui/ProductDetailModel.h"

namespace tallywick {
namespace {

using Style = ActionButton::Style;
using Palette = TallywickGlass::StatusPalette;

const FormatContext zh{"zh_CN", "Asia/Shanghai"};
const TimePoint now = *parseInternetDateTime("2026-12-13T10:00:00Z");

// The used value is derived only when both limit and remaining are known; for example, 100 and 8
// give 92. Otherwise, used keeps its default.
QuotaWindow window(QuotaWindowKind kind, std::string title, std::optional<std::int64_t> limit,
                   std::optional<std::int64_t> remaining, MetricUnit unit = MetricUnit::tokens,
                   std::optional<TimePoint> reset = std::nullopt) {
    QuotaWindow w;
    w.kind = kind;
    w.title = std::move(title);
    w.limit = limit;
    w.remaining = remaining;
    if (limit && remaining) w.used = *limit - *remaining;
    w.unit = unit;
    w.resetDate = reset;
    return w;
}

UsageSnapshot snapshot(std::vector<QuotaWindow> windows,
                       AuthState auth = AuthState::authenticated(AuthMethod::localCLI),
                       SnapshotSource source = SnapshotSource::statusLine) {
    UsageSnapshot s;
    s.product = ProviderCatalog::product(ProductID::claudeCode);
    s.planName = "Max";
    s.subscriptionStatus = SubscriptionStatus::active;
    s.authState = std::move(auth);
    s.windows = std::move(windows);
    // The last update sits two minutes earlier; the expected text comes from UsageFormatters
    // itself rather than a literal.
    s.lastUpdated = now - Seconds(120);
    s.source = source;
    return s;
}

ProductDetailModel make(const UsageSnapshot& s, bool canAuthorize = false) {
    // The other boolean flags stay false. The test that needs the trailing argument calls
    // ProductDetailModel::make directly.
    return ProductDetailModel::make(s, false, canAuthorize, false, now, zh);
}

TEST(ProductDetailModel, SummaryOfATightProduct) {
    // Eight percent left out of 100 makes the product constrained. A reset 3 h 0 min 59 s ahead
    // displays as 3 hours 0 minutes, so the seconds are dropped. The weekly window keeps 70% and
    // stays available.
    auto s = snapshot({window(QuotaWindowKind::rolling5Hours, "5 小时额度", 100, 8, MetricUnit::percent,
                              now + Seconds(3 * 3600 + 59)),
                       window(QuotaWindowKind::weekly, "周额度", 1000, 700)});
    auto m = make(s);
    const auto& card = m.summary;
    EXPECT_EQ(card.displayName, "Claude Code");
    EXPECT_EQ(card.subtitle, "Anthropic · Max · 生效中");
    EXPECT_EQ(card.authenticationBadge.text, "已通过本地 CLI");
    EXPECT_EQ(card.authenticationBadge.tint, Tint::secondary());
    EXPECT_EQ(card.quotaBadge, (QuotaStatusBadge{"紧张", "exclamationmark.triangle.fill", Palette::constrained}));
    EXPECT_EQ(card.readout.figure(), "8%");
    EXPECT_EQ(card.readout.accent, Tint(Palette::constrained));
    EXPECT_EQ(card.readout.size, 34);
    EXPECT_EQ(card.progressBar.state, QuotaState::constrained);
    EXPECT_EQ(card.progressBar.height, 8);
    EXPECT_EQ(card.surface.tint, Tint(Palette::constrained));
    EXPECT_EQ(card.icon.fallbackTint, Tint(Palette::constrained));
    // The key metrics are the tightest window, its reset time, and the last update.
    ASSERT_EQ(card.keyMetrics.size(), 3u);
    EXPECT_EQ(card.keyMetrics[0].title, "最紧张窗口");
    EXPECT_EQ(card.keyMetrics[0].value, "5 小时额度");
    EXPECT_EQ(card.keyMetrics[0].iconTint, Tint(Palette::constrained));
    EXPECT_EQ(card.keyMetrics[1].value, "3 小时 0 分钟后");
    EXPECT_EQ(card.keyMetrics[2].title, "最后更新");
    EXPECT_EQ(card.keyMetrics[2].value, UsageFormatters::lastUpdated(s.lastUpdated, zh));
    EXPECT_TRUE(card.trustNotes.empty());

    // Rows keep snapshot order. Only the tightest row gets the tag and the larger font, and the
    // last row shows no divider.
    ASSERT_EQ(m.windows.rows.size(), 2u);
    const auto& tight = m.windows.rows[0];
    EXPECT_EQ(tight.tag, "最紧张");
    EXPECT_EQ(tight.kindAndUnit, "5 小时 · %");
    EXPECT_EQ(tight.percentFont.style, TextStyle::title3);
    EXPECT_EQ(tight.percentTint, Tint(Palette::constrained));
    EXPECT_TRUE(tight.showsDivider);
    EXPECT_EQ(tight.accessibilityLabel, "5 小时额度，紧张");
    EXPECT_EQ(tight.accessibilityValue, "8%");
    EXPECT_EQ(tight.amounts[0], (InfoLine{"已用", "92%"}));
    EXPECT_EQ(tight.amounts[3], (InfoLine{"刷新", "3 小时 0 分钟后"}));
    const auto& weekly = m.windows.rows[1];
    EXPECT_FALSE(weekly.tag);
    EXPECT_EQ(weekly.percentFont.style, TextStyle::callout);
    EXPECT_EQ(weekly.percentTint, Tint::secondary());
    // A window that is not the tightest keeps a neutral secondary tint even when available.
    EXPECT_EQ(weekly.badge, (QuotaStatusBadge{"可用", "checkmark.circle.fill", Tint::secondary()}));
    EXPECT_EQ(weekly.amounts[1], (InfoLine{"剩余", "700 tokens"}));
    EXPECT_FALSE(weekly.showsDivider);
}

TEST(ProductDetailModel, WindowsWithoutLimitsReadUnknownButAreStillListed) {
    // Neither window has a limit, so nothing is tightest. The readout shows unknown, the bar is
    // dimmed to 0.45, the card surface is untinted, and both rows are still listed.
    auto m = make(snapshot({window(QuotaWindowKind::monthly, "月度", std::nullopt, std::nullopt),
                            window(QuotaWindowKind::custom, "积分", std::nullopt, 5, MetricUnit::credits)}));
    const auto& card = m.summary;
    EXPECT_EQ(card.readout.figure(), "未知");
    EXPECT_EQ(card.readout.accent, Tint::primary());
    EXPECT_EQ(card.progressBar.opacity(), 0.45);
    EXPECT_EQ(card.progressBar.state, QuotaState::unknown);
    EXPECT_EQ(card.quotaBadge, (QuotaStatusBadge{"未知", "questionmark.circle", Tint::secondary()}));
    EXPECT_EQ(card.keyMetrics[0].value, "暂无数据");
    EXPECT_EQ(card.keyMetrics[1].value, "暂无刷新时间");
    EXPECT_FALSE(card.surface.tint);
    ASSERT_EQ(m.windows.rows.size(), 2u);
    EXPECT_EQ(m.windows.rows[0].percentText, "未知");
    EXPECT_EQ(m.windows.rows[0].amounts[0], (InfoLine{"已用", "未知 tokens"}));
    // The credits unit renders remaining in its own unit word instead of tokens.
    EXPECT_EQ(m.windows.rows[1].amounts[1], (InfoLine{"剩余", "5 点额度"}));
    EXPECT_FALSE(m.windows.rows[0].tag);
    EXPECT_FALSE(m.windows.rows[1].tag);
}

TEST(ProductDetailModel, OnlyOneRowIsTheTightestEvenOnEqualRatiosOrIds) {
    auto a = window(QuotaWindowKind::weekly, "周额度", 100, 40);
    auto b = window(QuotaWindowKind::monthly, "月额度", 100, 40);
    // All three windows share the same ratio and two of them are identical, yet only the first row
    // is tagged.
    auto m = make(snapshot({a, b, a}));
    int tagged = 0;
    for (const auto& row : m.windows.rows) tagged += row.tag ? 1 : 0;
    EXPECT_EQ(tagged, 1);
    EXPECT_TRUE(m.windows.rows[0].isMostConstrained);
}

TEST(ProductDetailModel, TrustNotesAndEmptyWindows) {
    // An unavailable source with no windows yields one default trust note and the empty-windows
    // text.
    auto notAvailable = snapshot({}, AuthState::unavailable("x"), SnapshotSource::notAvailable);
    auto m = make(notAvailable);
    ASSERT_EQ(m.summary.trustNotes.size(), 1u);
    EXPECT_EQ(m.summary.trustNotes[0].text, "数据来源尚未接入，展示内容可能不完整");
    EXPECT_EQ(m.summary.trustNotes[0].systemImage, "info.circle");
    EXPECT_EQ(m.summary.trustNotes[0].tint, Tint::secondary());
    EXPECT_EQ(m.windows.emptyText, "暂无额度窗口数据");
    EXPECT_TRUE(m.windows.rows.empty());

    // Given notes replace the default note: two notes yield two entries, in the given order.
    notAvailable.notes = {"第一条", "第二条"};
    auto withNotes = make(notAvailable);
    ASSERT_EQ(withNotes.summary.trustNotes.size(), 2u);
    EXPECT_EQ(withNotes.summary.trustNotes[1].text, "第二条");
}

TEST(ProductDetailModel, AuthorizeButtonOnlyWhenItCouldHelp) {
    struct Case {
        AuthState auth;
        bool canAuthorize;
        std::vector<std::string> buttons;
    };
    // The authorize button appears only when canAuthorize is true and the state needs a key or
    // login, or has failed. Authenticated and unavailable states never get it. Refresh is always
    // present, prominent, and placed last.
    for (const auto& c : std::vector<Case>{
             {AuthState::needsAPIKey(), false, {"刷新/prominent"}},
             {AuthState::needsAPIKey(), true, {"获取授权信息/plain", "刷新/prominent"}},
             {AuthState::needsLogin(AuthMethod::systemSession), true, {"获取授权信息/plain", "刷新/prominent"}},
             {AuthState::failed("过期"), true, {"获取授权信息/plain", "刷新/prominent"}},
             {AuthState::authenticated(AuthMethod::apiKey), true, {"刷新/prominent"}},
             {AuthState::unavailable("没装"), true, {"刷新/prominent"}},
         }) {
        auto m = make(snapshot({}, c.auth), c.canAuthorize);
        std::vector<std::string> words;
        for (const auto& b : m.summary.actionBar.buttons) {
            words.push_back(b.button.label + (b.button.style == Style::prominentGlass ? "/prominent" : "/plain"));
        }
        // The state's display name labels the failing case.
        EXPECT_EQ(words, c.buttons) << c.auth.displayName();
    }
}

TEST(ProductDetailModel, DetailGroupsAndTechnicalCard) {
    auto s = snapshot({});
    auto bare = make(s);
    // Without detail groups the token detail card is absent, and the technical card starts
    // collapsed.
    EXPECT_FALSE(bare.details);
    EXPECT_FALSE(bare.technical.isExpanded);
    EXPECT_EQ(bare.technical.header.title, "技术信息");
    ASSERT_EQ(bare.technical.lines.size(), 3u);
    EXPECT_EQ(bare.technical.lines[0], (InfoLine{"数据来源", "Claude Code statusLine"}));
    EXPECT_EQ(bare.technical.lines[1], (InfoLine{"支持认证", "系统登录态、网页登录、本地 CLI"}));
    EXPECT_EQ(bare.technical.lines[2].title, "支持能力");
    // rfind with position 0 checks only the prefix, so more capabilities can follow.
    EXPECT_EQ(bare.technical.lines[2].value.rfind("5 小时额度、周额度、", 0), 0u);

    s.detailGroups = {{"上下文", {{"窗口", "200K"}}}, {"费用", {{"本次", "$0.12"}, {"累计", "$3.40"}}}};
    // The trailing true expands the technical card.
    auto m = ProductDetailModel::make(s, false, false, false, now, zh, true);
    ASSERT_TRUE(m.details);
    EXPECT_EQ(m.details->header.title, "Token 明细");
    EXPECT_EQ(m.details->header.caption, "按模型或会话拆分的用量");
    ASSERT_EQ(m.details->groups.size(), 2u);
    // A divider separates groups but does not follow the last one, the same rule as for window
    // rows.
    EXPECT_TRUE(m.details->groups[0].showsDivider);
    EXPECT_FALSE(m.details->groups[1].showsDivider);
    EXPECT_EQ(m.details->groups[1].items[1].value, "$3.40");
    EXPECT_TRUE(m.technical.isExpanded);
}

}  // namespace
}  // namespace tallywick
