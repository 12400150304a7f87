/*
 * Tests the general settings model, which is rebuilt from preference objects after every change.
 * Static setters write through those objects, and a fresh make reads the new values back.
 * Preferences bundles refresh, visibility, order and telemetry settings over one shared in-memory
 * defaults store, so a write through one setter is visible to the next model. Cases cover the
 * auto-refresh options and summary, product rows and their order, the list-move rule, the privacy
 * switch and its stored consent, and the settings window tabs. All expected texts are Chinese
 * under the zh_CN context.
 */
#include <gtest/gtest.h>

#include "platform/InMemoryUserDefaults.h"
#include "presentation/TallywickGlass.h"
#include "providers/ProviderCatalog.h"
#include "ui/GeneralSettingsModel.h"
#include "ui/SettingsWindowModel.h"

namespace tallywick {
namespace {

using P = ProductID;
using I = AutoRefreshInterval;
using Palette = TallywickGlass::StatusPalette;

const FormatContext zh{"zh_CN", "Asia/Shanghai"};

// The preference objects over one in-memory database, as a fresh installation has them.
struct Preferences {
    // All four settings objects share this store. It is declared first because members initialise
    // in declaration order, and the members below take it.
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    AppRefreshSettings refresh{defaults};
    ProviderVisibilitySettings visibility{defaults};
    ProviderOrderSettings order{defaults};
    TelemetrySettings telemetry{defaults};

    // Builds from whatever the preferences hold now; with no last refresh, the last-refresh text
    // reads as never refreshed.
    GeneralSettingsModel model(std::optional<TimePoint> last = std::nullopt) {
        return GeneralSettingsModel::make(refresh, visibility, order, telemetry, last, zh);
    }
};

// Returns every selected title rather than the first one, so a test comparing against a
// one-element vector proves there is exactly one checkmark.
std::vector<std::string> checked(const GeneralSettingsModel& m) {
    std::vector<std::string> titles;
    for (const auto& option : m.autoRefresh.options) {
        if (option.isSelected) titles.push_back(option.title);
    }
    return titles;
}

TEST(GeneralSettingsModel, FreshInstallationSelectsFiveMinutes) {
    Preferences prefs;
    auto m = prefs.model();
    const auto& section = m.autoRefresh;
    EXPECT_EQ(section.header.title, "自动刷新");
    EXPECT_EQ(section.summary.systemImage, "arrow.clockwise.circle.fill");
    EXPECT_EQ(section.summary.caption, "每 5 分钟 刷新全部产品");
    EXPECT_EQ(section.summary.badge, (QuotaStatusBadge{"已开启", "checkmark.circle.fill", Palette::available}));
    EXPECT_EQ(section.summary.accessibilityLabel, "后台自动刷新，已开启，每 5 分钟 刷新全部产品");

    std::vector<std::string> titles;
    std::vector<double> separators;
    for (const auto& option : section.options) {
        titles.push_back(option.title);
        separators.push_back(option.separatorInsetBefore);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"1 分钟", "5 分钟", "10 分钟", "30 分钟", "关闭"}));
    // The first row and the off row have no separator inset; the rows between the intervals get
    // 14.
    EXPECT_EQ(separators, (std::vector<double>{0, 14, 14, 14, 0}));
    EXPECT_EQ(checked(m), std::vector<std::string>{"5 分钟"});
    // Only the five-minute option carries the default tag.
    EXPECT_EQ(section.options[1].tag, "默认");
    EXPECT_FALSE(section.options[2].tag);
    // The accessibility label appends the tag and the selected state, joined by Chinese commas; an
    // untagged, unselected option reads as its title alone.
    EXPECT_EQ(section.options[1].accessibilityLabel, "5 分钟，默认，已选中");
    EXPECT_EQ(section.options[2].accessibilityLabel, "10 分钟");
    EXPECT_EQ(section.lastRefreshText, "上次刷新 尚未刷新");
}

TEST(GeneralSettingsModel, ChoosingAnIntervalMovesTheCheckmark) {
    Preferences prefs;
    // The interval is written into the refresh settings, and the model built next reflects it.
    GeneralSettingsModel::selectInterval(prefs.refresh, I::tenMinutes);
    auto ten = prefs.model();
    EXPECT_EQ(checked(ten), std::vector<std::string>{"10 分钟"});
    EXPECT_EQ(ten.autoRefresh.summary.caption, "每 10 分钟 刷新全部产品");
    // Once the selection moves away, the five-minute option keeps its default tag but drops its
    // selected state.
    EXPECT_EQ(ten.autoRefresh.options[1].accessibilityLabel, "5 分钟，默认");

    GeneralSettingsModel::selectInterval(prefs.refresh, I::disabled);
    auto off = prefs.model();
    EXPECT_EQ(checked(off), std::vector<std::string>{"关闭"});
    EXPECT_TRUE(off.autoRefresh.options.back().isSelected);
    // Turning refresh off swaps the summary to a pause icon with secondary tints, and the caption
    // says data updates only on manual refresh.
    EXPECT_EQ(off.autoRefresh.summary.systemImage, "pause.circle");
    EXPECT_EQ(off.autoRefresh.summary.iconTint, Tint::secondary());
    EXPECT_EQ(off.autoRefresh.summary.caption, "仅在手动刷新时更新数据");
    EXPECT_EQ(off.autoRefresh.summary.badge, (QuotaStatusBadge{"已关闭", "minus.circle", Tint::secondary()}));
}

TEST(GeneralSettingsModel, ProductRowsFollowTheUsersOrderAndKeepDisabledOnes) {
    Preferences prefs;
    auto fresh = prefs.model();
    EXPECT_EQ(fresh.productDisplay.summary.caption, "当前 9 / 9 个产品参与监控");
    EXPECT_EQ(fresh.productDisplay.listHeight, 558);

    // Every product is disabled, yet all nine rows remain; disabled rows are dimmed to 0.55
    // opacity and use secondary tints.
    for (auto id : allCases<ProductID>()) GeneralSettingsModel::setProductEnabled(prefs.visibility, id, false);
    auto none = prefs.model();
    const auto& section = none.productDisplay;
    EXPECT_EQ(section.enabledCount, 0);
    EXPECT_EQ(section.summary.caption, "当前 0 / 9 个产品参与监控");
    // A zero count keeps the check icon but takes a secondary tint; once Kimi is enabled, the
    // badge tint becomes the available palette colour.
    EXPECT_EQ(section.summary.badge, (QuotaStatusBadge{"0 个", "checkmark.circle.fill", Tint::secondary()}));
    EXPECT_EQ(section.summary.accessibilityLabel, "已启用 0 个产品，共 9 个");
    ASSERT_EQ(section.rows.size(), 9u);
    for (const auto& row : section.rows) {
        EXPECT_FALSE(row.isEnabled);
        EXPECT_EQ(row.iconOpacity, 0.55);
        EXPECT_EQ(row.displayNameTint, Tint::secondary());
        EXPECT_EQ(row.icon.fallbackTint, Tint::secondary());
        EXPECT_EQ(row.accessibilityValue, "关闭");
    }

    GeneralSettingsModel::setProductEnabled(prefs.visibility, P::kimi, true);
    // Index 8 is the ninth and last product. Dropping it at 0 shifts every other row down by one,
    // so Kimi, found at row 5 after the move, sat at row 4 before it.
    GeneralSettingsModel::moveProducts(prefs.order, {8}, 0);  // the last product to the top
    auto moved = prefs.model();
    EXPECT_EQ(moved.productDisplay.rows[0].product, P::xiaomiMimo);
    const auto& kimi = moved.productDisplay.rows[5];
    EXPECT_EQ(kimi.product, P::kimi);
    EXPECT_TRUE(kimi.isEnabled);
    // An enabled row's fallback icon tint returns to the brand colour.
    EXPECT_EQ(kimi.icon.fallbackTint, Tint(TallywickGlass::brand));
    EXPECT_EQ(kimi.accessibilityLabel, "Kimi Token Plan，已启用");
    EXPECT_EQ(kimi.accessibilityHint, "拖拽可调整顺序");
    EXPECT_EQ(moved.productDisplay.summary.badge.tint, Tint(Palette::available));
}

TEST(GeneralSettingsModel, ListMoveRuleCountsPositionsBeforeTheMove) {
    const std::vector<P> order{P::claudeCode, P::codex, P::cursor, P::kimi};
    struct Case {
        std::vector<std::size_t> sources;
        std::size_t destination;
        std::vector<P> expected;
    };
    // The destination counts positions in the list before the move. For example, {0} to 2 removes
    // claudeCode and inserts it before cursor, which was at index 2. Several sources keep their
    // original relative order, so {3, 1} to 0 puts codex before kimi. Index 7 is dropped, the
    // repeated 1 counts once, and 99 clamps to the end. Empty sources, or a destination equal to
    // the source or one past it, leave the order unchanged.
    for (const auto& c : std::vector<Case>{
             {{0}, 2, {P::codex, P::claudeCode, P::cursor, P::kimi}},  // lands before the row at 2
             {{0}, 4, {P::codex, P::cursor, P::kimi, P::claudeCode}},
             {{3}, 0, {P::kimi, P::claudeCode, P::codex, P::cursor}},
             {{1}, 1, order},
             {{1}, 2, order},  // in front of itself
             {{0, 2}, 4, {P::codex, P::kimi, P::claudeCode, P::cursor}},
             {{3, 1}, 0, {P::codex, P::kimi, P::claudeCode, P::cursor}},
             {{7, 1, 1}, 99, {P::claudeCode, P::cursor, P::kimi, P::codex}},  // out of range: ignored, clamped
             {{}, 2, order},
         }) {
        EXPECT_EQ(movedProductOrder(order, c.sources, c.destination), c.expected);
    }
}

TEST(GeneralSettingsModel, PrivacySwitchWritesTheConsent) {
    Preferences prefs;
    // A fresh store has no consent, so the switch starts off.
    EXPECT_FALSE(prefs.model().privacy.isOn);  // off until turned on
    GeneralSettingsModel::setCollectionEnabled(prefs.telemetry, true);
    EXPECT_TRUE(prefs.model().privacy.isOn);
    // Reads the raw value under the telemetry key, proving that the setter persists the consent
    // and does not only change the model.
    EXPECT_EQ(prefs.defaults->boolean(TelemetrySettings::key), true);
    GeneralSettingsModel::setCollectionEnabled(prefs.telemetry, false);
    auto m = prefs.model();
    EXPECT_FALSE(m.privacy.isOn);
    EXPECT_EQ(m.privacy.switchTitle, "匿名使用统计与崩溃报告");
    EXPECT_EQ(m.privacy.header.caption, "匿名使用统计与崩溃报告用于改进应用，不包含任何凭据或个人数据。");
    EXPECT_EQ(prefs.defaults->boolean(TelemetrySettings::key), false);
}

TEST(SettingsWindowModel, FourTabsInOrder) {
    std::vector<std::string> titles;
    for (const auto& tab : SettingsWindowModel::tabs()) titles.push_back(tab.title + "/" + tab.systemImage);
    EXPECT_EQ(titles, (std::vector<std::string>{"通用/slider.horizontal.3", "凭据/key.fill",
                                                "数据来源/dot.radiowaves.up.forward", "关于/info.circle"}));
    // The last tab, About, does not scroll.
    EXPECT_FALSE(SettingsWindowModel::tabs().back().scrolls);
}

}  // namespace
}  // namespace tallywick
