/*
 * Tests the helpers that build a product's menu-bar line: short window labels, the amount-left
 * phrase, the choice of a secondary window, and the combined subline and accessibility label.
 * Snapshots come from the shared builders and are formatted under a Chinese and an American
 * context. The American context shows that only number notation follows the locale, while the
 * words stay in the catalogue's language.
 */
#include <gtest/gtest.h>

#include "SnapshotBuilders.h"
#include "presentation/MenuBarProductPresentation.h"

namespace tallywick {
namespace {

using K = QuotaWindowKind;
using testing::makeSnapshot;
using testing::makeWindow;
using testing::referenceNow;

const FormatContext chinese{"zh_CN", "Asia/Shanghai"};
// Used to show that the locale changes numeric notation ("12K" against "1.2万") but not the
// surrounding words.
const FormatContext american{"en_US", "America/New_York"};

// shortLabel maps the standard window kinds to fixed short names and leaves custom titles as they
// are.
TEST(MenuBarProductPresentation, ShortLabel) {
    auto fiveHours = makeWindow(K::rolling5Hours, "5 小时窗口", 100, 50);
    auto weeklyAll = makeWindow(K::weekly, "本周全部模型", 100, 50);
    auto weeklyOpus = makeWindow(K::weekly, "本周 Opus", 100, 50);
    auto monthly = makeWindow(K::monthly, "本月", 100, 50);
    auto cycle = makeWindow(K::billingCycle, "本期", 100, 50);
    auto custom = makeWindow(K::custom, "搜索次数", 100, 50);

    auto single = makeSnapshot({fiveHours, weeklyAll, monthly, cycle, custom});
    EXPECT_EQ(MenuBarProductPresentation::shortLabel(fiveHours, single), "5 小时");
    EXPECT_EQ(MenuBarProductPresentation::shortLabel(weeklyAll, single), "周");
    EXPECT_EQ(MenuBarProductPresentation::shortLabel(monthly, single), "月");
    EXPECT_EQ(MenuBarProductPresentation::shortLabel(cycle, single), "账期");
    EXPECT_EQ(MenuBarProductPresentation::shortLabel(custom, single), "搜索次数");
    // A custom window keeps its title whether or not other windows are present.
    EXPECT_EQ(MenuBarProductPresentation::shortLabel(custom, makeSnapshot({custom})), "搜索次数");

    // With two weekly windows, each weekly window falls back to its full title so the two stay
    // distinguishable.
    auto twoWeekly = makeSnapshot({fiveHours, weeklyAll, weeklyOpus});
    EXPECT_EQ(MenuBarProductPresentation::shortLabel(weeklyAll, twoWeekly), "本周全部模型");
    EXPECT_EQ(MenuBarProductPresentation::shortLabel(weeklyOpus, twoWeekly), "本周 Opus");
    // Only the duplicated kind falls back; the 5-hour window keeps its short name.
    EXPECT_EQ(MenuBarProductPresentation::shortLabel(fiveHours, twoWeekly), "5 小时");
}

TEST(MenuBarProductPresentation, FaceAmount) {
    struct Case {
        QuotaWindow window;
        std::optional<std::string> chinese;
        std::optional<std::string> american;
    };
    // A 1000-request limit with the remaining amount unknown, then used forced past the limit.
    QuotaWindow used = makeWindow(K::monthly, "m", 1000, std::nullopt, MetricUnit::requests);
    used.used = 1300;  // over the limit: nothing left, not a negative amount
    // Only countable units get an amount: tokens, requests, messages and compute units. Credits,
    // percent and an unknown remaining amount give nullopt. Compute units stay plain at 2500 under
    // the Chinese locale but shorten to 2.5K under the American one, while 640 requests read the
    // same in both.
    const Case cases[] = {
        {makeWindow(K::rolling5Hours, "t", 100000, 12000), "剩 1.2万 tokens", "剩 12K tokens"},
        {makeWindow(K::weekly, "r", std::nullopt, 640, MetricUnit::requests), "剩 640 次请求", "剩 640 次请求"},
        {makeWindow(K::weekly, "m", 10, 3, MetricUnit::messages), "剩 3 条消息", "剩 3 条消息"},
        {makeWindow(K::weekly, "c", 5000, 2500, MetricUnit::computeUnits), "剩 2500 计算单元", "剩 2.5K 计算单元"},
        {used, "剩 0 次请求", "剩 0 次请求"},
        {makeWindow(K::monthly, "credits", 1000, 500, MetricUnit::credits), std::nullopt, std::nullopt},
        {makeWindow(K::monthly, "percent", 100, 40, MetricUnit::percent), std::nullopt, std::nullopt},
        {makeWindow(K::monthly, "unknown", 1000, std::nullopt), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The window title is streamed so a failing row can be identified.
        EXPECT_EQ(MenuBarProductPresentation::faceAmount(c.window, chinese), c.chinese) << c.window.title;
        EXPECT_EQ(MenuBarProductPresentation::faceAmount(c.window, american), c.american) << c.window.title;
    }
}

// secondaryWindow picks the window with the least ratio left among those that have a ratio,
// skipping the excluded one. Here a is at 10%, while b and c tie at 40%.
TEST(MenuBarProductPresentation, SecondaryWindow) {
    auto a = makeWindow(K::rolling5Hours, "a", 100, 10);
    auto b = makeWindow(K::weekly, "b", 100, 40);
    auto c = makeWindow(K::monthly, "c", 100, 40);
    auto noRatio = makeWindow(K::custom, "n", std::nullopt, 1);
    auto snapshot = makeSnapshot({noRatio, a, b, c});

    // With nothing excluded, a wins on ratio; noRatio is skipped even though it comes first.
    EXPECT_EQ(MenuBarProductPresentation::secondaryWindow(snapshot, std::nullopt), a);
    EXPECT_EQ(MenuBarProductPresentation::secondaryWindow(snapshot, a), b);  // tie: the earlier one
    // Exclusion is by identity, so every window sharing the excluded id is left out.
    auto aTwin = makeWindow(K::rolling5Hours, "a", 100, 20);
    EXPECT_EQ(MenuBarProductPresentation::secondaryWindow(makeSnapshot({a, aTwin, b}), a), b);
    // After a is excluded, only noRatio is left, and it has no ratio, so there is no secondary.
    EXPECT_EQ(MenuBarProductPresentation::secondaryWindow(makeSnapshot({a, noRatio}), a), std::nullopt);
    EXPECT_EQ(MenuBarProductPresentation::secondaryWindow(makeSnapshot({}), std::nullopt), std::nullopt);
}

TEST(MenuBarProductPresentation, SublineAndAccessibilityLabel) {
    auto fiveHours = makeWindow(K::rolling5Hours, "5h", 100000, 12000, MetricUnit::tokens,
                                referenceNow + Seconds(3 * 3600 + 12 * 60));
    auto weekly = makeWindow(K::weekly, "本周", 100, 64, MetricUnit::percent, referenceNow + Seconds(5 * 86400));
    // weekly is listed first, yet the 5-hour window leads the line because 12% left is lower than
    // 64%.
    auto full = makeSnapshot({weekly, fiveHours});

    struct Case {
        const char* name;
        UsageSnapshot snapshot;
        const char* subline;
        const char* label;
    };
    auto past = fiveHours;
    // A reset time one second in the past is left out of the texts.
    past.resetDate = referenceNow - Seconds(1);
    // credits has no amount phrase, so the subline goes straight from the label to the secondary.
    auto credits = makeWindow(K::custom, "点数", 100, 5, MetricUnit::credits);
    // With nothing known, the subline is empty and the label holds only the product name and plan.
    // needsLogin adds its auth text to the label. An unavailable auth is not mentioned, and a
    // weekly-only snapshot shows its reset "in 5 days" with no secondary.
    const Case cases[] = {
        {"full", full, "5 小时 · 剩 1.2万 tokens · 3h12m 后重置 · 周 64%",
         "Claude Code，Max，5 小时 剩余 12%，状态偏低，剩 1.2万 tokens，3h12m 后重置，周 64%"},
        {"reset passed, no secondary", makeSnapshot({past}), "5 小时 · 剩 1.2万 tokens",
         "Claude Code，Max，5 小时 剩余 12%，状态偏低，剩 1.2万 tokens"},
        {"no face amount", makeSnapshot({credits, weekly}), "点数 · 周 64%",
         "Claude Code，Max，点数 剩余 5%，状态紧张，周 64%"},
        {"nothing known", makeSnapshot({makeWindow(K::weekly, "w", std::nullopt, 5)}), "", "Claude Code，Max"},
        {"needs login", makeSnapshot({}, AuthState::needsLogin(AuthMethod::webOAuth)), "",
         "Claude Code，Max，需要网页登录"},
        {"unavailable is not announced", makeSnapshot({weekly}, AuthState::unavailable("x")), "周 · 5 天后重置",
         "Claude Code，Max，周 剩余 64%，状态可用，5 天后重置"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuBarProductPresentation::subline(c.snapshot, referenceNow, chinese), c.subline) << c.name;
        EXPECT_EQ(MenuBarProductPresentation::accessibilityLabel(c.snapshot, referenceNow, chinese), c.label) << c.name;
    }
    // The American context changes only 1.2万 into 12K; the words stay Chinese because the
    // catalogue language is unchanged.
    EXPECT_EQ(MenuBarProductPresentation::subline(full, referenceNow, american),
              "5 小时 · 剩 12K tokens · 3h12m 后重置 · 周 64%");
}

}  // namespace
}  // namespace tallywick
