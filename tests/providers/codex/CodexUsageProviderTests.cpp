#include <gtest/gtest.h>

#include "model/ProviderCatalog.h"
#include "model/ProviderError.h"
#include "providers/codex/CodexRolloutParser.h"
#include "providers/codex/CodexUsageProvider.h"
#include "ui/presentation/FormatContext.h"

namespace tallywick {
namespace {

std::string errorMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.product(), ProductID::codex);
        return error.message();
    }
    return "(no error)";
}

TEST(CodexRolloutParser, TheLastRateLimitLineDecides) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // used_percent of the primary window, or the error message
    };
    const std::string good =
        R"({"timestamp":"2026-01-01T00:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":)";
    const std::string tail = R"(,"window_minutes":300}}}})";
    const std::vector<Case> cases = {
        {"last of several", good + "1" + tail + "\n\n" + good + "2" + tail + "\n{\"other\":1}\n", "2"},
        {"without a final line feed", "{}\n" + good + "3" + tail, "3"},
        {"milliseconds and Z",
         R"({"timestamp":"2026-01-01T00:00:00.123Z","payload":{"rate_limits":{"primary":{"used_percent":4,"window_minutes":300}}}})",
         "4"},
        {"an offset",
         R"({"timestamp":"2026-01-01T08:00:00+08:00","payload":{"rate_limits":{"secondary":{"used_percent":5,"window_minutes":10080}}}})",
         "-"},
        {"null after real data",
         good + "1" + tail + "\n" + R"({"timestamp":"2026-01-01T00:00:00Z","payload":{"rate_limits":null}})",
         "rollout 记录缺少可解析的 rate_limits"},
        {"rate limits outside the payload", R"({"timestamp":"2026-01-01T00:00:00Z","rate_limits":{}})",
         "rollout 记录缺少可解析的 rate_limits"},
        {"no timestamp", R"({"payload":{"rate_limits":{}}})", "rollout 记录缺少可解析的 timestamp"},
        {"a date without time", R"({"timestamp":"2026-01-01","payload":{"rate_limits":{}}})",
         "rollout 记录缺少可解析的 timestamp"},
        {"not JSON", "{\"rate_limits\": ", "rollout 记录解析失败：内容不是有效的 JSON"},
        {"not an object", R"(["rate_limits"])", "rollout 记录解析失败：rollout 记录应为 JSON 对象"},
        {"window without window_minutes",
         R"({"timestamp":"2026-01-01T00:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":1}}}})",
         "rollout 记录解析失败：缺少字段 “window_minutes”"},
        {"used_percent as text",
         R"({"timestamp":"2026-01-01T00:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":"1","window_minutes":300}}}})",
         "rollout 记录解析失败：字段 “used_percent” 应为数字"},
        {"timestamp as a number", R"({"timestamp":1767225600,"payload":{"rate_limits":{}}})",
         "rollout 记录解析失败：字段 “timestamp” 应为字符串"},
    };
    for (const auto& c : cases) {
        std::string actual;
        try {
            auto reading = CodexRolloutParser::latestReading(c.text);
            ASSERT_TRUE(reading) << c.name;
            actual = reading->snapshot.primary
                         ? std::to_string(static_cast<int>(reading->snapshot.primary->usedPercent))
                         : "-";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.kind(), ProviderError::Case::parsingFailed) << c.name;
            actual = error.message();
        }
        EXPECT_EQ(actual, c.expected) << c.name;
    }
    EXPECT_FALSE(CodexRolloutParser::latestReading("{\"rate_limit\":1}\n{\"rateLimits\":{}}\n"));
    EXPECT_EQ(
        CodexRolloutParser::latestReading(R"({"timestamp":"2026-01-01T00:00:00.123Z","payload":{"rate_limits":{}}})")
            ->capturedAt,
        *timePointFromUnixSeconds(1767225600.123));
}

CodexRateLimitReading reading(std::optional<CodexRateLimitWindow> primary,
                              std::optional<CodexRateLimitWindow> secondary, std::optional<std::string> plan) {
    return {{primary, secondary, plan}, *timePointFromUnixSeconds(1767000000)};
}

TEST(CodexUsageProvider, MapsTheReadingToTwoPercentWindows) {
    ScopedFormatContext context({"zh_CN", "UTC"});
    const auto& product = ProviderCatalog::product(ProductID::codex);
    auto snapshot = CodexUsageProvider::makeSnapshot(
        product,
        reading(CodexRateLimitWindow{12.5, 300, 1767225600}, CodexRateLimitWindow{104, 10080, 1767600000}, "plus"));

    const auto captured = *timePointFromUnixSeconds(1767000000);
    UsageSnapshot expected;
    expected.product = product;
    expected.planName = "ChatGPT Codex · plus";
    expected.subscriptionStatus = SubscriptionStatus::active;
    expected.authState = AuthState::authenticated(AuthMethod::localCLI);
    expected.windows = {
        {QuotaWindowKind::rolling5Hours, "5 小时额度", 100, 13, 87, MetricUnit::percent,
         *parseInternetDateTime("2026-01-01T00:00:00Z")},
        {QuotaWindowKind::weekly, "周额度", 100, 100, 0, MetricUnit::percent, timePointFromUnixSeconds(1767600000)},
    };
    expected.lastUpdated = captured;
    expected.source = SnapshotSource::localCLI;
    expected.notes = {"数据来自本机 Codex rollout 快照，捕获于 2025年12月29日 09:20。",
                      "仅在你本机运行 Codex CLI 时更新；长时间未使用会偏旧，请以「捕获时间」为准。"};
    expected.detailGroups = {{"本地额度快照",
                              {{"套餐", "plus"},
                               {"捕获时间", "2025年12月29日 09:20"},
                               {"5 小时刷新", "2026年1月1日 00:00"},
                               {"周额度刷新", "2026年1月5日 08:00"}}}};
    EXPECT_EQ(snapshot, expected);
}

TEST(CodexUsageProvider, RoundsAndClampsPercentages) {
    const auto& product = ProviderCatalog::product(ProductID::codex);
    for (auto [percent, used] : std::vector<std::pair<double, std::int64_t>>{
             {12.5, 13}, {12.49, 12}, {-3, 0}, {104, 100}, {1e300, 100}, {-1e300, 0}}) {
        auto snapshot =
            CodexUsageProvider::makeSnapshot(product, reading(CodexRateLimitWindow{percent, 300, {}}, {}, {}));
        EXPECT_EQ(snapshot.windows.at(0).used, used) << percent;
        EXPECT_EQ(snapshot.windows.at(0).remaining, 100 - used) << percent;
        EXPECT_FALSE(snapshot.windows.at(0).resetDate);
    }
}

TEST(CodexUsageProvider, PlanAndWindowsFollowWhatTheLineCarries) {
    const auto& product = ProviderCatalog::product(ProductID::codex);
    auto weeklyOnly = CodexUsageProvider::makeSnapshot(product, reading({}, CodexRateLimitWindow{40, 300, {}}, {}));
    ASSERT_EQ(weeklyOnly.windows.size(), 1u);
    EXPECT_EQ(weeklyOnly.windows[0].kind, QuotaWindowKind::weekly);  // window_minutes plays no part
    EXPECT_EQ(weeklyOnly.planName, "ChatGPT Codex");
    const auto& items = weeklyOnly.detailGroups.at(0).items;
    ASSERT_EQ(items.size(), 2u);  // no reset items without resets_at
    EXPECT_EQ(items[0], (UsageDetailItem{"套餐", "未知"}));

    EXPECT_EQ(CodexUsageProvider::makeSnapshot(product, reading(CodexRateLimitWindow{1, 300, {}}, {}, "")).planName,
              "ChatGPT Codex");
    // A reset beyond the clock's range (it ends in 2262) is shown as unknown, not overflowed.
    auto farReset = CodexUsageProvider::makeSnapshot(product, reading(CodexRateLimitWindow{1, 300, 1e12}, {}, {}));
    EXPECT_FALSE(farReset.windows.at(0).resetDate);
    EXPECT_EQ(farReset.detailGroups.at(0).items.back(), (UsageDetailItem{"5 小时刷新", "未知"}));
    EXPECT_EQ(errorMessage([&] { CodexUsageProvider::makeSnapshot(product, reading({}, {}, "pro")); }),
              "rate_limits 没有可展示的额度窗口");
}

class FailingSource final : public CodexRateLimitSource {
public:
    CodexRateLimitReading loadLatestReading() override {
        throw ProviderError::transportFailed(ProductID::codex, "读取 rollout 文件失败：x");
    }
};

TEST(CodexUsageProvider, PassesSourceErrorsThrough) {
    CodexUsageProvider provider(ProviderCatalog::product(ProductID::codex), std::make_shared<FailingSource>());
    EXPECT_EQ(errorMessage([&] { provider.fetchUsage(); }), "读取 rollout 文件失败：x");
}

}  // namespace
}  // namespace tallywick
