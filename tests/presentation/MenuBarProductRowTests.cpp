/*
 * Tests MenuBarProductRow::make, which turns one snapshot into a menu-bar row. The row holds the
 * needle text, icon and colour, a progress bar, the provider icon tint, an optional auth marker, a
 * subline, an accessibility hint and a background. Needle, bar and subline follow the snapshot's
 * most constrained window. The boolean argument affects only the background shown when the row is
 * not hovered.
 */
#include <gtest/gtest.h>

#include "SnapshotBuilders.h"
#include "presentation/MenuBarProductRow.h"
#include "presentation/TallywickGlass.h"

namespace tallywick {
namespace {

using K = QuotaWindowKind;
using Palette = TallywickGlass::StatusPalette;
using testing::makeSnapshot;
using testing::makeWindow;
using testing::referenceNow;

const FormatContext chinese{"zh_CN", "Asia/Shanghai"};

// With no ratio known, the needle reads unknown and stays in the primary text colour. The bar is
// dimmed to 0.45 opacity with zero fill, and no subline is shown.
TEST(MenuBarProductRow, WithoutAnyKnownRatio) {
    auto snapshot = makeSnapshot({makeWindow(K::weekly, "w", std::nullopt, 5)});
    auto row = MenuBarProductRow::make(snapshot, referenceNow, false, chinese);
    EXPECT_EQ(row.needleText, "未知");
    EXPECT_EQ(row.needleIcon, std::nullopt);
    EXPECT_EQ(row.needleColor, TallywickGlass::textPrimary);
    EXPECT_FALSE(row.showsSubline());
    EXPECT_EQ(row.progressBar, (QuotaProgressBar{std::nullopt, QuotaState::unknown, 6}));
    EXPECT_EQ(row.progressBar.opacity(), 0.45);
    EXPECT_EQ(row.progressBar.fillFraction(), 0);
    EXPECT_EQ(row.icon.fallbackTint, Tint::secondary());
    EXPECT_EQ(row.authMarker, std::nullopt);
    EXPECT_EQ(row.accessibilityHint, "打开主窗口查看 Claude Code 详情");
}

TEST(MenuBarProductRow, NeedleAndIconFollowTheMostConstrainedWindow) {
    struct Case {
        std::int64_t remaining;
        const char* needle;
        std::optional<std::string> icon;
        Color color;
        Tint iconTint;
    };
    // The thresholds run as follows: 64% stays neutral with no needle icon, 20% is low, 5%
    // constrained and 0% depleted. Each non-neutral state tints the needle and the provider icon
    // with the same palette colour.
    const Case cases[] = {
        {64, "64%", std::nullopt, TallywickGlass::textPrimary, Tint::secondary()},
        {20, "20%", "exclamationmark.circle.fill", Palette::low, Palette::low},
        {5, "5%", "exclamationmark.triangle.fill", Palette::constrained, Palette::constrained},
        {0, "0%", "exclamationmark.octagon.fill", Palette::depleted, Palette::depleted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle);
        // The weekly window is at 90% and the monthly window at the case value. Monthly is always
        // the lower, so it drives the needle, bar and subline, with weekly shown as the secondary.
        auto snapshot =
            makeSnapshot({makeWindow(K::weekly, "w", 100, 90), makeWindow(K::monthly, "m", 100, c.remaining)});
        auto row = MenuBarProductRow::make(snapshot, referenceNow, false, chinese);
        EXPECT_EQ(row.needleText, c.needle);
        EXPECT_EQ(row.needleIcon, c.icon);
        EXPECT_EQ(row.needleColor, c.color);
        EXPECT_EQ(row.icon.fallbackTint, c.iconTint);
        EXPECT_EQ(row.icon.size, 20);
        // The ratio is remaining over limit, for example 20 / 100 = 0.2.
        EXPECT_EQ(row.progressBar.ratio, c.remaining / 100.0);
        EXPECT_EQ(row.progressBar.state, snapshot.windows[1].state());
        EXPECT_EQ(row.subline, "月 · 剩 " + std::to_string(c.remaining) + " tokens · 周 90%");
    }
}

// Only needsLogin, failed and needsAPIKey produce a marker, each with the icon, text and depleted
// tint of its auth badge. Authenticated and unavailable produce none.
TEST(MenuBarProductRow, AuthMarkerOnlyWhenTheUserMustAct) {
    const std::pair<AuthState, std::optional<MenuBarProductRow::AuthMarker>> cases[] = {
        {AuthState::authenticated(AuthMethod::localCLI), std::nullopt},
        {AuthState::unavailable("离线"), std::nullopt},
        {AuthState::needsLogin(AuthMethod::webOAuth),
         MenuBarProductRow::AuthMarker{"person.crop.circle.badge.exclamationmark", "需要网页登录", Palette::depleted}},
        {AuthState::failed("401"),
         MenuBarProductRow::AuthMarker{"person.crop.circle.badge.exclamationmark", "认证失败", Palette::depleted}},
        {AuthState::needsAPIKey(), MenuBarProductRow::AuthMarker{"key.fill", "需要 API Key", Palette::depleted}},
    };
    for (const auto& [auth, marker] : cases) {
        auto row = MenuBarProductRow::make(makeSnapshot({}, auth), referenceNow, false, chinese);
        EXPECT_EQ(row.authMarker, marker) << auth.displayName();
    }
}

TEST(MenuBarProductRow, Background) {
    auto calm =
        MenuBarProductRow::make(makeSnapshot({makeWindow(K::weekly, "w", 100, 80)}), referenceNow, true, chinese);
    auto tight =
        MenuBarProductRow::make(makeSnapshot({makeWindow(K::weekly, "w", 100, 5)}), referenceNow, true, chinese);
    auto unknown = MenuBarProductRow::make(makeSnapshot({}), referenceNow, true, chinese);
    auto other =
        MenuBarProductRow::make(makeSnapshot({makeWindow(K::weekly, "w", 100, 5)}), referenceNow, false, chinese);

    // Hovering always gives the selection overlay at 1.35 opacity, whatever the state or flag.
    const Color hover = TallywickGlass::selectionOverlay.withOpacity(1.35);
    for (const auto* row : {&calm, &tight, &unknown, &other}) EXPECT_EQ(row->background(true), hover);
    // When not hovered, a flagged row is tinted: a constrained state at 0.08, while calm or
    // unknown rows get the brand colour at 0.06. An unflagged row has no background.
    EXPECT_EQ(tight.background(false), Palette::constrained.withOpacity(0.08));
    EXPECT_EQ(calm.background(false), TallywickGlass::brand.withOpacity(0.06));
    EXPECT_EQ(unknown.background(false), TallywickGlass::brand.withOpacity(0.06));
    EXPECT_EQ(other.background(false), std::nullopt);
}

}  // namespace
}  // namespace tallywick
