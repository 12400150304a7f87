#include <gtest/gtest.h>

#include "model/QuotaPace.h"
#include "presentation/QuotaPacePresentation.h"

namespace tallywick {
namespace {

using namespace std::chrono;
using std::nullopt;
using std::optional;

// The fixed clock of every case: 2027-02-15T00:00:00Z (tests run with TZ=UTC).
const TimePoint now = *parseInternetDateTime("2027-02-15T00:00:00Z");

QuotaWindow window(QuotaWindowKind kind, std::int64_t used, optional<TimePoint> reset,
                   optional<std::int64_t> lengthMinutes = nullopt, std::int64_t limit = 100) {
    QuotaWindow w{kind, "w", limit, used, nullopt, MetricUnit::percent, reset};
    w.lengthMinutes = lengthMinutes;
    return w;
}

double secondsFromNow(TimePoint time) { return duration<double>(time - now).count(); }

struct PaceCase {
    const char* name;
    QuotaWindow window;
    optional<QuotaPaceState> state;  // none: no pace at all
    double elapsed = 0;
    optional<seconds> runsOutIn;  // from now
};

class QuotaPaceTable : public testing::TestWithParam<PaceCase> {};

TEST_P(QuotaPaceTable, ComparesUseWithAnEvenSpread) {
    const auto& c = GetParam();
    auto pace = QuotaPace::make(c.window, now);
    ASSERT_EQ(pace.has_value(), c.state.has_value()) << c.name;
    if (!pace) return;
    EXPECT_EQ(pace->state, *c.state) << c.name;
    EXPECT_NEAR(pace->elapsedRatio, c.elapsed, 1e-9) << c.name;
    EXPECT_NEAR(pace->expectedUsed, c.elapsed * static_cast<double>(*c.window.limit), 1e-6) << c.name;
    ASSERT_EQ(pace->runsOutAt.has_value(), c.runsOutIn.has_value()) << c.name;
    if (c.runsOutIn) {
        EXPECT_NEAR(secondsFromNow(*pace->runsOutAt), duration<double>(*c.runsOutIn).count(), 1) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotaPaceTable,
    testing::Values(
        // 5 hours, reset in 2.5 h: half the time gone, 50 used is on pace.
        PaceCase{"middle, on pace", window(QuotaWindowKind::rolling5Hours, 50, now + minutes(150)),
                 QuotaPaceState::onPace, 0.5, nullopt},
        PaceCase{"middle, behind", window(QuotaWindowKind::rolling5Hours, 20, now + minutes(150)),
                 QuotaPaceState::behind, 0.5, nullopt},
        // 80 used in 2.5 h is 32/h: the 20 left last 37.5 min, well before the reset.
        PaceCase{"middle, ahead", window(QuotaWindowKind::rolling5Hours, 80, now + minutes(150)), QuotaPaceState::ahead,
                 0.5, minutes(37) + seconds(30)},
        // Inside the tolerance either way of the expected use is still on pace.
        PaceCase{"just ahead, within tolerance", window(QuotaWindowKind::rolling5Hours, 54, now + minutes(150)),
                 QuotaPaceState::onPace, 0.5, nullopt},
        // Used up (and beyond): ahead, but there is nothing left to run out.
        PaceCase{"over-use", window(QuotaWindowKind::rolling5Hours, 130, now + minutes(150)), QuotaPaceState::ahead,
                 0.5, nullopt},
        // Less than 5 % of the time gone says nothing; so does a reset that has passed.
        PaceCase{"start", window(QuotaWindowKind::rolling5Hours, 30, now + minutes(290)), nullopt},
        PaceCase{"just after reset", window(QuotaWindowKind::rolling5Hours, 0, now + minutes(299)), nullopt},
        PaceCase{"reset passed", window(QuotaWindowKind::rolling5Hours, 10, now - minutes(1)), nullopt},
        PaceCase{"no reset", window(QuotaWindowKind::weekly, 10, nullopt), nullopt},
        PaceCase{"no length", window(QuotaWindowKind::billingCycle, 10, now + hours(24)), nullopt},
        PaceCase{"custom without length", window(QuotaWindowKind::custom, 10, now + hours(1)), nullopt},
        // A length the vendor states wins over the kind.
        PaceCase{"stated length", window(QuotaWindowKind::custom, 75, now + minutes(30), 60), QuotaPaceState::ahead,
                 0.5, minutes(10)},
        // Weekly: reset in 3.5 days.
        PaceCase{"weekly", window(QuotaWindowKind::weekly, 50, now + hours(84)), QuotaPaceState::onPace, 0.5, nullopt},
        // February 2027 has 28 days: reset 1 March, started 1 February, 14 days gone.
        PaceCase{"month of 28 days",
                 window(QuotaWindowKind::monthly, 50, *parseInternetDateTime("2027-03-01T00:00:00Z")),
                 QuotaPaceState::onPace, 0.5, nullopt},
        // Reset 16 March: started 16 February, which is tomorrow: no pace yet.
        PaceCase{"month not started",
                 window(QuotaWindowKind::monthly, 0, *parseInternetDateTime("2027-03-16T00:00:00Z")), nullopt},
        // January has 31 days: reset 1 March would be February; reset 17 February began
        // 17 January, 29 of 31 days ago.
        PaceCase{"month of 31 days",
                 window(QuotaWindowKind::monthly, 0, *parseInternetDateTime("2027-02-17T00:00:00Z")),
                 QuotaPaceState::behind, 29.0 / 31.0, nullopt}),
    [](const testing::TestParamInfo<PaceCase>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(QuotaPaceWindowStart, AMonthEndingOnThe31stStartsOnTheLastDayOfTheShorterMonth) {
    auto w = window(QuotaWindowKind::monthly, 0, *parseInternetDateTime("2027-03-31T08:30:00Z"));
    EXPECT_EQ(windowStart(w), parseInternetDateTime("2027-02-28T08:30:00Z"));
    w.resetDate = parseInternetDateTime("2028-03-31T08:30:00Z");  // leap year
    EXPECT_EQ(windowStart(w), parseInternetDateTime("2028-02-29T08:30:00Z"));
    w.resetDate = parseInternetDateTime("2027-01-15T00:00:00Z");  // across the year
    EXPECT_EQ(windowStart(w), parseInternetDateTime("2026-12-15T00:00:00Z"));
}

TEST(QuotaPaceRate, UsesTheRecentSlopeOfTheHistoryOverTheAverageSinceTheStart) {
    // 5-hour window, half gone, 80 used: the average says it runs out in 37.5 minutes.
    auto w = window(QuotaWindowKind::rolling5Hours, 80, now + minutes(150));
    // The last hour went from 30 % left to 20 % left: 10 points an hour, 2 hours for the rest.
    std::vector<QuotaPaceSample> samples{
        {now - minutes(120), 0.6}, {now - minutes(60), 0.3}, {now - minutes(30), 0.25}};
    auto pace = QuotaPace::make(w, now, samples);
    ASSERT_TRUE(pace && pace->runsOutAt);
    EXPECT_NEAR(secondsFromNow(*pace->runsOutAt), 7200, 1);

    // Use that has stopped lately: ahead of pace, but it no longer runs out before the reset.
    std::vector<QuotaPaceSample> idle{{now - minutes(50), 0.2}, {now - minutes(10), 0.2}};
    pace = QuotaPace::make(w, now, idle);
    ASSERT_TRUE(pace);
    EXPECT_EQ(pace->state, QuotaPaceState::ahead);
    EXPECT_FALSE(pace->runsOutAt);

    // One reading is not a slope, and readings from the previous cycle do not count.
    std::vector<QuotaPaceSample> stale{{now - minutes(400), 0.9}, {now - minutes(10), 0.2}};
    pace = QuotaPace::make(w, now, stale);
    ASSERT_TRUE(pace && pace->runsOutAt);
    EXPECT_NEAR(secondsFromNow(*pace->runsOutAt), 2250, 1);
}

TEST(QuotaPacePresentationTexts, ForecastAndTimeLeft) {
    auto w = window(QuotaWindowKind::rolling5Hours, 80, now + minutes(150));
    std::vector<QuotaPaceSample> samples{{now - minutes(60), 0.3}};  // with the current reading: 10 points/h
    samples.push_back({now - minutes(1), 0.2});
    auto p = QuotaPacePresentation::make(w, now, samples);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->stateText, "偏快");
    EXPECT_EQ(p->forecastText, "按当前速度约 2 小时后用完");
    EXPECT_DOUBLE_EQ(p->markFraction, 0.5);
    EXPECT_EQ(p->text, "偏快 · 按当前速度约 2 小时后用完");

    struct Case {
        double seconds;
        const char* text;
    };
    for (auto c : {Case{30, "不到 1 分钟"}, Case{60, "1 分钟"}, Case{2400, "40 分钟"}, Case{2429, "40 分钟"},
                   Case{2430, "41 分钟"}, Case{7800, "2 小时 10 分"}, Case{3600 * 3, "3 小时"},
                   Case{86400 + 3600 * 4, "1 天 4 小时"}}) {
        EXPECT_EQ(QuotaPacePresentation::timeLeftText(c.seconds), c.text) << c.seconds;
    }
    EXPECT_EQ(QuotaPacePresentation::clockText(now + minutes(15 * 60 + 20), now, {"zh_CN", "UTC"}), "15:20");
    EXPECT_EQ(QuotaPacePresentation::clockText(now + hours(30), now, {"zh_CN", "UTC"}), "2月16日 06:00");
}

}  // namespace
}  // namespace tallywick
