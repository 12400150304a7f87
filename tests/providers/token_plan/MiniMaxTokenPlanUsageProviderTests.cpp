/*
 * Tests the key-based token plan provider against a local HTTPS test server. The fixture wires the
 * default provider to a fixed subscription key, a transport pointed at that server and a fixed
 * clock. fetch scripts a 200 answer and returns the snapshot, while failure scripts one and
 * returns test::outcome's text, which is either "error: …" or "snapshot: " followed by the first
 * note. The tests pin the request headers, how each model_remains entry becomes interval and
 * weekly windows, the fallback order for the plan name, clamping of extreme times and counts, the
 * mapping of base_resp status codes to errors, tolerance of mistyped members, and the unconfigured
 * snapshot.
 */
#include <gtest/gtest.h>

#include "TokenPlanTestSupport.h"
#include "model/ProviderError.h"
#include "providers/ProviderCatalog.h"
#include "providers/token_plan/TokenPlanWiring.h"

namespace tallywick {
namespace {

using test::ExactCredential;
using test::HttpsTestServer;

// The only path scripted in this file; the first test asserts that the request target equals it.
const std::string kPath = "/v1/token_plan/remains";

// A model's interval window; several models make several, each keyed by its model.
QuotaWindow window(std::string title, std::int64_t limit, std::int64_t used, std::int64_t remaining,
                   MetricUnit unit = MetricUnit::requests, std::optional<TimePoint> reset = std::nullopt,
                   std::string key = {}) {
    // Interval windows are rolling five-hour windows. The defaults (requests unit, no reset, empty
    // key) fit the cases that leave those out.
    return {QuotaWindowKind::rolling5Hours, std::move(title), limit, used, remaining, unit, reset, {}, std::move(key)};
}

// The server is declared before the provider, so transportTo(server) sees a constructed server.
class MiniMaxTokenPlanUsageProviderTest : public testing::Test {
protected:
    HttpsTestServer server{{"api.minimaxi.com"}};
    ProviderPointer provider =
        makeDefaultMiniMaxProvider(std::make_shared<ExactCredential>("mm-sub-key"), test::transportTo(server),
                                   std::make_shared<FixedClock>(test::kNow));

    UsageSnapshot fetch(const std::string& body) {
        server.respond("GET", kPath, 200, body);
        return provider->fetchUsage();
    }
    // Used for answers whose text is compared, successful or not, because test::outcome does not
    // throw.
    std::string failure(const std::string& body) {
        server.respond("GET", kPath, 200, body);
        return test::outcome(*provider);
    }
};

// Traced: a blank current_subscribe_title falls back to plan_name, trimmed. For MiniMax-M2, 1500
// total with 1200 remaining gives 300 used, and end_time in seconds is the reset. For the unnamed
// entry, usage 1800 over 1500 is clamped to 1500 used, and its end_time in milliseconds gives the
// same instant. For speech, an end_time of 0 falls back to remains_time 3600, giving now plus an
// hour. An entry with a percent only gets a 100-point percent window. "nothing" has no figures and
// drops out.
TEST_F(MiniMaxTokenPlanUsageProviderTest, AsksTheRemainsEndpointAndMapsEveryModel) {
    auto snapshot = fetch(R"({
        "base_resp": {"status_code": 0, "status_msg": "success"},
        "current_subscribe_title": " \n",
        "plan_name": "  Plus 月度套餐\n",
        "plan": "plus",
        "model_remains": [
            {"model_name": "MiniMax-M2", "current_interval_total_count": 1500,
             "current_interval_remaining_count": 1200, "current_interval_remains_count": 7,
             "start_time": 1767207600, "end_time": 1767225600},
            {"model_name": "", "current_interval_total_count": 1500, "current_interval_usage_count": 1800,
             "end_time": 1767225600000},
            {"model_name": "speech", "current_interval_total_count": 1500, "current_interval_remains_count": 100,
             "end_time": 0, "remains_time": 3600},
            {"model_name": "video", "current_interval_remaining_percent": 35},
            {"model_name": "image", "current_interval_total_count": 10, "current_interval_remaining_percent": 130},
            {"model_name": "nothing", "end_time": 1767225600}
        ]
    })");

    // The key is sent as a Bearer token, together with JSON Accept and Content-Type headers.
    auto request = server.lastRequest();
    EXPECT_EQ(request.target, kPath);
    EXPECT_EQ(request.header("Authorization"), "Bearer mm-sub-key");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");

    const TimePoint newYear = *parseInternetDateTime("2026-01-01T00:00:00Z");
    UsageSnapshot expected;
    expected.product = ProviderCatalog::product(ProductID::miniMax);
    expected.planName = "Plus 月度套餐";
    expected.subscriptionStatus = SubscriptionStatus::active;
    expected.authState = AuthState::authenticated(AuthMethod::apiKey);
    expected.windows = {
        window("MiniMax-M2", 1500, 300, 1200, MetricUnit::requests, newYear, "minimax-m2"),
        // end_time in milliseconds
        window("Token Plan 窗口", 1500, 1500, 0, MetricUnit::requests, newYear, "token-plan"),
        window("speech", 1500, 1400, 100, MetricUnit::requests, test::kNow + Seconds(3600), "speech"),
        window("video", 100, 65, 35, MetricUnit::percent, std::nullopt, "video"),
        // A total without any count falls through to the percent, clamped.
        window("image", 100, 0, 100, MetricUnit::percent, std::nullopt, "image"),
    };
    expected.lastUpdated = test::kNow;
    expected.source = SnapshotSource::officialAPI;
    expected.notes = {"来自 MiniMax 国内官方 Token Plan remains 接口。",
                      "凭据为订阅 Key，不可与开放平台按量 API Key 混用。"};
    expected.detailGroups = {{"获取方式",
                              {{"官方接口", "GET /v1/token_plan/remains"},
                               {"凭据来源", "MINIMAX_CN_SUBSCRIPTION_KEY"},
                               {"控制台", "https://platform.minimaxi.com/user-center/payment/token-plan"}}}};
    EXPECT_EQ(test::drawn(snapshot), expected);
}

// Traced: general gives a 64-percent interval window and an 80-percent weekly window ending at the
// millisecond weekly_end_time. video, with status 3 and zeros on both windows, makes no window.
// speech's weekly status 3 drops only its weekly window. The unnamed entry uses counts 100/10 for
// 90 used, and its weekly percent of 120 is clamped to 100, with the week's end given in seconds.
TEST_F(MiniMaxTokenPlanUsageProviderTest, ReadsThePercentAnswerWithItsWeekAndSkipsModelsOutsideThePlan) {
    auto snapshot = fetch(R"({"base_resp": {"status_code": 0}, "model_remains": [
        {"model_name": "general", "current_interval_remaining_percent": 64, "current_interval_status": 1,
         "start_time": 1799982000000, "end_time": 1800018000000, "remains_time": 18000000,
         "current_weekly_remaining_percent": 80, "current_weekly_status": 1,
         "weekly_start_time": 1799600000000, "weekly_end_time": 1800200000000, "weekly_remains_time": 200000000},
        {"model_name": "video", "current_interval_remaining_percent": 0, "current_interval_status": 3,
         "end_time": 1800018000000, "current_weekly_remaining_percent": 0, "current_weekly_status": 3},
        {"model_name": "speech", "current_interval_remaining_percent": 50, "current_interval_status": 1,
         "current_weekly_remaining_percent": 0, "current_weekly_status": 3},
        {"model_name": "", "current_interval_total_count": 100, "current_interval_remaining_count": 10,
         "current_weekly_remaining_percent": 120, "weekly_end_time": 1800200000}
    ]})");
    // Weekly windows are always out of 100 percent, so used is 100 minus what is left.
    const auto weekly = [](std::string title, std::int64_t left, std::optional<TimePoint> reset, std::string key) {
        return QuotaWindow{
            QuotaWindowKind::weekly, std::move(title), 100, 100 - left, left, MetricUnit::percent, reset, {},
            std::move(key)};
    };
    const TimePoint weekEnd = TimePoint{} + Seconds(1'800'200'000);
    const std::vector<QuotaWindow> expected = {
        window("general", 100, 36, 64, MetricUnit::percent, test::kNow + Seconds(5 * 3600), "general"),
        weekly("general 周额度", 80, weekEnd, "general"),
        window("speech", 100, 50, 50, MetricUnit::percent, std::nullopt, "speech"),
        window("Token Plan 窗口", 100, 90, 10, MetricUnit::requests, std::nullopt, "token-plan"),
        // the week's end in seconds; the percent clamped
        weekly("Token Plan 周额度", 100, weekEnd, "token-plan"),
    };
    EXPECT_EQ(test::drawn(snapshot.windows), expected);
}

// Plan-name order seen in these cases: current_subscribe_title, then plan_name, then plan, each
// trimmed, with blanks skipped, then the fixed default. Missing or null members still give an
// authenticated snapshot with no windows.
TEST_F(MiniMaxTokenPlanUsageProviderTest, ResolvesThePlanNameAndToleratesMissingParts) {
    struct Case {
        const char* body;
        std::string planName;
        std::size_t windowCount;
    };
    const std::vector<Case> cases = {
        {"{}", "MiniMax Token Plan", 0},
        {R"({"model_remains": null, "base_resp": null})", "MiniMax Token Plan", 0},
        {R"({"base_resp": {"status_msg": "no code"}, "plan": " pro "})", "pro", 0},
        {R"({"current_subscribe_title": "Max", "plan_name": "Plus"})", "Max", 0},
        {R"({"current_subscribe_title": "", "plan_name": "\t", "plan": ""})", "MiniMax Token Plan", 0},
        {R"({"model_remains": [{"model_name": "a"}, {"start_time": 1}]})", "MiniMax Token Plan", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto snapshot = fetch(c.body);
        EXPECT_EQ(textOf(snapshot.planName), c.planName);
        EXPECT_EQ(snapshot.windows.size(), c.windowCount);
        EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::apiKey));
    }
}

// Times too far off, including remains_time at the int64 maximum, where adding it to now would
// overflow, give no reset date. A negative percent is clamped to 0 left, and negative times give
// no reset. Opposite int64 extremes for total and remaining give 0 used rather than overflowing.
TEST_F(MiniMaxTokenPlanUsageProviderTest, HandlesExtremeTimesAndCounts) {
    auto snapshot = fetch(R"({"model_remains": [
        {"model_name": "far", "current_interval_remaining_percent": 50, "end_time": 9223372036854775807},
        {"model_name": "long", "current_interval_remaining_percent": 50, "remains_time": 9223372036854775807},
        {"model_name": "negative", "current_interval_remaining_percent": -20, "end_time": -5, "remains_time": -5},
        {"model_name": "wide", "current_interval_total_count": -9223372036854775807,
         "current_interval_remaining_count": 9223372036854775807}
    ]})");
    ASSERT_EQ(snapshot.windows.size(), 4u);
    EXPECT_EQ(snapshot.windows[0].resetDate, std::nullopt);  // beyond any calendar we show
    EXPECT_EQ(snapshot.windows[1].resetDate, std::nullopt);
    EXPECT_EQ(snapshot.windows[2], window("negative", 100, 100, 0, MetricUnit::percent, std::nullopt, "negative"));
    EXPECT_EQ(snapshot.windows[3].used, 0);
}

// Traced: code 1004 gets a message about a missing plan, and 1008 the generic needs-credential
// text. Other codes show status_msg, or "status_code=N" when it is missing. A key echoed in
// status_msg is replaced with ***. Code 0 with no entries is a snapshot, not an error.
TEST_F(MiniMaxTokenPlanUsageProviderTest, ReportsApplicationStatusCodes) {
    // Anything but a refused key is the vendor's own failure.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {R"({"base_resp": {"status_code": 1004, "status_msg": "token invalid"}})",
         "error: MiniMax：此 Key 没有生效中的 Token Plan。请在 MiniMax 控制台（platform.minimaxi.com）查看订阅；"
         "国际站（minimax.io）的 Key 在这里无法读取。"},
        {R"({"base_resp": {"status_code": 1008}})", "error: 需要为 minimax 配置登录态或凭据"},
        {R"({"base_resp": {"status_code": 2013}})", "error: minimax 请求失败：MiniMax API 错误: status_code=2013"},
        {R"({"base_resp": {"status_code": 1002, "status_msg": "rate limit exceeded"}})",
         "error: minimax 请求失败：MiniMax API 错误: rate limit exceeded"},
        // A server that echoes the key back does not get it shown.
        {R"({"base_resp": {"status_code": 2049, "status_msg": "invalid key mm-sub-key"}})",
         "error: minimax 请求失败：MiniMax API 错误: invalid key ***"},
        {R"({"base_resp": {"status_code": 0}, "model_remains": []})",
         "snapshot: 来自 MiniMax 国内官方 Token Plan remains 接口。"},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(failure(body), expected);
    }
    // A key without an active plan is a key refused, not the vendor's failure.
    for (auto [code, kind] :
         {std::pair{2013, ProviderErrorCode::vendorError}, std::pair{1004, ProviderErrorCode::authRequired},
          std::pair{1008, ProviderErrorCode::authRequired}}) {
        server.respond("GET", kPath, 200, R"({"base_resp": {"status_code": )" + std::to_string(code) + "}}");
        try {
            provider->fetchUsage();
            ADD_FAILURE() << "no error for " << code;
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.code(), kind) << code;
        }
    }
    // A long status text is cut, not carried whole into the error list.
    std::string longMessage(100'000, 'x');
    std::string result = failure(R"({"base_resp": {"status_code": 9, "status_msg": ")" + longMessage + R"("}})");
    EXPECT_LT(result.size(), 1000u);
}

TEST_F(MiniMaxTokenPlanUsageProviderTest, AMemberOfAnUnexpectedTypeCostsOnlyItself) {
    // Counts, percents and statuses as decimal text are read; members of other types are left
    // out, and so is an element of model_remains that is no object.
    auto snapshot = fetch(R"({"base_resp": {"status_code": "0"}, "plan_name": 5, "plan": "plus",
        "model_remains": ["a", 7,
            {"model_name": "MiniMax-M2", "current_interval_total_count": "1500",
             "current_interval_remaining_count": "1200", "end_time": 1.5, "current_interval_status": "1"},
            {"model_name": "speech-02", "current_interval_remaining_percent": "64",
             "current_weekly_remaining_percent": {"value": 80}, "current_weekly_status": "3",
             "weekly_end_time": "1800200000"},
            {"model_name": ["video"], "current_interval_remaining_percent": 12.6,
             "current_interval_usage_count": 18446744073709551616}]})");
    EXPECT_EQ(textOf(snapshot.planName), "plus");
    EXPECT_EQ(test::drawn(snapshot.windows),
              (std::vector<QuotaWindow>{
                  window("MiniMax-M2", 1500, 300, 1200, MetricUnit::requests, std::nullopt, "minimax-m2"),
                  window("speech-02", 100, 36, 64, MetricUnit::percent, std::nullopt, "speech-02"),
                  window("Token Plan 窗口", 100, 87, 13, MetricUnit::percent, std::nullopt, "token-plan")}));
    // What is not JSON, or not an object, is still a clear failure of the answer.
    const std::string prefix = "error: minimax 解析失败：MiniMax Token Plan JSON 解析失败: ";
    // A top-level array gets the fixed not-an-object message; a truncated body is matched on the
    // prefix only.
    EXPECT_EQ(failure(R"(["model_remains"])"), prefix + "响应应为 JSON 对象");
    EXPECT_EQ(failure(R"({"model_remains": )").rfind(prefix, 0), 0u);
    // A wrong type for model_remains or base_resp is not a parse failure: the answer becomes a
    // snapshot without windows.
    for (const char* body : {R"({"model_remains": {}})", R"({"base_resp": "ok"})", R"({"model_remains": "none"})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(failure(body), "snapshot: 来自 MiniMax 国内官方 Token Plan remains 接口。");
    }
}

// With no key stored, the snapshot asks for an API key with source apiKey, and its interface row
// gives the full address rather than the fetched snapshot's method and path.
TEST(MiniMaxTokenPlanUsageProvider, UnconfiguredSnapshotPointsToTheSubscriptionPage) {
    auto provider = std::dynamic_pointer_cast<CredentialRequiredUsageProviding>(
        makeDefaultMiniMaxProvider(std::make_shared<ExactCredential>(std::nullopt),
                                   std::make_shared<CurlHttpTransport>(), std::make_shared<FixedClock>(test::kNow)));
    ASSERT_NE(provider, nullptr);

    UsageSnapshot expected;
    expected.product = ProviderCatalog::product(ProductID::miniMax);
    expected.planName = "MiniMax Token Plan";
    expected.subscriptionStatus = SubscriptionStatus::unknown;
    expected.authState = AuthState::needsAPIKey();
    expected.lastUpdated = test::kNow;
    expected.source = SnapshotSource::apiKey;
    expected.notes = {"在 MiniMax 控制台复制订阅 Key，并设置环境变量 MINIMAX_CN_SUBSCRIPTION_KEY。",
                      "订阅 Key 用于 Token Plan 套餐额度，不是按量计费 API Key。"};
    expected.detailGroups = {{"获取方式",
                              {{"官方接口", "GET https://api.minimaxi.com/v1/token_plan/remains"},
                               {"凭据来源", "MINIMAX_CN_SUBSCRIPTION_KEY"},
                               {"控制台", "https://platform.minimaxi.com/user-center/payment/token-plan"}}}};
    EXPECT_EQ(test::drawn(provider->unconfiguredSnapshot()), expected);
}

}  // namespace
}  // namespace tallywick
