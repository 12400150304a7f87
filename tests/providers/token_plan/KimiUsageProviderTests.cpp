/*
 * Checks the Kimi usage provider against a local HTTPS server. Each fixture test registers a JSON
 * body for GET /coding/v1/usages, calls fetchUsage, and compares the drawn snapshot, its windows,
 * or the error text with hand-built values. Together the tests cover the full mapping, partial and
 * newer response shapes, error envelopes, type errors, a very large body, the unconfigured
 * snapshot, lenient integer decoding and the https-only endpoint rule. The fixture's clock is
 * fixed at test::kNow, so lastUpdated can be compared exactly.
 */
#include <gtest/gtest.h>

#include "TokenPlanTestSupport.h"
#include "model/ProviderError.h"
#include "providers/ProviderCatalog.h"
#include "providers/kimi/KimiUsageProvider.h"
#include "providers/token_plan/FlexibleIntString.h"
#include "providers/token_plan/TokenPlanWiring.h"

namespace tallywick {
namespace {

using test::ExactCredential;
using test::HttpsTestServer;

// Dereferences the parse result without a check, so every literal passed here must be a valid
// internet date-time.
TimePoint at(const char* text) { return *parseInternetDateTime(text); }

// Builds an expected request-counted window. Length and key default to unset and empty, so most
// cases name only the fields they test.
QuotaWindow window(QuotaWindowKind kind, std::string title, std::optional<std::int64_t> limit,
                   std::optional<std::int64_t> used, std::optional<std::int64_t> remaining,
                   std::optional<TimePoint> reset = std::nullopt, std::optional<std::int64_t> lengthMinutes = {},
                   std::string key = {}) {
    return {kind, std::move(title), limit, used, remaining, MetricUnit::requests, reset, lengthMinutes, std::move(key)};
}

// A window of a "usages" ratio: percent used out of 100.
QuotaWindow percentWindow(QuotaWindowKind kind, std::string title, std::int64_t used,
                          std::optional<TimePoint> reset = std::nullopt, std::optional<std::int64_t> lengthMinutes = {},
                          std::string key = {}) {
    // Limit is always 100 and remaining is derived from used. For example, used 13 gives remaining
    // 87.
    return {kind, std::move(title), 100, used, 100 - used, MetricUnit::percent, reset, lengthMinutes, std::move(key)};
}

class KimiUsageProviderTest : public testing::Test {
protected:
    // The server answers for api.kimi.com, the provider's default host, and the provider reaches
    // it through test::transportTo(server).
    HttpsTestServer server{{"api.kimi.com"}};
    // The key "sk-kimi-test" reappears in the Authorization header and is masked as *** in error
    // texts further down.
    ProviderPointer provider =
        makeDefaultKimiProvider(std::make_shared<ExactCredential>("sk-kimi-test"), test::transportTo(server),
                                std::make_shared<FixedClock>(test::kNow));

    // Registers the body as a 200 answer on the one path the provider requests, then runs a full
    // fetch and mapping.
    UsageSnapshot fetch(const std::string& body) {
        server.respond("GET", "/coding/v1/usages", 200, body);
        return provider->fetchUsage();
    }
};

// Weekly: limit "100" (text) minus remaining 37 gives used 63, and the .250 fraction of the reset
// survives. The +08:00 reset 12:00 maps to 04:00Z. Limit 12.9 truncates to 12, while "12a" and
// "next week" are unreadable, so used, remaining and reset stay unset. Unknown members such as
// user.id and something_new are ignored.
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

    // The request must carry the credential as a Bearer token and ask for JSON.
    auto request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/coding/v1/usages");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-kimi-test");
    EXPECT_EQ(request.header("Accept"), "application/json");

    UsageSnapshot expected;
    expected.product = ProviderCatalog::product(ProductID::kimi);
    // LEVEL_INTERMEDIATE is shown as 标准 after the product name.
    expected.planName = "Kimi Code · 标准";
    expected.subscriptionStatus = SubscriptionStatus::active;
    expected.authState = AuthState::authenticated(AuthMethod::apiKey);
    expected.windows = {
        window(QuotaWindowKind::weekly, "周额度", 100, 63, 37, at("2027-01-20T00:00:00.250Z")),
        // More left than the limit: used stops at 0.
        window(QuotaWindowKind::rolling5Hours, "5 小时频控", 50, 0, 60, at("2027-01-15T04:00:00Z"), 300),
        // The entry without detail is skipped but still counts for the number.
        window(QuotaWindowKind::custom, "额度窗口 3", 12, std::nullopt, std::nullopt, std::nullopt, 60),
    };
    expected.lastUpdated = test::kNow;
    expected.source = SnapshotSource::officialAPI;
    expected.notes = {"来自 Kimi Code Token Plan 用量接口；与开放平台按量余额无关。",
                      "额度含 7 天周窗口与 5 小时滚动频控，所有设备与 API Key 共享。"};
    // With a pasted key the method group names the path only and marks the host as the default.
    expected.detailGroups = {{"获取方式",
                              {{"官方接口", "GET /coding/v1/usages"},
                               {"凭据来源", "已粘贴的 Key"},
                               {"接口主机", "api.kimi.com（默认）"},
                               {"控制台", "https://www.kimi.com/code/console"}}}};
    EXPECT_EQ(test::drawn(snapshot), expected);
}

// Each case maps one body and checks only the plan name and windows. Null members behave like
// absent ones. A weekly window appears when limit or remaining is readable; "abc" and true give
// neither, so it is dropped. Negative remaining (-5) is kept, and an empty resetTime gives no
// reset.
TEST_F(KimiUsageProviderTest, MapsPartialAnswers) {
    struct Case {
        const char* body;
        std::string planName;
        std::vector<QuotaWindow> windows;
    };
    // 300 TIME_UNIT_HOUR becomes 18000 minutes with key "300h", and only exactly 300 minutes
    // counts as the 5-hour window. An entry without window takes key "limit-N" from its 1-based
    // position. INT64_MAX minus INT64_MIN would overflow, so used is clamped to INT64_MAX. Unknown
    // levels are shown raw, and an empty or missing level gives just "Kimi Code".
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
         {window(QuotaWindowKind::custom, "额度窗口 1", 3, 2, 1, std::nullopt, 18000, "300h"),
          window(QuotaWindowKind::custom, "额度窗口 2", 9, 0, 9, std::nullopt, {}, "limit-2")}},
        {R"({"limits": [{}, {"window": {"duration": 300, "timeUnit": "TIME_UNIT_MINUTE"}, "detail": {"limit": 10, "remaining": 4, "resetTime": "2027-01-15T09:00:00Z"}}]})",
         "Kimi Code",
         {window(QuotaWindowKind::rolling5Hours, "5 小时频控", 10, 6, 4, at("2027-01-15T09:00:00Z"), 300)}},
        // The length in other units; one that is not positive or does not fit states none.
        {R"({"limits": [{"window": {"duration": 5, "timeUnit": "TIME_UNIT_HOUR"}, "detail": {"limit": 1}},
                        {"window": {"duration": 86400, "timeUnit": "TIME_UNIT_SECOND"}, "detail": {"limit": 2}},
                        {"window": {"duration": 7, "timeUnit": "TIME_UNIT_DAY"}, "detail": {"limit": 3}},
                        {"window": {"duration": 0, "timeUnit": "TIME_UNIT_MINUTE"}, "detail": {"limit": 4}},
                        {"window": {"duration": 9223372036854775807, "timeUnit": "TIME_UNIT_DAY"}, "detail": {"limit": 5}},
                        {"window": {"duration": 90, "timeUnit": "TIME_UNIT_FORTNIGHT"}, "detail": {"limit": 6}}]})",
         "Kimi Code",
         {window(QuotaWindowKind::rolling5Hours, "5 小时频控", 1, std::nullopt, std::nullopt, std::nullopt, 300),
          window(QuotaWindowKind::custom, "额度窗口 2", 2, std::nullopt, std::nullopt, std::nullopt, 1440, "1d"),
          window(QuotaWindowKind::custom, "额度窗口 3", 3, std::nullopt, std::nullopt, std::nullopt, 10080, "7d"),
          window(QuotaWindowKind::custom, "额度窗口 4", 4, std::nullopt, std::nullopt, std::nullopt, {}, "limit-4"),
          window(QuotaWindowKind::custom, "额度窗口 5", 5, std::nullopt, std::nullopt, std::nullopt, {}, "limit-5"),
          window(QuotaWindowKind::custom, "额度窗口 6", 6, std::nullopt, std::nullopt, std::nullopt, {}, "limit-6")}},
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
    // SCOPED_TRACE labels any failure with the body, because all cases share one test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto snapshot = fetch(c.body);
        EXPECT_EQ(textOf(snapshot.planName), c.planName);
        EXPECT_EQ(test::drawn(snapshot.windows), c.windows);
    }
}

// Bodies that state used, wrap everything in a code/data/quota envelope, or give usage as ratios.
TEST_F(KimiUsageProviderTest, ReadsTheNewerShapes) {
    using K = QuotaWindowKind;
    struct Case {
        const char* body;
        std::string planName;
        std::vector<QuotaWindow> windows;
    };
    // 2000−120=1880 and 200−7=193; 60−75 is clamped to 0. When used, remaining and limit are all
    // stated (4, 5, 10), they are kept as given, not recomputed. Ratios become percents: 0.3 gives
    // 30, and 0.125 gives 13. Windows appear in the provider's order, not body order: 5 hours
    // before weekly, 12 hours before 1 day before unnamed periods. An unknown name keeps its text
    // as title and a lower-cased key.
    const std::vector<Case> cases = {
        // Buckets that state what is spent, as decimal text: remaining follows, not below 0.
        {R"({"usage": {"used": "120", "limit": "2000", "resetTime": "2027-01-18T00:00:00Z"},
             "limits": [{"window": {"duration": 300, "timeUnit": "TIME_UNIT_MINUTE"},
                         "detail": {"used": "7", "limit": "200", "resetTime": "2027-01-15T10:00:00Z"}},
                        {"window": {"duration": 60, "timeUnit": "TIME_UNIT_MINUTE"},
                         "detail": {"used": "75", "limit": "60"}},
                        {"detail": {"used": 4, "remaining": 5, "limit": 10}}]})",
         "Kimi Code",
         {window(K::weekly, "周额度", 2000, 120, 1880, at("2027-01-18T00:00:00Z")),
          window(K::rolling5Hours, "5 小时频控", 200, 7, 193, at("2027-01-15T10:00:00Z"), 300),
          window(K::custom, "额度窗口 2", 60, 75, 0, std::nullopt, 60, "1h"),
          window(K::custom, "额度窗口 3", 10, 4, 5, std::nullopt, {}, "limit-3")}},
        // Ratios in snake case beside the limits: the counted 5 hours keep their counts and
        // take the ratio's reset time; the months come from the ratios.
        {R"({"limits": [{"window": {"duration": 300, "timeUnit": "TIME_UNIT_MINUTE"},
                         "detail": {"limit": "200", "remaining": "150"}}],
             "usages": {"limit_5h": {"used_ratio": 0.9, "reset_time": "2027-01-15T10:00:00Z"},
                        "limit_month_total": {"used_ratio": 0.3, "reset_time": "2027-02-01T00:00:00Z"},
                        "limit_month_code": {"used_ratio": 0.125}}})",
         "Kimi Code",
         {window(K::rolling5Hours, "5 小时频控", 200, 50, 150, at("2027-01-15T10:00:00Z"), 300),
          percentWindow(K::monthly, "月度总额度", 30, at("2027-02-01T00:00:00Z"), {}, "total"),
          percentWindow(K::monthly, "月度 Code 额度", 13, std::nullopt, {}, "code")}},
        // The envelope with camel-case ratios.
        {R"({"code": 0, "data": {"kind": "ok", "quota": {"extraUsage": null, "usages": {
                "limit7d": {"resetAt": "2027-01-20T00:00:00Z", "usedRatio": 0.3},
                "limit5h": {"resetAt": "2027-01-15T12:00:00.000Z", "usedRatio": 0.12}}}}})",
         "Kimi Code",
         {percentWindow(K::rolling5Hours, "5 小时频控", 12, at("2027-01-15T12:00:00Z"), 300),
          percentWindow(K::weekly, "周额度", 30, at("2027-01-20T00:00:00Z"), 10080)}},
        // The envelope around the older members: the weekly counts win over the weekly ratio.
        {R"({"code": 0, "message": "ok", "data": {"quota": {
                "usage": {"limit": "100", "remaining": "40"},
                "usages": {"limit7d": {"usedRatio": 0.61, "resetAt": "2027-01-20T00:00:00Z"}},
                "user": {"membership": {"level": "LEVEL_ADVANCED"}}}}})",
         "Kimi Code · 高级",
         {window(K::weekly, "周额度", 100, 60, 40, at("2027-01-20T00:00:00Z"))}},
        // Other periods by their stated length, an unknown name as it is, an empty ratio skipped.
        {R"({"usages": {"limit_1d": {"used_ratio": 1}, "limit_12h": {"used_ratio": 0},
                        "limitBurst": {"usedRatio": 0.5}, "limit_5h": {"used_ratio": null}, "limit_7d": null}})",
         "Kimi Code",
         {percentWindow(K::custom, "12 小时额度", 0, std::nullopt, 720, "12h"),
          percentWindow(K::custom, "1 天额度", 100, std::nullopt, 1440, "1d"),
          percentWindow(K::custom, "limitBurst", 50, std::nullopt, {}, "limitburst")}},
        {R"({"code": 0})", "Kimi Code", {}},
        {R"({"code": 0, "data": {"kind": "ok", "quota": null}})", "Kimi Code", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto snapshot = fetch(c.body);
        EXPECT_EQ(textOf(snapshot.planName), c.planName);
        EXPECT_EQ(test::drawn(snapshot.windows), c.windows);
    }
}

// A non-zero code becomes an error with the code and the server's message, read from "message" or
// "msg", with the key masked. A non-string message leaves only the code. The data of a failing
// envelope is not read, so usedRatio 7 raises no ratio error. A code given as text is a parsing
// error, not a server error.
TEST_F(KimiUsageProviderTest, AFailingEnvelopeShowsTheServersMessageWithoutTheKey) {
    const std::string prefix = "error: kimi 请求失败：Kimi Code 用量接口返回错误";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"code": 40100, "message": "invalid api key sk-kimi-test", "data": null})",
         prefix + "（code=40100）: invalid api key ***"},
        {R"({"code": 500, "msg": "服务繁忙，请稍后再试", "data": {"usages": {"limit5h": {"usedRatio": 7}}}})",
         prefix + "（code=500）: 服务繁忙，请稍后再试"},
        {R"({"code": -1, "message": {"text": "no"}})", prefix + "（code=-1）"},
        {R"({"code": "40100", "message": "invalid"})",
         "error: kimi 解析失败：Kimi Code 用量接口 JSON 解析失败: 字段 “code” 应为整数"},
    };
    // The structured binding reuses one server path, so each iteration must respond again before
    // reading the outcome.
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        server.respond("GET", "/coding/v1/usages", 200, body);
        EXPECT_EQ(test::outcome(*provider), expected);
    }
    // A long message is cut, not carried whole into the error list.
    server.respond("GET", "/coding/v1/usages", 200,
                   R"({"code": 9, "message": ")" + std::string(100'000, 'x') + R"("})");
    // 100 000 characters must shrink below 1000, so the message is truncated somewhere between.
    EXPECT_LT(test::outcome(*provider).size(), 1000u);
}

// Each body has one bad usage member, and the error quotes the field name as spelled in the body.
// Ratios must be JSON numbers in 0–1 inclusive, since 0 and 1 pass in the newer-shapes test.
// Periods and usages must be objects, reset_time must be a string, and quota must be an object or
// null.
TEST_F(KimiUsageProviderTest, ARatioThatIsNotAShareFailsWithAClearMessage) {
    // Percents (12), text ("12%", "0.12") and shares beyond 0–1 are not guessed at.
    const std::string prefix = "error: kimi 解析失败：Kimi Code 用量接口 JSON 解析失败: ";
    const std::string snake = prefix + "字段 “used_ratio” 应为 0 到 1 之间的数字";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"usages": {"limit_5h": {"used_ratio": 1.5}}})", snake},
        {R"({"usages": {"limit_5h": {"used_ratio": -0.1}}})", snake},
        {R"({"usages": {"limit_5h": {"used_ratio": 12}}})", snake},
        {R"({"usages": {"limit_5h": {"used_ratio": "12%"}}})", snake},
        {R"({"usages": {"limit_5h": {"used_ratio": "0.12"}}})", snake},
        {R"({"usages": {"limit_5h": {"used_ratio": true}}})", snake},
        {R"({"code": 0, "data": {"quota": {"usages": {"limit7d": {"usedRatio": [0.3]}}}}})",
         prefix + "字段 “usedRatio” 应为 0 到 1 之间的数字"},
        {R"({"usages": {"limit_5h": 0.3}})", prefix + "字段 “limit_5h” 应为对象"},
        {R"({"usages": [{"limit_5h": {"used_ratio": 0.3}}]})", prefix + "字段 “usages” 应为对象"},
        {R"({"usages": {"limit_5h": {"used_ratio": 0.3, "reset_time": 1800000000}}})",
         prefix + "字段 “reset_time” 应为字符串"},
        {R"({"code": 0, "data": {"quota": "none"}})", prefix + "字段 “quota” 应为对象"},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        server.respond("GET", "/coding/v1/usages", 200, body);
        EXPECT_EQ(test::outcome(*provider), expected);
    }
}

// Numbers truncate toward zero (12.9→12, −12.9→−12) and may use exponents (1e3→1000). Text must be
// an optional sign then digits only: leading zeros pass, but decimals, spaces, an empty string or
// a lone sign do not. Both forms must fit in int64, so the unsigned maximum and 1e30 give none.
// Booleans, null, arrays and objects also give none.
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
        // Decodes straight from parsed JSON without the provider, so these rules hold for each
        // amount field that uses FlexibleIntString.
        EXPECT_EQ(FlexibleIntString::decode(nlohmann::json::parse(c.json)).intValue, c.value);
    }
}

// Structural type errors throw ProviderError of kind parsingFailed, and no partial snapshot is
// returned. Duration is strict, unlike amounts: text "300" and 300.5 are rejected, and 1e30
// reports the 64-bit range instead. A numeric resetTime is an error, while an unreadable resetTime
// string is only dropped. A wrong-typed usage fails the whole body even when limits is valid.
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
            // Reached only if fetchUsage returned normally, so a missing throw is recorded instead
            // of passing silently.
            ADD_FAILURE() << "no error";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.kind(), ProviderError::Case::parsingFailed);
            EXPECT_EQ(error.description(), "kimi 解析失败：Kimi Code 用量接口 JSON 解析失败: " + reason);
        }
    }
}

// Over 2 MiB of detail-less entries are skipped, and the final entry still maps to the 5-hour
// window, whose title carries no position number.
TEST_F(KimiUsageProviderTest, ReadsALargeAnswer) {
    // Megabytes of entries the mapping does not know, around the one it does.
    std::string padding;
    // Appends whole entries until the text passes 2 MiB; each ends with a comma, so the closing
    // entry keeps the array valid.
    while (padding.size() < 2 * 1024 * 1024)
        padding += R"({"window":{"duration":1440,"timeUnit":"TIME_UNIT_MINUTE"}},)";
    auto snapshot =
        fetch(R"({"limits": [)" + padding +
              R"({"window":{"duration":300,"timeUnit":"TIME_UNIT_MINUTE"},"detail":{"limit":5,"remaining":5}}]})");
    ASSERT_EQ(snapshot.windows.size(), 1u);
    EXPECT_EQ(snapshot.windows[0].kind, QuotaWindowKind::rolling5Hours);
}

TEST(KimiUsageProvider, UnconfiguredSnapshotNamesTheFullEndpoint) {
    // With no credential the provider must be a CredentialRequiredUsageProviding, or the cast
    // yields null and ASSERT_NE stops the test. A real CurlHttpTransport is passed because
    // unconfiguredSnapshot is expected to need no server.
    auto provider = std::dynamic_pointer_cast<CredentialRequiredUsageProviding>(
        makeDefaultKimiProvider(std::make_shared<ExactCredential>(std::nullopt), std::make_shared<CurlHttpTransport>(),
                                std::make_shared<FixedClock>(test::kNow)));
    ASSERT_NE(provider, nullptr);

    UsageSnapshot expected;
    expected.product = ProviderCatalog::product(ProductID::kimi);
    // Without a key the plan has no level, status is unknown, and the source is apiKey rather than
    // officialAPI.
    expected.planName = "Kimi Code";
    expected.subscriptionStatus = SubscriptionStatus::unknown;
    expected.authState = AuthState::needsAPIKey();
    expected.lastUpdated = test::kNow;
    expected.source = SnapshotSource::apiKey;
    expected.notes = {"在 Kimi Code 控制台创建 API Key，并设置环境变量 KIMI_CODING_API_KEY。",
                      "这是 Kimi Code Token Plan 配额，不是 Kimi 开放平台按量余额。"};
    // Unlike the pasted-key snapshot, the endpoint is a full URL, the credential source is the
    // environment variable, and there is no host row.
    expected.detailGroups = {{"获取方式",
                              {{"官方接口", "GET https://api.kimi.com/coding/v1/usages"},
                               {"凭据来源", "KIMI_CODING_API_KEY"},
                               {"控制台", "https://www.kimi.com/code/console"}}}};
    EXPECT_EQ(test::drawn(provider->unconfiguredSnapshot()), expected);
}

// The constructor throws std::invalid_argument for http or a missing scheme, and HTTPS in capitals
// is accepted, so the scheme check ignores case.
TEST(KimiCodingUsageClient, RefusesAnEndpointThatIsNotHttps) {
    auto transport = std::make_shared<CurlHttpTransport>();
    EXPECT_THROW(KimiCodingUsageClient("http://api.kimi.com/coding/v1/usages", transport), std::invalid_argument);
    EXPECT_THROW(KimiCodingUsageClient("api.kimi.com/coding/v1/usages", transport), std::invalid_argument);
    EXPECT_NO_THROW(KimiCodingUsageClient("HTTPS://api.kimi.com/coding/v1/usages", transport));
}

}  // namespace
}  // namespace tallywick
