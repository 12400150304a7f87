/*
 * Tests for the values QuotaWindow and UsageSnapshot derive from a window's limit, used and
 * reported remaining amounts. A parameterised suite feeds each WindowCase through one window and
 * checks the resolved remaining amount, the remaining ratio and the state that follows from them.
 * The other tests build small snapshots with the window helper. They check window ids, which
 * window counts as most constrained, and which reset date is primary.
 */
#include <gtest/gtest.h>

#include <limits>

#include "model/UsageSnapshot.h"

namespace tallywick {
namespace {

using std::nullopt;
using std::optional;

// Inputs (limit, used, reported remaining) come first, then the expected resolved remaining, ratio
// and state; nullopt means the value is absent.
struct WindowCase {
    optional<std::int64_t> limit, used, remaining;
    optional<std::int64_t> resolved;
    optional<double> ratio;
    QuotaState state;
};

class QuotaWindowDerivedValues : public testing::TestWithParam<WindowCase> {};

TEST_P(QuotaWindowDerivedValues, FollowTheRemainingRules) {
    const auto& c = GetParam();
    // Kind, title and unit play no part in these derived values, so every case uses the same ones.
    QuotaWindow w{QuotaWindowKind::weekly, "w", c.limit, c.used, c.remaining, MetricUnit::tokens, nullopt};
    EXPECT_EQ(w.resolvedRemaining(), c.resolved);
    // ASSERT rather than EXPECT, so the dereference below only runs when both sides hold a ratio.
    ASSERT_EQ(w.remainingRatio().has_value(), c.ratio.has_value());
    if (c.ratio) {
        EXPECT_DOUBLE_EQ(*w.remainingRatio(), *c.ratio);
    }
    EXPECT_EQ(w.state(), c.state);
}

// maxInt is the largest 64-bit value, used to push the subtraction past its range.
constexpr auto maxInt = std::numeric_limits<std::int64_t>::max();

// Worked example, first case: 1000 − 950 leaves 50, and 50 / 1000 is 0.05, which is constrained. A
// reported remaining beats limit − used. A negative difference clamps to 0 (100 − 130 → 0,
// depleted). A ratio above 1 clamps to 1.0 (150 / 100). A missing, zero or negative limit leaves
// no ratio and the state unknown, though a reported remaining still resolves. In the last case, 1
// − min would overflow, so it saturates at maxInt.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotaWindowDerivedValues,
    testing::Values(WindowCase{1000, 950, nullopt, 50, 0.05, QuotaState::constrained},
                    WindowCase{1000, 100, 10, 10, 0.01, QuotaState::constrained},   // reported remaining wins
                    WindowCase{100, nullopt, 10, 10, 0.1, QuotaState::low},         // 0.1 is low
                    WindowCase{100, nullopt, 25, 25, 0.25, QuotaState::available},  // 0.25 is available
                    WindowCase{100, 130, nullopt, 0, 0.0, QuotaState::depleted},
                    WindowCase{100, nullopt, 150, 150, 1.0, QuotaState::available},
                    WindowCase{0, 10, 5, 5, nullopt, QuotaState::unknown},
                    WindowCase{-5, 1, 5, 5, nullopt, QuotaState::unknown},
                    WindowCase{nullopt, 10, 7, 7, nullopt, QuotaState::unknown},
                    WindowCase{100, nullopt, nullopt, nullopt, nullopt, QuotaState::unknown},
                    // Extreme numbers from a source saturate instead of overflowing.
                    WindowCase{maxInt, -10, nullopt, maxInt, 1.0, QuotaState::available},
                    WindowCase{1, std::numeric_limits<std::int64_t>::min(), nullopt, maxInt, 1.0,
                               QuotaState::available}));

// Builds a window that reports no remaining amount, so its remaining comes from limit − used.
QuotaWindow window(QuotaWindowKind kind, std::string title, std::int64_t limit, std::int64_t used,
                   optional<TimePoint> reset = nullopt) {
    return QuotaWindow{kind, std::move(title), limit, used, nullopt, MetricUnit::tokens, reset};
}

// A window's identity is its kind and key, never its title: the same in every language.
TEST(QuotaWindow, IdentityIsTheKindAndTheKeyNotTheTitle) {
    auto weekly = window(QuotaWindowKind::weekly, "本周全部模型", 1, 0);
    // Without a key the id is the kind's name alone; with one it is kind:key.
    EXPECT_EQ(weekly.id(), "weekly");
    weekly.key = "fable";
    EXPECT_EQ(weekly.id(), "weekly:fable");

    UsageSnapshot snapshot;
    snapshot.product.id = ProductID::claudeCode;
    snapshot.windows = {window(QuotaWindowKind::weekly, "Weekly", 1, 0), weekly,
                        window(QuotaWindowKind::rolling5Hours, "5 小时", 1, 0)};
    // windowId puts the snapshot's product id in front of the window's own id.
    EXPECT_EQ(snapshot.windowId(snapshot.windows[0]), "claude-code:weekly");
    EXPECT_EQ(snapshot.windowId(snapshot.windows[1]), "claude-code:weekly:fable");
    EXPECT_EQ(snapshot.windowId(snapshot.windows[2]), "claude-code:rolling5Hours");
    // Two windows of one kind without keys are told apart by their titles' source text.
    snapshot.windows[1].key.clear();
    // With the key gone, the expected id below comes from this text lower-cased with its spaces
    // turned into hyphens.
    snapshot.windows[1].title = Message::verbatim("Gemini 3 Pro");
    EXPECT_EQ(snapshot.windowId(snapshot.windows[1]), "claude-code:weekly:gemini-3-pro");
}

TEST(UsageSnapshot, MostConstrainedWindowPrefersTheEarlierOnTies) {
    UsageSnapshot s;
    // Ratios: the first window has no limit and so no ratio. a is 40 / 100 = 0.4, b is 4 / 10 =
    // 0.4, and c is 80 / 100 = 0.8. a and b tie at the lowest, and a comes first in the list.
    s.windows = {QuotaWindow{QuotaWindowKind::custom, "none", nullopt, 5, 5, MetricUnit::tokens, nullopt},
                 window(QuotaWindowKind::weekly, "a", 100, 60), window(QuotaWindowKind::monthly, "b", 10, 6),
                 window(QuotaWindowKind::rolling5Hours, "c", 100, 20)};
    ASSERT_TRUE(s.mostConstrainedWindow());
    EXPECT_EQ(s.mostConstrainedWindow()->title, "a");
    // The summary ratio is the ratio of the window chosen above.
    EXPECT_DOUBLE_EQ(*s.summaryRemainingRatio(), 0.4);
}

TEST(UsageSnapshot, WindowsWithoutRatioAreNeverChosen) {
    UsageSnapshot s;
    // An empty snapshot has no window to choose.
    EXPECT_FALSE(s.mostConstrainedWindow());
    // One window has no limit and the other a zero limit, so neither has a ratio to compare.
    s.windows = {QuotaWindow{QuotaWindowKind::custom, "x", nullopt, 5, 5, MetricUnit::tokens, nullopt},
                 QuotaWindow{QuotaWindowKind::custom, "y", 0, 5, 5, MetricUnit::tokens, nullopt}};
    EXPECT_FALSE(s.mostConstrainedWindow());
    EXPECT_FALSE(s.summaryRemainingRatio());
}

TEST(UsageSnapshot, PrimaryResetDateLooksOnlyAtFiveHourWindows) {
    TimePoint t0{};
    UsageSnapshot s;
    // This weekly reset is earlier than any five-hour reset added below, yet it is still ignored.
    s.windows = {window(QuotaWindowKind::weekly, "w", 1, 0, t0 + Seconds(10))};
    EXPECT_FALSE(s.primaryResetDate());
    s.windows.push_back(window(QuotaWindowKind::rolling5Hours, "a", 1, 0, t0 + Seconds(300)));
    s.windows.push_back(window(QuotaWindowKind::rolling5Hours, "b", 1, 0, t0 + Seconds(200)));
    // A five-hour window without a reset is skipped, and the earliest of the rest, 200 seconds,
    // wins over 300.
    s.windows.push_back(window(QuotaWindowKind::rolling5Hours, "c", 1, 0));
    EXPECT_EQ(s.primaryResetDate(), t0 + Seconds(200));
}

}  // namespace
}  // namespace tallywick
