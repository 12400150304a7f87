#include <gtest/gtest.h>

#include "TokenPlanTestSupport.h"
#include "model/ProviderCatalog.h"
#include "model/ProviderError.h"
#include "providers/token_plan/FlexibleIntString.h"
#include "providers/token_plan/KimiUsageProvider.h"
#include "providers/token_plan/TokenPlanWiring.h"

namespace tallywick {
namespace {

using test::ExactCredential;
using test::HttpsTestServer;

TimePoint at(const char* text) { return *parseInternetDateTime(text); }

QuotaWindow window(QuotaWindowKind kind, std::string title, std::optional<std::int64_t> limit,
                   std::optional<std::int64_t> used, std::optional<std::int64_t> remaining,
                   std::optional<TimePoint> reset = std::nullopt) {
    return {kind, std::move(title), limit, used, remaining, MetricUnit::requests, reset};
}

class KimiUsageProviderTest : public testing::Test {
protected:
    HttpsTestServer server{{"api.kimi.com"}};
    ProviderPointer provider =
        makeDefaultKimiProvider(std::make_shared<ExactCredential>("sk-kimi-test"), test::transportTo(server),
                                std::make_shared<FixedClock>(test::kNow));

    UsageSnapshot fetch(const std::string& body) {
        server.respond("GET", "/coding/v1/usages", 200, body);
        return provider->fetchUsage();
    }
};

TEST_F(KimiUsageProviderTest, AsksTheUsageEndpointAndMapsTheWholeAnswer) {
    auto snapshot = fetch(R"({
        "usage": {"limit": "100", "remaining": 37, "resetTime": "2027-01-20T00:00:00.250Z"},
        "limits": [
            {"window": {"duration": 300, "timeUnit": "TIME_UNIT_MINUTE"},
             "detail": {"limit": 50, "remaining": 60, "resetTime": "2027-01-15T12:00:00+08:00"}},
            {"window": {"duration": 60, "timeUnit": "TIME_UNIT_MINUTE"}},
            {"window": {"duration": 60, "timeUnit": "TIME_UNIT_MINUTE"},
             "detail": {"limit": 12.9, "remaining": "12a", "resetTime": "next week"}}
        ],
        "user": {"membership": {"level": "LEVEL_INTERMEDIATE"}, "id": 7},
        "something_new": [1, "two"]
    })");

    auto request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/coding/v1/usages");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-kimi-test");
    EXPECT_EQ(request.header("Accept"), "application/json");

    UsageSnapshot expected;
    expected.product = ProviderCatalog::product(ProductID::kimi);
    expected.planName = "Kimi Code · 标准";
    expected.subscriptionStatus = SubscriptionStatus::active;
    expected.authState = AuthState::authenticated(AuthMethod::apiKey);
    expected.windows = {
        window(QuotaWindowKind::weekly, "周额度", 100, 63, 37, at("2027-01-20T00:00:00.250Z")),
        // More left than the limit: used stops at 0.
        window(QuotaWindowKind::rolling5Hours, "5 小时频控", 50, 0, 60, at("2027-01-15T04:00:00Z")),
        // The entry without detail is skipped but still counts for the number.
        window(QuotaWindowKind::custom, "额度窗口 3", 12, std::nullopt, std::nullopt),
    };
    expected.lastUpdated = test::kNow;
    expected.source = SnapshotSource::officialAPI;
    expected.notes = {"来自 Kimi Code Token Plan 用量接口；与开放平台按量余额无关。",
                      "额度含 7 天周窗口与 5 小时滚动频控，所有设备与 API Key 共享。"};
    expected.detailGroups = {{"获取方式",
                              {{"官方接口", "GET /coding/v1/usages"},
                               {"凭据来源", "KIMI_CODING_API_KEY / KIMI_API_KEY"},
                               {"控制台", "https://www.kimi.com/code/console"}}}};
    EXPECT_EQ(snapshot, expected);
}

TEST_F(KimiUsageProviderTest, MapsPartialAnswers) {
    struct Case {
        const char* body;
        std::string planName;
        std::vector<QuotaWindow> windows;
    };
    const std::vector<Case> cases = {
        {"{}", "Kimi Code", {}},
        {R"({"usage": null, "limits": null, "user": null})", "Kimi Code", {}},
        {R"({"usage": {"limit": 100}})",
         "Kimi Code",
         {window(QuotaWindowKind::weekly, "周额度", 100, std::nullopt, std::nullopt)}},
        {R"({"usage": {"remaining": "-5", "resetTime": ""}})",
         "Kimi Code",
         {window(QuotaWindowKind::weekly, "周额度", std::nullopt, std::nullopt, -5)}},
        {R"({"usage": {"limit": "abc", "remaining": true}})", "Kimi Code", {}},
        {R"({"limits": [{"window": {"duration": 300, "timeUnit": "TIME_UNIT_HOUR"}, "detail": {"limit": 3, "remaining": 1}},
                        {"detail": {"limit": 9, "remaining": 9}}]})",
         "Kimi Code",
         {window(QuotaWindowKind::custom, "额度窗口 1", 3, 2, 1),
          window(QuotaWindowKind::custom, "额度窗口 2", 9, 0, 9)}},
        {R"({"limits": [{}, {"window": {"duration": 300, "timeUnit": "TIME_UNIT_MINUTE"}, "detail": {"limit": 10, "remaining": 4, "resetTime": "2027-01-15T09:00:00Z"}}]})",
         "Kimi Code",
         {window(QuotaWindowKind::rolling5Hours, "5 小时频控", 10, 6, 4, at("2027-01-15T09:00:00Z"))}},
        // Extreme amounts: the difference saturates instead of overflowing.
        {R"({"usage": {"limit": 9223372036854775807, "remaining": "-9223372036854775808"}})",
         "Kimi Code",
         {window(QuotaWindowKind::weekly, "周额度", INT64_MAX, INT64_MAX, INT64_MIN)}},
        {R"({"user": {"membership": {"level": "LEVEL_BASIC"}}})", "Kimi Code · Basic", {}},
        {R"({"user": {"membership": {"level": "LEVEL_ADVANCED"}}})", "Kimi Code · 高级", {}},
        {R"({"user": {"membership": {"level": "LEVEL_TRIAL_2027"}}})", "Kimi Code · LEVEL_TRIAL_2027", {}},
        {R"({"user": {"membership": {"level": ""}}})", "Kimi Code", {}},
        {R"({"user": {"membership": {}}})", "Kimi Code", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto snapshot = fetch(c.body);
        EXPECT_EQ(snapshot.planName, c.planName);
        EXPECT_EQ(snapshot.windows, c.windows);
    }
}

TEST(FlexibleIntString, ReadsNumbersAndDecimalTextLeniently) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> value;
    };
    const std::vector<Case> cases = {
        {"42", 42},
        {"-7", -7},
        {"12.9", 12},
        {"-12.9", -12},
        {"1e3", 1000},
        {R"("100")", 100},
        {R"("+5")", 5},
        {R"("-0042")", -42},
        {R"("-9223372036854775808")", INT64_MIN},
        {R"("9223372036854775808")", std::nullopt},  // beyond 64 bits
        {R"("12a")", std::nullopt},
        {R"(" 12")", std::nullopt},
        {R"("12.0")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("+")", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"18446744073709551615", std::nullopt},
        {"1e30", std::nullopt},
        {"-1e300", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"value": 1})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(FlexibleIntString::decode(nlohmann::json::parse(c.json)).intValue, c.value);
    }
}

TEST_F(KimiUsageProviderTest, FailsTheWholeAnswerOnAWrongType) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {R"({"limits": [{"window": {"duration": "300", "timeUnit": "TIME_UNIT_MINUTE"}}]})",
         "字段 “duration” 应为整数"},
        {R"({"limits": [{"window": {"duration": 300.5}}]})", "字段 “duration” 应为整数"},
        {R"({"limits": [{"window": {"duration": 1e30}}]})", "字段 “duration” 的数值超出 64 位整数范围"},
        {R"({"usage": [], "limits": []})", "字段 “usage” 应为对象"},
        {R"({"usage": {"resetTime": 1767225600}})", "字段 “resetTime” 应为字符串"},
        {R"({"limits": {"window": {}}})", "字段 “limits” 应为数组"},
        {R"({"limits": [42]})", "字段 “limits” 的元素应为对象"},
        {R"({"user": {"membership": {"level": 3}}})", "字段 “level” 应为字符串"},
    };
    for (const auto& [body, reason] : cases) {
        SCOPED_TRACE(body);
        server.respond("GET", "/coding/v1/usages", 200, body);
        try {
            provider->fetchUsage();
            ADD_FAILURE() << "no error";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.kind(), ProviderError::Case::parsingFailed);
            EXPECT_EQ(error.description(), "kimi 解析失败：Kimi Code 用量接口 JSON 解析失败: " + reason);
        }
    }
}

TEST_F(KimiUsageProviderTest, ReadsALargeAnswer) {
    // Megabytes of entries the mapping does not know, around the one it does.
    std::string padding;
    while (padding.size() < 2 * 1024 * 1024)
        padding += R"({"window":{"duration":1440,"timeUnit":"TIME_UNIT_MINUTE"}},)";
    auto snapshot =
        fetch(R"({"limits": [)" + padding +
              R"({"window":{"duration":300,"timeUnit":"TIME_UNIT_MINUTE"},"detail":{"limit":5,"remaining":5}}]})");
    ASSERT_EQ(snapshot.windows.size(), 1u);
    EXPECT_EQ(snapshot.windows[0].kind, QuotaWindowKind::rolling5Hours);
}

TEST(KimiUsageProvider, UnconfiguredSnapshotNamesTheFullEndpoint) {
    auto provider = std::dynamic_pointer_cast<CredentialRequiredUsageProviding>(
        makeDefaultKimiProvider(std::make_shared<ExactCredential>(std::nullopt), std::make_shared<CurlHttpTransport>(),
                                std::make_shared<FixedClock>(test::kNow)));
    ASSERT_NE(provider, nullptr);

    UsageSnapshot expected;
    expected.product = ProviderCatalog::product(ProductID::kimi);
    expected.planName = "Kimi Code";
    expected.subscriptionStatus = SubscriptionStatus::unknown;
    expected.authState = AuthState::needsAPIKey();
    expected.lastUpdated = test::kNow;
    expected.source = SnapshotSource::apiKey;
    expected.notes = {"在 Kimi Code 控制台创建 API Key，并设置环境变量 KIMI_CODING_API_KEY。",
                      "这是 Kimi Code Token Plan 配额，不是 Kimi 开放平台按量余额。"};
    expected.detailGroups = {{"获取方式",
                              {{"官方接口", "GET https://api.kimi.com/coding/v1/usages"},
                               {"凭据来源", "KIMI_CODING_API_KEY"},
                               {"控制台", "https://www.kimi.com/code/console"}}}};
    EXPECT_EQ(provider->unconfiguredSnapshot(), expected);
}

TEST(KimiCodingUsageClient, RefusesAnEndpointThatIsNotHttps) {
    auto transport = std::make_shared<CurlHttpTransport>();
    EXPECT_THROW(KimiCodingUsageClient("http://api.kimi.com/coding/v1/usages", transport), std::invalid_argument);
    EXPECT_THROW(KimiCodingUsageClient("api.kimi.com/coding/v1/usages", transport), std::invalid_argument);
    EXPECT_NO_THROW(KimiCodingUsageClient("HTTPS://api.kimi.com/coding/v1/usages", transport));
}

}  // namespace
}  // namespace tallywick
