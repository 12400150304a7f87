#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "SnapshotBuilders.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {
namespace {

using testing::referenceNow;

const FormatContext chinese{"zh_CN", "Asia/Shanghai"};
const FormatContext american{"en_US", "America/New_York"};
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

TEST(UsageFormatters, CountWithoutLocale) {
    EXPECT_EQ(UsageFormatters::count(std::nullopt, MetricUnit::tokens), "未知 tokens");
    EXPECT_EQ(UsageFormatters::count(std::nullopt, MetricUnit::requests), "未知 次请求");
    EXPECT_EQ(UsageFormatters::count(std::nullopt, MetricUnit::percent), "未知 %");
    // Percent is plain decimal, no compaction and no space, in any locale.
    EXPECT_EQ(UsageFormatters::count(37, MetricUnit::percent, american), "37%");
    EXPECT_EQ(UsageFormatters::count(123456, MetricUnit::percent, chinese), "123456%");
}

TEST(UsageFormatters, CountUsesTheLocalesCompactNotation) {
    struct Case {
        std::int64_t value;
        MetricUnit unit;
        const char* chinese;
        const char* american;
    };
    const Case cases[] = {
        {12000, MetricUnit::tokens, "1.2万 tokens", "12K tokens"},
        {999, MetricUnit::requests, "999 次请求", "999 次请求"},
        {1234, MetricUnit::messages, "1234 条消息", "1.2K 条消息"},
        {1234567, MetricUnit::credits, "123万 点额度", "1.2M 点额度"},
        {-12000, MetricUnit::computeUnits, "-1.2万 计算单元", "-12K 计算单元"},
        {int64Max, MetricUnit::tokens, "9,223,372万亿 tokens", "9,223,372T tokens"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsageFormatters::count(c.value, c.unit, chinese), c.chinese) << c.value;
        EXPECT_EQ(UsageFormatters::count(c.value, c.unit, american), c.american) << c.value;
    }
}

TEST(UsageFormatters, MoneyInUSDWithTwoToFourFractionDigits) {
    EXPECT_EQ(UsageFormatters::moneyUSD(std::nullopt, american), "未知");
    EXPECT_EQ(UsageFormatters::moneyUSD(1234.5, american), "$1,234.50");
    EXPECT_EQ(UsageFormatters::moneyUSD(1234.5, chinese), "US$1,234.50");
    EXPECT_EQ(UsageFormatters::moneyUSD(0.123456, american), "$0.1235");
    EXPECT_EQ(UsageFormatters::moneyUSD(3, american), "$3.00");
    EXPECT_EQ(UsageFormatters::moneyUSD(-3.5, chinese), "-US$3.50");
    EXPECT_EQ(UsageFormatters::moneyUSD(nan, american), "未知");
    EXPECT_EQ(UsageFormatters::moneyUSD(-infinity, american), "未知");
    EXPECT_FALSE(UsageFormatters::moneyUSD(1e300, american).empty());
}

TEST(UsageFormatters, Duration) {
    const std::pair<std::optional<double>, const char*> cases[] = {
        {std::nullopt, "未知"}, {0.0, "0s"},          {-0.4, "0s"},         {59.4, "59s"},          {59.5, "1m 0s"},
        {3599.4, "59m 59s"},    {3600.0, "1h 0m 0s"}, {3903.0, "1h 5m 3s"}, {90061.0, "25h 1m 1s"}, {nan, "未知"},
        {infinity, "未知"},     {1e19, "未知"},       {-1e19, "未知"},
    };
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(UsageFormatters::duration(seconds), expected) << seconds.value_or(-1);
    }
}

TEST(UsageFormatters, PercentRoundsHalvesAwayFromZeroWithoutClamping) {
    const std::pair<std::optional<double>, const char*> cases[] = {
        {std::nullopt, "未知"}, {0.0, "0%"},         {0.004, "0%"},  {0.005, "1%"},
        {0.42, "42%"},          {1.0, "100%"},       {1.5, "150%"},  {-0.005, "-1%"},
        {nan, "未知"},          {-infinity, "未知"}, {1e17, "未知"}, {9e16, "9000000000000000000%"},
    };
    for (const auto& [ratio, expected] : cases) {
        EXPECT_EQ(UsageFormatters::percent(ratio), expected) << ratio.value_or(-1);
    }
}

TEST(UsageFormatters, ResetDate) {
    using std::chrono::milliseconds;
    const std::pair<std::optional<TimePoint>, const char*> cases[] = {
        {std::nullopt, "暂无刷新时间"},
        {referenceNow - Seconds(100), "等待刷新"},
        {referenceNow, "等待刷新"},
        {referenceNow + milliseconds(900), "等待刷新"},
        {referenceNow + Seconds(1), "1 分钟后"},
        {referenceNow + Seconds(30), "1 分钟后"},
        {referenceNow + Seconds(119), "1 分钟后"},
        {referenceNow + Seconds(120), "2 分钟后"},
        {referenceNow + Seconds(3599), "59 分钟后"},
        {referenceNow + Seconds(3600), "1 小时 0 分钟后"},
        {referenceNow + Seconds(3 * 3600 + 59), "3 小时 0 分钟后"},
        {referenceNow + Seconds(50 * 3600 + 61), "50 小时 1 分钟后"},
    };
    for (const auto& [date, expected] : cases) {
        EXPECT_EQ(UsageFormatters::resetDate(date, referenceNow), expected) << expected;
    }
}

TEST(UsageFormatters, MenuBarResetDate) {
    using std::chrono::milliseconds;
    const std::pair<std::optional<TimePoint>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {referenceNow - Seconds(5), std::nullopt},
        {referenceNow, std::nullopt},
        {referenceNow + milliseconds(999), std::nullopt},
        {referenceNow + Seconds(1), "1m 后"},
        {referenceNow + Seconds(119), "1m 后"},
        {referenceNow + Seconds(3599), "59m 后"},
        {referenceNow + Seconds(3600), "1h 后"},
        {referenceNow + Seconds(3630), "1h 后"},
        {referenceNow + Seconds(3660), "1h1m 后"},
        {referenceNow + Seconds(5 * 3600 + 12 * 60 + 40), "5h12m 后"},
        {referenceNow + Seconds(47 * 3600 + 59 * 60), "47h59m 后"},
        {referenceNow + Seconds(48 * 3600), "2 天后"},
        {referenceNow + Seconds(10 * 86400 - 1), "9 天后"},
    };
    for (const auto& [date, expected] : cases) {
        EXPECT_EQ(UsageFormatters::menuBarResetDate(date, referenceNow), expected) << expected.value_or("none");
    }
}

TEST(UsageFormatters, ExtremeTimePointsSaturateInsteadOfOverflowing) {
    EXPECT_EQ(UsageFormatters::wholeSecondsUntil(TimePoint::max(), TimePoint::min()), int64Max / 1000000000);
    EXPECT_EQ(UsageFormatters::wholeSecondsUntil(TimePoint::min(), TimePoint::max()),
              std::numeric_limits<std::int64_t>::min() / 1000000000);
    EXPECT_EQ(UsageFormatters::resetDate(TimePoint::min(), TimePoint::max()), "等待刷新");
    EXPECT_EQ(UsageFormatters::menuBarResetDate(TimePoint::min(), TimePoint::max()), std::nullopt);
    EXPECT_EQ(UsageFormatters::menuBarResetDate(TimePoint::max(), TimePoint::min()), "106751 天后");
    EXPECT_FALSE(UsageFormatters::lastUpdated(TimePoint::max(), chinese).empty());
    EXPECT_FALSE(UsageFormatters::menuBarLastUpdated(TimePoint::min(), american).empty());
}

TEST(UsageFormatters, LastUpdatedInTheContextsLocaleAndZone) {
    EXPECT_EQ(UsageFormatters::lastUpdated(std::nullopt, chinese), "尚未刷新");
    EXPECT_EQ(UsageFormatters::lastUpdated(referenceNow, chinese), "2026年2月3日 14:05");
    // ICU 72 puts a narrow no-break space before the day period.
    EXPECT_EQ(UsageFormatters::lastUpdated(referenceNow, american), "Feb 3, 2026, 1:05\u202FAM");
    EXPECT_EQ(UsageFormatters::lastUpdated(referenceNow, {"en_US", "UTC"}), "Feb 3, 2026, 6:05\u202FAM");
}

TEST(UsageFormatters, MenuBarLastUpdatedIsChineseWhateverTheLocale) {
    EXPECT_EQ(UsageFormatters::menuBarLastUpdated(std::nullopt, american), "尚未刷新");
    EXPECT_EQ(UsageFormatters::menuBarLastUpdated(referenceNow, chinese), "2月3日 14:05");
    EXPECT_EQ(UsageFormatters::menuBarLastUpdated(referenceNow, {"en_US", "Asia/Shanghai"}), "2月3日 14:05");
    EXPECT_EQ(UsageFormatters::menuBarLastUpdated(referenceNow, american), "2月3日 01:05");
    // A zone ICU does not know renders as GMT rather than failing.
    EXPECT_EQ(UsageFormatters::menuBarLastUpdated(referenceNow, {"zh_CN", "Nowhere/Atlantis"}), "2月3日 06:05");
}

TEST(UsageFormatters, ScopedContextAppliesToItsThreadOnly) {
    ScopedFormatContext outer(american);
    EXPECT_EQ(UsageFormatters::count(12000, MetricUnit::tokens), "12K tokens");
    {
        ScopedFormatContext inner(chinese);
        EXPECT_EQ(UsageFormatters::count(12000, MetricUnit::tokens), "1.2万 tokens");
        EXPECT_EQ(UsageFormatters::lastUpdated(referenceNow), "2026年2月3日 14:05");
        auto elsewhere = std::async(std::launch::async, [] { return FormatContext::current(); }).get();
        EXPECT_EQ(elsewhere, FormatContext{});
    }
    EXPECT_EQ(UsageFormatters::count(12000, MetricUnit::tokens), "12K tokens");
}

TEST(UsageFormatters, SharedFormattersServeManyThreadsAndLocales) {
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back([index, &mismatches] {
            const bool isChinese = index % 2 == 0;
            // A fresh time zone per thread also exercises building entries concurrently.
            FormatContext context{isChinese ? "zh_CN" : "en_US", index < 4 ? "Asia/Shanghai" : "Etc/GMT-8"};
            for (int round = 0; round < 50; ++round) {
                auto count = UsageFormatters::count(12000, MetricUnit::tokens, context);
                auto date = UsageFormatters::menuBarLastUpdated(referenceNow, context);
                if (count != (isChinese ? "1.2万 tokens" : "12K tokens") || date != "2月3日 14:05") {
                    ++mismatches[index];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int mismatch : mismatches) EXPECT_EQ(mismatch, 0);
}

}  // namespace
}  // namespace tallywick
