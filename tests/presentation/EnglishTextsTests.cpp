/*
 * Switches the message catalogue to English and checks the English wording of reset times,
 * durations, counts, dates, menu-bar lines, badges and pace forecasts. Times are built from
 * referenceNow and rendered in New York time. One test also moves the ICU default locale to
 * Chinese to show that English number notation does not follow it.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "SnapshotBuilders.h"
#include "model/Translation.h"
#include "presentation/CredentialStatusStyle.h"
#include "presentation/MenuBarProductPresentation.h"
#include "presentation/MenuBarProductRow.h"
#include "presentation/QuotaPacePresentation.h"
#include "presentation/QuotaStatePresentation.h"
#include "presentation/RemainingQuotaReadout.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {
namespace {

using K = QuotaWindowKind;
using testing::makeSnapshot;
using testing::makeWindow;
using testing::referenceNow;

// The suite runs in Chinese; these cases switch the texts to English and back.
class EnglishTexts : public ::testing::Test {
protected:
    // SetUp runs before every test, so each case starts in English whatever ran before it.
    void SetUp() override { MessageCatalog::use(Language::english); }
    // Restores the language read from the environment rather than a saved value, so the Chinese
    // suites that follow see their usual texts.
    void TearDown() override { MessageCatalog::use(MessageCatalog::languageFromEnvironment()); }
};

// Only the time zone matters to the expectations below; it pins every clock and date text to New
// York time.
const FormatContext newYork{"", "America/New_York"};

TEST_F(EnglishTexts, DurationsAndResetTimes) {
    struct Case {
        Seconds ahead;
        const char* dashboard;
        const char* menuBar;
        const char* timeLeft;
    };
    // Worked rows: 3620 s keeps a zero minute part on the dashboard ("in 1h 0m") but drops it in
    // the menu bar and the time-left text. 28 h stays in hours for both reset texts but becomes
    // "1d 4h" as time left, and 48 h switches the menu bar to days. 30 s rounds up to "in 1m" for
    // the reset texts but reads "less than a minute" as time left.
    const Case cases[] = {
        {Seconds(30), "in 1m", "in 1m", "less than a minute"},
        {Seconds(40 * 60), "in 40m", "in 40m", "40m"},
        {Seconds(3600 + 20), "in 1h 0m", "in 1h", "1h"},
        {Seconds(2 * 3600 + 5 * 60), "in 2h 5m", "in 2h 5m", "2h 5m"},
        {Seconds(28 * 3600), "in 28h 0m", "in 28h", "1d 4h"},
        {Seconds(48 * 3600), "in 48h 0m", "in 2 days", "2d"},
    };
    for (const auto& c : cases) {
        const TimePoint date = referenceNow + c.ahead;
        EXPECT_EQ(UsageFormatters::resetDate(date, referenceNow), c.dashboard) << c.ahead.count();
        EXPECT_EQ(UsageFormatters::menuBarResetDate(date, referenceNow), c.menuBar) << c.ahead.count();
        // timeLeftText takes seconds as a double, hence the cast from the chrono count.
        EXPECT_EQ(QuotaPacePresentation::timeLeftText(static_cast<double>(c.ahead.count())), c.timeLeft)
            << c.ahead.count();
    }
    // A missing reset date and one equal to now each get a fixed phrase instead of a duration.
    EXPECT_EQ(UsageFormatters::resetDate(std::nullopt, referenceNow), "No reset time");
    EXPECT_EQ(UsageFormatters::resetDate(referenceNow, referenceNow), "Waiting for reset");
    // The widest span TimePoint allows still comes out as a plain day count.
    EXPECT_EQ(UsageFormatters::menuBarResetDate(TimePoint::max(), TimePoint::min()), "in 106751 days");
}

TEST_F(EnglishTexts, TokenCountsUseEnglishNotationWhateverTheUsersLocale) {
    // A Chinese desktop with the program set to English: no 万 or 亿 in English texts.
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("zh_CN"), status);
    // Stops the test if the locale cannot be set, since the checks below would then prove nothing
    // about a Chinese default.
    ASSERT_TRUE(U_SUCCESS(status));
    struct Case {
        std::optional<std::int64_t> value;
        MetricUnit unit;
        const char* text;
    };
    // 12000 becomes "12K" and 1.5e9 becomes "1.5B". 999 stays unabbreviated, and a missing value
    // reads "unknown" followed by the unit.
    const Case cases[] = {
        {12000, MetricUnit::tokens, "12K tokens"},
        {31000000, MetricUnit::tokens, "31M tokens"},
        {1500000000, MetricUnit::tokens, "1.5B tokens"},
        {999, MetricUnit::requests, "999 requests"},
        {2500, MetricUnit::computeUnits, "2.5K compute units"},
        {std::nullopt, MetricUnit::tokens, "unknown tokens"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsageFormatters::count(c.value, c.unit, newYork), c.text) << c.text;
    }
    // The long form puts a narrow no-break space (U+202F) before AM, while the menu-bar form uses
    // a short 24-hour clock; referenceNow falls at 1:05 in New York.
    EXPECT_EQ(UsageFormatters::lastUpdated(referenceNow, newYork), "Feb 3, 2026, 1:05\u202FAM");
    EXPECT_EQ(UsageFormatters::menuBarLastUpdated(referenceNow, newYork), "Feb 3, 01:05");
    // clockText shows only the time for a target one hour ahead, and adds the date when the target
    // is a day ahead.
    EXPECT_EQ(QuotaPacePresentation::clockText(referenceNow + Seconds(3600), referenceNow, newYork), "02:05");
    EXPECT_EQ(QuotaPacePresentation::clockText(referenceNow + Seconds(86400), referenceNow, newYork), "Feb 4, 01:05");
    // Puts the saved locale back so later tests run under the original default.
    icu::Locale::setDefault(previous, status);
}

TEST_F(EnglishTexts, RemainingIsSaidInWords) {
    // 12000 of 100000 tokens remain, which is 12%, and the window resets in 3h12m.
    auto fiveHours = makeWindow(K::rolling5Hours, "5h", 100000, 12000, MetricUnit::tokens,
                                referenceNow + Seconds(3 * 3600 + 12 * 60));
    auto weekly = makeWindow(K::weekly, "This week", 100, 64, MetricUnit::percent, referenceNow + Seconds(5 * 86400));
    auto snapshot = makeSnapshot({weekly, fiveHours});
    const FormatContext american{"en_US", "America/New_York"};

    // The 5-hour window leads because it is the most constrained. It is followed by its amount
    // left and reset time, and then the weekly window as the secondary.
    EXPECT_EQ(MenuBarProductPresentation::subline(snapshot, referenceNow, american),
              "5-hour · 12K tokens left · resets in 3h 12m · Weekly 64% left");
    // 12% is reported with the state "Low", the same band the row tests give to 20%.
    EXPECT_EQ(MenuBarProductPresentation::accessibilityLabel(snapshot, referenceNow, american),
              "Claude Code, Max, 5-hour 12% left, status: Low, 12K tokens left, resets in 3h 12m, Weekly 64% left");
    auto row = MenuBarProductRow::make(snapshot, referenceNow, true, american);
    EXPECT_EQ(row.accessibilityHint, "Opens the main window with the details of Claude Code");

    EXPECT_EQ(QuotaStatePresentation::of(QuotaState::constrained).badge().text, "Tight");
    EXPECT_EQ(RemainingQuotaReadout::caption(), "left");
    EXPECT_EQ(QuotaProgressBar::accessibilityLabel(), "Quota left");
    EXPECT_EQ(UsageFormatters::percent(std::nullopt), "Unknown");
    EXPECT_EQ(UsageFormatters::lastUpdated(std::nullopt, american), "Not refreshed yet");
    const auto& product = snapshot.product;
    // These are the three credential badges seen in English: error, no snapshot yet, and an
    // authenticated snapshot.
    EXPECT_EQ(CredentialStatusStyle::resolve(product, std::nullopt, true).text, "Error");
    EXPECT_EQ(CredentialStatusStyle::resolve(product, std::nullopt, false).text, "Not refreshed");
    EXPECT_EQ(CredentialStatusStyle::resolve(product, snapshot, false).text, "Connected");
}

TEST_F(EnglishTexts, PaceForecast) {
    QuotaWindow window{
        K::rolling5Hours, "w", 100, 80, std::nullopt, MetricUnit::percent, referenceNow + std::chrono::minutes(150)};
    // The samples fall by 0.1 in 59 minutes. At that rate the latest 0.2 lasts about 118 minutes,
    // which is less than the 150 minutes to reset, so the forecast reads "about 2h" and the pace
    // reads fast.
    const std::vector<QuotaPaceSample> samples{{referenceNow - std::chrono::minutes(60), 0.3},
                                               {referenceNow - std::chrono::minutes(1), 0.2}};
    auto pace = QuotaPacePresentation::make(window, referenceNow, samples);
    ASSERT_TRUE(pace);
    EXPECT_EQ(pace->text, "Running fast · runs out in about 2h at this pace");
    EXPECT_EQ(pace->accessibilityLabel, "Usage pace: Running fast, runs out in about 2h at this pace");
    window.used = 10;  // well behind: no forecast
    // Without samples, make still returns a pace, but its label carries only the state text and no
    // forecast clause.
    auto steady = QuotaPacePresentation::make(window, referenceNow);
    ASSERT_TRUE(steady);
    EXPECT_EQ(steady->accessibilityLabel, "Usage pace: " + steady->stateText);
}

}  // namespace
}  // namespace tallywick
