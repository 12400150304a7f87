/*
 * Tests the usage-history chart, the pace shown in menu bar and product detail rows, and the
 * general settings sections. Each test builds its own in-memory history or defaults store and
 * records codex snapshots at chosen times against one fixed clock. It then builds view models from
 * that state and checks their fields. The codexWith helper stamps the first window's reset and the
 * last-updated time, which callers override when recording at earlier times.
 */
#include <gtest/gtest.h>

#include "platform/InMemoryUserDefaults.h"
#include "support/StoreTestDoubles.h"
#include "ui/GeneralSettingsModel.h"
#include "ui/MenuBarPanelModel.h"
#include "ui/ProductDetailModel.h"
#include "ui/UsageHistoryChartModel.h"

namespace tallywick {
namespace {

using namespace std::chrono;

// A fixed clock makes derived values deterministic, such as the chart start of now minus 7 days.
const TimePoint now = *parseInternetDateTime("2026-12-13T12:00:00Z");
// The zh_CN locale in UTC is why the expected labels and texts below are Chinese.
const FormatContext utc{"zh_CN", "UTC"};

UsageSnapshot codexWith(int remainingPercent, TimePoint reset) {
    auto s = test::makeSnapshot(ProductID::codex, remainingPercent);
    s.windows[0].resetDate = reset;
    s.lastUpdated = now;
    return s;
}

TEST(UsageHistoryChart, DrawsEachWindowsShareWithItsResets) {
    auto history = UsageHistory::inMemory();
    // Two 5-hour cycles: the first reset at 08:00, the current one ends at 13:00.
    for (int hour = 4; hour <= 12; ++hour) {
        auto time = now - hours(12 - hour);
        // Hours 4 to 7 (04:00 to 07:00) fall before now minus 4 h and get the 08:00 reset; hours 8
        // to 12 get the 13:00 one.
        auto reset = time < now - hours(4) ? now - hours(4) : now + hours(1);
        // The remaining share runs 100, 90, 80, 70 for hours 4 to 7 and is back to 100 at hour 8,
        // in step with the reset.
        auto snapshot = codexWith(100 - 10 * (hour % 4), reset);
        snapshot.lastUpdated = time;
        history->record({snapshot}, time);
    }
    // Eight days back is before the 7-day chart start, so this record must not add a tenth point.
    history->record({codexWith(50, now + hours(1))}, now - hours(24 * 8));  // older than the chart

    auto chart = UsageHistoryChartModel::make(codexWith(80, now + hours(1)), history.get(), now, utc);
    EXPECT_FALSE(chart.emptyText);
    EXPECT_EQ(chart.start, now - hours(24 * 7));
    ASSERT_EQ(chart.series.size(), 1U);
    const auto& series = chart.series[0];
    EXPECT_EQ(series.windowID, "codex:rolling5Hours");
    // The nine points are the hourly records from 04:00 to 12:00.
    ASSERT_EQ(series.points.size(), 9U);
    EXPECT_EQ(series.points.front().time, now - hours(8));
    EXPECT_DOUBLE_EQ(series.points.front().remainingRatio, 1.0);
    EXPECT_DOUBLE_EQ(series.points[1].remainingRatio, 0.9);
    EXPECT_EQ(series.resetPoints, std::vector<TimePoint>{now - hours(4)});
    ASSERT_FALSE(chart.timeTicks.empty());
    // The last tick is midnight of the current day, labeled as month and day.
    EXPECT_EQ(chart.timeTicks.back().time, *parseInternetDateTime("2026-12-13T00:00:00Z"));
    EXPECT_EQ(chart.timeTicks.back().label, "12月13日");

    // A fresh history with no records must produce the empty text.
    auto empty = UsageHistoryChartModel::make(codexWith(80, now + hours(1)), UsageHistory::inMemory().get(), now, utc);
    EXPECT_TRUE(empty.emptyText);
}

TEST(UsageHistoryViews, PanelAndDetailRowsCarryThePaceWithTheHistorysRate) {
    auto history = UsageHistory::inMemory();
    // Reset in 2.5 h: half the window gone. 80 % used, but only 5 points in the last hour.
    auto earlier = codexWith(25, now + minutes(150));
    earlier.lastUpdated = now - minutes(60);
    history->record({earlier}, now - minutes(60));
    auto current = codexWith(20, now + minutes(150));
    history->record({current}, now);

    UsageDashboardStore::State state;
    state.snapshotsByProductID[ProductID::codex] = current;
    auto panel = MenuBarPanelModel::make({current.product}, state, now, utc, history.get());
    ASSERT_EQ(panel.rows.size(), 1U);
    ASSERT_TRUE(panel.rows[0].pace);
    EXPECT_EQ(panel.rows[0].pace->stateText, "偏快");
    // At 5 points an hour the 20 % left outlast the reset: no forecast.
    EXPECT_FALSE(panel.rows[0].pace->forecastText);
    EXPECT_DOUBLE_EQ(panel.rows[0].pace->markFraction, 0.5);

    // The average since the start (32 points an hour) runs out in 37.5 minutes.
    auto withoutHistory = MenuBarPanelModel::make({current.product}, state, now, utc);
    ASSERT_TRUE(withoutHistory.rows[0].pace);
    // The 37.5 minutes shows as 38.
    EXPECT_EQ(withoutHistory.rows[0].pace->forecastText, "按当前速度约 38 分钟后用完");

    auto detail = ProductDetailModel::make(current, false, false, false, now, utc, false, history.get());
    ASSERT_EQ(detail.windows.rows.size(), 1U);
    // With the same history, the detail row must carry the same pace as the panel row.
    EXPECT_EQ(detail.windows.rows[0].pace, panel.rows[0].pace);
}

TEST(UsageHistoryViews, GeneralSettingsShowTheHistoryAndAlertPreferences) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    QuotaAlertSettings alerts(defaults);
    UsageHistorySettings history(defaults);
    // Fresh defaults give enabled alerts at 20 % and 5 %, which matches the first preset.
    auto section = GeneralSettingsModel::alertSection(alerts.isEnabled(), alerts.thresholds());
    EXPECT_TRUE(section.isOn);
    EXPECT_EQ(section.thresholdsText, "剩余 20%、5% 时提醒");
    EXPECT_TRUE(section.thresholdOptions[0].isSelected);

    GeneralSettingsModel::setAlertThresholds(alerts, {5, 15, 15});
    GeneralSettingsModel::setHistoryEnabled(history, false);
    // The duplicate 15 is dropped and the list is stored in descending order.
    EXPECT_EQ(alerts.thresholds(), (std::vector<int>{15, 5}));
    section = GeneralSettingsModel::alertSection(alerts.isEnabled(), alerts.thresholds());
    ASSERT_EQ(section.thresholdOptions.size(), 5U);  // the presets and the custom list
    // {15, 5} matches no preset, so the appended custom option is the selected one.
    EXPECT_TRUE(section.thresholdOptions.back().isSelected);
    EXPECT_FALSE(GeneralSettingsModel::historySection(history.isRecordingEnabled()).isOn);
    EXPECT_THROW(alerts.setThresholds({0}), TallywickError);
    EXPECT_THROW(alerts.setThresholds({}), TallywickError);

    // A value that a hand-edited file got wrong reads as the default.
    defaults->setStringList(QuotaAlertSettings::thresholdsKey, {"20", "abc"});
    EXPECT_EQ(alerts.thresholds(), QuotaAlertSettings::defaultThresholds());
    EXPECT_EQ(QuotaAlertSettings::parseThresholds("20, 5"), (std::vector<int>{20, 5}));
    // A full-width comma and a percent sign are accepted, and the result is sorted descending.
    EXPECT_EQ(QuotaAlertSettings::parseThresholds("5，20%"), (std::vector<int>{20, 5}));
    // Each input is rejected: empty, a trailing comma, 100, 0, letters, semicolons and negatives.
    // The failing input is streamed into the message.
    for (const char* bad : {"", "20,", "100", "0", "a", "20;5", "-5"}) {
        EXPECT_EQ(QuotaAlertSettings::parseThresholds(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace tallywick
