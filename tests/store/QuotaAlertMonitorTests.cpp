/*
 * Tests when quota alerts fire and how they are delivered. QuotaAlertMonitor::decide is driven
 * step by step over one QuotaAlertRecord, which carries what has already been alerted, so each
 * case depends on the steps before it. The monitor test points two monitors at one usage-history
 * file. It shows that an alert marked by one monitor is not delivered again by the other, and it
 * checks the wording, the critical flag and the enabled switch from QuotaAlertSettings.
 */
#include <gtest/gtest.h>

#include "platform/InMemoryUserDefaults.h"
#include "store/QuotaAlertMonitor.h"
#include "support/StoreTestDoubles.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using namespace std::chrono;
using Kind = QuotaAlertKind;
using Decision = QuotaAlertMonitor::Decision;

// Fixed reset instant shared by the windows unless a step moves it; the 15:20 in the UTC bodies
// below comes from it.
const TimePoint firstReset = *parseInternetDateTime("2026-12-13T15:20:00Z");

// Builds a five-hour window with limit 100, so used is 100 minus remainingPercent and the
// remaining share equals remainingPercent.
QuotaWindow windowWith(int remainingPercent, std::optional<TimePoint> reset = firstReset) {
    return {QuotaWindowKind::rolling5Hours,
            "5 小时额度",
            100,
            100 - remainingPercent,
            std::nullopt,
            MetricUnit::percent,
            reset};
}

TEST(QuotaAlertRule, EachAlertOnceAPerCycleAndRestoredAfterTheReset) {
    struct Step {
        int remaining;
        TimePoint reset;
        std::optional<Decision> due;
    };
    const auto secondReset = firstReset + hours(5);
    // With thresholds {20, 5}, crossing 20 fires once, and staying below it or coming back to
    // exactly 20 in the same cycle does not re-arm it. Then 5 fires, 0 fires depleted once, and a
    // later reset date with a full window fires restored.
    const std::vector<Step> steps{
        {50, firstReset, std::nullopt},
        {19, firstReset, Decision{Kind::threshold, 20}},
        {15, firstReset, std::nullopt},
        {20, firstReset + seconds(30), std::nullopt},  // a recomputed reset date is the same cycle
        {4, firstReset, Decision{Kind::threshold, 5}},
        {0, firstReset, Decision{Kind::depleted}},
        {0, firstReset, std::nullopt},
        {100, secondReset, Decision{Kind::restored}},
        {90, secondReset, std::nullopt},
        {3, secondReset, Decision{Kind::threshold, 5}},  // 20 and 5 at once: one alert, the lower
        {1, secondReset, std::nullopt},
        {60, secondReset + hours(5), std::nullopt},  // a new cycle that was never used up
        {10, secondReset + hours(5), Decision{Kind::threshold, 20}},
    };
    // A single record is carried through every step, so the order of the steps matters.
    QuotaAlertRecord record;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto due = QuotaAlertMonitor::decide(record, windowWith(steps[i].remaining, steps[i].reset), {20, 5});
        EXPECT_EQ(due, steps[i].due) << "step " << i;
    }
}

TEST(QuotaAlertRule, WithoutResetDatesAnAlertIsArmedAgainOnceTheShareRecovers) {
    QuotaAlertRecord record;
    EXPECT_EQ(QuotaAlertMonitor::decide(record, windowWith(10, std::nullopt), {20, 5}),
              (Decision{Kind::threshold, 20}));
    // Without reset dates, a rise to 12% does not re-arm the 20 threshold; depletion followed by
    // recovery to 80% fires restored and re-arms it, so 15% fires the 20 threshold again.
    EXPECT_EQ(QuotaAlertMonitor::decide(record, windowWith(12, std::nullopt), {20, 5}), std::nullopt);
    EXPECT_EQ(QuotaAlertMonitor::decide(record, windowWith(0, std::nullopt), {20, 5}), Decision{Kind::depleted});
    EXPECT_EQ(QuotaAlertMonitor::decide(record, windowWith(80, std::nullopt), {20, 5}), Decision{Kind::restored});
    EXPECT_EQ(QuotaAlertMonitor::decide(record, windowWith(15, std::nullopt), {20, 5}),
              (Decision{Kind::threshold, 20}));
    // A window without a ratio never alerts.
    QuotaWindow unknown{QuotaWindowKind::weekly, "w", std::nullopt, 5, std::nullopt, MetricUnit::tokens, std::nullopt};
    EXPECT_EQ(QuotaAlertMonitor::decide(record, unknown, {20, 5}), std::nullopt);
}

// Delivery that records every notification and reports success, so the test can read what each
// monitor sent.
class RecordingDelivery : public NotificationDelivering {
public:
    bool deliver(const DesktopNotification& notification) override {
        delivered.push_back(notification);
        return true;
    }
    std::vector<DesktopNotification> delivered;
};

// Snapshot for codex whose first window resets at firstReset.
UsageSnapshot codexAt(int remainingPercent) {
    auto s = test::makeSnapshot(ProductID::codex, remainingPercent);
    s.windows[0].resetDate = firstReset;
    return s;
}

TEST(QuotaAlertMonitor, TwoProgramsSharingTheHistoryDeliverEachAlertOnce) {
    test::TempDirectory dir;
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    auto settings = std::make_shared<QuotaAlertSettings>(defaults);
    // 80 minutes before the reset, so the reset time named in the alert body is still ahead.
    auto now = firstReset - minutes(80);
    FormatContext utc{"zh_CN", "UTC"};

    auto tray = std::make_shared<UsageHistory>(dir / "history.sqlite3");
    // Two UsageHistory connections to one file act as two processes; marks made through one are
    // visible to the other.
    auto terminal = std::make_shared<UsageHistory>(dir / "history.sqlite3");
    // An hour ago 12.5 % was left: at that rate the 5 % left last 40 minutes.
    auto earlier = codexAt(13);
    earlier.windows[0].used = std::nullopt;
    // 125 remaining of a 1000 limit is the 12.5 % from the comment above.
    earlier.windows[0].remaining = 125;
    earlier.windows[0].limit = 1000;
    earlier.lastUpdated = now - minutes(60);
    tray->record({earlier}, now - minutes(60));
    auto current = earlier;
    // Now 50 of 1000 remain: 75 units went in 60 minutes, and at that rate 50 units last 40
    // minutes, the figure in the body.
    current.windows[0].remaining = 50;
    current.lastUpdated = now;
    tray->record({current}, now);

    QuotaAlertMonitor trayAlerts(tray, settings), terminalAlerts(terminal, settings);
    auto trayDelivery = std::make_shared<RecordingDelivery>();
    auto terminalDelivery = std::make_shared<RecordingDelivery>();
    EXPECT_TRUE(trayAlerts.evaluate({current}, now, utc).empty());  // no delivery yet: nothing is marked
    trayAlerts.setDelivery(trayDelivery);
    terminalAlerts.setDelivery(terminalDelivery);

    // The tray monitor delivers and marks the alert; the terminal monitor reads the same history,
    // finds the mark and sends nothing.
    ASSERT_EQ(trayAlerts.evaluate({current}, now, utc).size(), 1U);
    EXPECT_TRUE(terminalAlerts.evaluate({current}, now, utc).empty());
    ASSERT_EQ(trayDelivery->delivered.size(), 1U);
    EXPECT_TRUE(terminalDelivery->delivered.empty());
    const auto& n = trayDelivery->delivered[0];
    EXPECT_EQ(n.summary, "Codex 额度即将用完");
    EXPECT_EQ(n.body, "Codex 5 小时额度仅剩 5%，约 40 分钟后用完；15:20 重置");
    EXPECT_FALSE(n.isCritical);

    auto usedUp = current;
    usedUp.windows[0].remaining = 0;
    // Depletion is a new alert, so the monitor that stayed silent before delivers this one, marked
    // critical.
    auto alerts = terminalAlerts.evaluate({usedUp}, now, utc);
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts[0].notification.body, "Codex 5 小时额度已用完；15:20 重置");
    EXPECT_TRUE(alerts[0].notification.isCritical);

    // Alerts switched off: nothing is evaluated or delivered.
    settings->setEnabled(false);
    auto reset = usedUp;
    // A full window with a new reset date is the restored case; with alerts off nothing comes
    // back, and once they are on again the same reading yields it.
    reset.windows[0].remaining = 1000;
    reset.windows[0].resetDate = firstReset + hours(5);
    EXPECT_TRUE(trayAlerts.evaluate({reset}, firstReset + minutes(1), utc).empty());
    settings->setEnabled(true);
    alerts = trayAlerts.evaluate({reset}, firstReset + minutes(1), utc);
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts[0].notification.summary, "Codex 额度已恢复");
    EXPECT_EQ(alerts[0].notification.body, "Codex 5 小时额度已重置，现在剩余 100%，可以继续使用");
}

}  // namespace
}  // namespace tallywick
