/*
 * Checks the parser that turns usage report text into quota windows and totals, and the provider
 * built on it. A section heading followed by a percentage becomes a window, and a "Resets" line
 * becomes the next matching instant after a given time. Totals and per-model lines become counts,
 * durations and costs. The parser takes the current time as an argument and the provider takes a
 * fixed clock, so every reset date is computed from a known instant.
 */
#include <gtest/gtest.h>

#include "DrawnSnapshot.h"
#include "model/AppClock.h"
#include "presentation/FormatContext.h"
#include "providers/claude_code/ClaudeCodeUsageParser.h"
#include "providers/claude_code/ClaudeCodeUsageProvider.h"

namespace tallywick {
namespace {

using Scope = ClaudeCodeQuotaScope;
using test::drawn;
using test::DrawnGroup;
using test::DrawnWindow;

// Every literal passed here is valid, so the result is dereferenced without a check.
TimePoint at(const char* text) { return *parseInternetDateTime(text); }

class UsageParser : public testing::Test {
protected:
    // Reset times without a zone of their own are read in the zone pinned here.
    ScopedFormatContext context{{"en_US", "UTC"}};
    ClaudeCodeUsageParser parser;
};

TEST_F(UsageParser, SessionResetIsTheNextWallClockTimeInTheNamedZone) {
    const std::string text = "Current session\n  ████▌  12% used\nResets 3pm (America/Los_Angeles)\n";
    // 00:00 in Los Angeles: today at 15:00.
    auto morning = parser.parse(text, at("2026-03-01T08:00:00Z"));
    // 08:00Z is 00:00 at UTC−8 there, so 3pm that day is 23:00Z. In the later call, 23:30Z is
    // 15:30, past 3pm, and the next day's 3pm falls after the switch to UTC−7, giving 22:00Z. The
    // bar glyphs before the percentage are ignored.
    EXPECT_EQ(morning.quotaWindows,
              (std::vector<ClaudeCodeQuotaUsage>{{Scope::currentSession, 12, at("2026-03-01T23:00:00Z")}}));
    // 15:30 in Los Angeles: tomorrow at 15:00, across the change to summer time.
    EXPECT_EQ(parser.parse(text, at("2026-03-07T23:30:00Z")).quotaWindows.at(0).resetDate, at("2026-03-08T22:00:00Z"));
}

// Berlin in October is UTC+2 and Shanghai is UTC+8, hence 08:00Z and 13:30Z. A dated reset equal
// to now is kept, but a time-only one equal to now moves to the next day; 12am is midnight and
// 12pm is noon, and month names match in any case. A space before pm, an unknown zone or month, a
// missing day, trailing text or an overflowing hour gives no date.
TEST_F(UsageParser, ResetDates) {
    const TimePoint now = at("2026-11-15T08:00:00Z");
    struct Case {
        const char* line;
        std::optional<TimePoint> reset;
    } cases[] = {
        {"Resets Oct 20 at 10am (Europe/Berlin)", at("2027-10-20T08:00:00Z")},  // passed this year
        {"Resets December 1 at 9:30pm (Asia/Shanghai)", at("2026-12-01T13:30:00Z")},
        {"Resets nov 15 at 8am", at("2026-11-15T08:00:00Z")},  // exactly now is not before now
        {"Resets 12am", at("2026-11-16T00:00:00Z")},
        {"Resets 12pm", at("2026-11-15T12:00:00Z")},
        {"Resets 8am", at("2026-11-16T08:00:00Z")},  // exactly now: tomorrow
        {"Resets 10:30am (Asia/Tokyo)", at("2026-11-16T01:30:00Z")},
        {"Resets 15:45", at("2026-11-15T15:45:00Z")},
        {"Resets 3 pm", std::nullopt},
        {"Resets am", std::nullopt},
        {"Resets 3pm (Mars/Olympus_Mons)", std::nullopt},
        {"Resets Foo 20 at 10am", std::nullopt},
        {"Resets Oct at 10am", std::nullopt},
        {"Resets Oct 20 at 10am at noon", std::nullopt},
        {"Resets 99999999999999999999pm", std::nullopt},
    };
    // resetDate is static, so no parser instance is involved.
    for (const auto& c : cases) {
        EXPECT_EQ(ClaudeCodeUsageParser::resetDate(c.line, now), c.reset) << c.line;
    }
}

TEST_F(UsageParser, SectionsWithoutResetLinesAndOutOfRangePercentages) {
    // Sections keep their text order. 140% is clamped to 100 and a CRLF line end is accepted.
    // Sections without a Resets line get no date, and a section without a percentage gives no
    // window.
    auto report = parser.parse(
        "Current week (all models)\n45% used\nCurrent week (Sonnet only)\n140%\r\nCurrent session\nResets 3pm\n",
        at("2026-03-01T08:00:00Z"));
    EXPECT_EQ(report.quotaWindows,
              (std::vector<ClaudeCodeQuotaUsage>{{Scope::currentWeekAllModels, 45, std::nullopt},
                                                 {Scope::currentWeekSonnetOnly, 100, std::nullopt}}));
}

TEST_F(UsageParser, TextWithoutAnyQuotaPercentageFails) {
    // None of these texts has a percentage inside a section, and the empty text is among them.
    for (const std::string text : {"Total cost: $1.00\nTotal duration (API): 5s\n", "Current session\nResets 3pm\n", "",
                                   // A percentage outside any section belongs to none.
                                   "Context: 50% full\nCurrent session\nResets 3pm (UTC)\n"}) {
        try {
            parser.parse(text, at("2026-03-01T08:00:00Z"));
            ADD_FAILURE() << text;
        } catch (const ClaudeCodeUsageParserError& error) {
            EXPECT_EQ(error.kind(), ClaudeCodeUsageParserError::Case::noQuotaWindowsFound);
        }
    }
}

TEST_F(UsageParser, TotalsAndModelLines) {
    // 1h 2m 3s is 3723 s, but 45.5s is not accepted, so the wall duration stays empty. 1.25k is
    // 1250 and 2M is 2000000. In the second model line, "lots" gives 0, 1e3 gives 1000, the
    // overflowing 1e400 gives 0, and no price gives no cost. The third and fourth model lines are
    // expected to yield nothing.
    auto report = parser.parse(R"(
        Total cost:            $0.4213
        Total duration (API):  1h 2m 3s
        Total duration (wall): 45.5s
        Total code changes:    1,234 lines added, 56 lines removed
        Usage by model:
            claude-sonnet-4-5:  1.25k input, 2M output, 0 cache read, 300 cache write ($1.23)
               claude-haiku-3:  12 input, lots output, 1e3 cache read, 1e400 cache write
                     gpt-4o:  1k input, 2k output, 0 cache read, 0 cache write ($9.99)
            claude-short: 1k input, 2k output
        Current session
        3%
    )",
                               at("2026-03-01T08:00:00Z"));
    EXPECT_EQ(report.totalCostUSD, 0.4213);
    EXPECT_EQ(report.apiDurationSeconds, 3723.0);
    EXPECT_EQ(report.wallDurationSeconds, std::nullopt);
    EXPECT_EQ(report.codeChangesAdded, 1234);
    EXPECT_EQ(report.codeChangesRemoved, 56);
    EXPECT_EQ(report.modelUsages,
              (std::vector<ClaudeCodeModelUsage>{{"claude-sonnet-4-5", 1250, 2000000, 0, 300, 1.23},
                                                 {"claude-haiku-3", 12, 0, 1000, 0, std::nullopt}}));
    EXPECT_EQ(report.quotaWindows.size(), 1u);
}

TEST_F(UsageParser, DurationsAndCountsOutsideTheirRangeAreUnreadable) {
    // An hour count past the integer range is dropped and the seconds are kept, and
    // 9223372036854775807h also overflows once turned into seconds. The third expectation holds
    // one large piece plus 1, not two. Negative values and unknown units give no duration.
    EXPECT_EQ(ClaudeCodeUsageParser::duration("Total duration (API): 99999999999999999999h 5s"), 5.0);
    EXPECT_EQ(ClaudeCodeUsageParser::duration("Total duration (API): 9223372036854775807h 2s"), 2.0);
    EXPECT_EQ(ClaudeCodeUsageParser::duration("Total duration (API): 9223372036854775800s 9223372036854775800s 1s"),
              9223372036854775801.0);
    EXPECT_EQ(ClaudeCodeUsageParser::duration("Total duration (API): -5s"), std::nullopt);
    EXPECT_EQ(ClaudeCodeUsageParser::duration("Total duration (API): 12ms"), std::nullopt);
    // Token pieces round halves away from zero (0.5 to 1, 2.5 to 3), keep a sign and a k suffix,
    // and are read up to the first space. Overflow, nan, inf and empty text give 0.
    for (auto [piece, count] : {std::pair{"1.25k input", 1250},
                                {"0.5", 1},
                                {"2.5", 3},
                                {"-2.5k", -2500},
                                {"0", 0},
                                {"9999999999999999999999m", 0},
                                {"nan", 0},
                                {"inf", 0},
                                {"", 0},
                                {"12 345", 12}}) {
        EXPECT_EQ(ClaudeCodeUsageParser::tokenCount(piece), count) << piece;
    }
}

TEST_F(UsageParser, ReportRoundTripsThroughJSON) {
    ClaudeCodeUsageReport report{
        1.5,
        3723,
        std::nullopt,
        10,
        2,
        {{"claude-x", 1, 2, 3, 4, 0.25}},
        {{Scope::currentWeekSonnetOnly, 40, at("2026-03-02T00:00:00Z")}, {Scope::currentSession, 1, std::nullopt}}};
    // Absent optionals are left out of the JSON and a scope is written by name; an unknown name
    // fails decoding with TallywickError.
    auto json = toJson(report);
    EXPECT_EQ(json["quotaWindows"][0]["scope"], "currentWeekSonnetOnly");
    EXPECT_EQ(json["modelUsages"][0]["cacheWriteTokens"], 4);
    EXPECT_FALSE(json.contains("wallDurationSeconds"));
    EXPECT_EQ(claudeCodeUsageReportFromJson(json), report);
    json["quotaWindows"][0]["scope"] = "nextWeek";
    EXPECT_THROW(claudeCodeUsageReportFromJson(json), TallywickError);
}

TEST_F(UsageParser, ProviderMapsTheReport) {
    const TimePoint now = at("2026-03-01T08:00:00Z");
    // The session window gets 3pm UTC on the fixed clock's day, so 08:00Z gives 15:00Z. The
    // all-models window's key is empty and the other weekly key is "sonnet", and 0% leaves 100
    // remaining. Costs show two decimals here and 15.5k tokens show as 16K. Totals absent from the
    // text read as the unknown marker.
    ClaudeCodeUsageProvider provider(
        std::make_shared<StaticClaudeCodeUsageTextSource>(
            "Current session\n12%\nResets 3pm\nCurrent week (all models)\n50%\nCurrent week (Sonnet only)\n0%\n"
            "Total cost: $2\nTotal code changes: 12345 lines added\n"
            "claude-opus-4: 15.5k input, 1200 output, 45k cache read, 300 cache write ($0.5)\n"),
        std::make_shared<FixedClock>(now));
    auto s = provider.fetchUsage();
    ASSERT_EQ(s.windows.size(), 3u);
    EXPECT_EQ(drawn(s.windows[0]), (DrawnWindow{QuotaWindowKind::rolling5Hours, "当前会话", 100, 12, 88,
                                                MetricUnit::percent, at("2026-03-01T15:00:00Z"), ""}));
    EXPECT_EQ(s.windows[1].kind, QuotaWindowKind::weekly);
    EXPECT_EQ(textOf(s.windows[1].title), "本周全部模型");
    EXPECT_EQ(s.windows[1].key, "");
    EXPECT_EQ(textOf(s.windows[2].title), "本周 Sonnet");
    EXPECT_EQ(s.windows[2].key, "sonnet");
    EXPECT_EQ(s.windows[2].remaining, 100);
    EXPECT_EQ(textOf(s.planName), "Claude Code CLI");
    EXPECT_EQ(s.source, SnapshotSource::localCLI);
    EXPECT_EQ(s.authState, AuthState::authenticated(AuthMethod::localCLI));
    EXPECT_EQ(s.lastUpdated, now);
    EXPECT_EQ(s.notes.size(), 1u);
    ASSERT_EQ(s.detailGroups.size(), 2u);
    EXPECT_EQ(drawn(s.detailGroups[0]), (DrawnGroup{"Session",
                                                    {{"Total cost", "$2.00"},
                                                     {"Duration API", "未知"},
                                                     {"Duration wall", "未知"},
                                                     {"Lines added", "12,345"},
                                                     {"Lines removed", "未知"}}}));
    EXPECT_EQ(drawn(s.detailGroups[1]),
              (DrawnGroup{"Usage by model",
                          {{"claude-opus-4", "16K in, 1.2K out, 45K cache read, 300 cache write, $0.50"}}}));

    // Text without any window makes fetchUsage throw the parser's own error.
    ClaudeCodeUsageProvider empty(std::make_shared<StaticClaudeCodeUsageTextSource>("nothing"),
                                  std::make_shared<FixedClock>(now));
    EXPECT_THROW(empty.fetchUsage(), ClaudeCodeUsageParserError);
}

}  // namespace
}  // namespace tallywick
