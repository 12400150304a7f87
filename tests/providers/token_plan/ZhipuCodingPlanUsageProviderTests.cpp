/*
 * Drives the provider built by makeDefaultZhipuProvider through a local HTTPS test server
 * answering for open.bigmodel.cn, with the real transport wrapped in ObservedTransport and a fixed
 * clock at test::kNow. A fetch asks two endpoints, the quota limits and the subscription list, and
 * the fixture's fetch sets both answers before calling fetchUsage, so each test goes straight from
 * JSON text to a snapshot. Snapshots are compared after test::drawn turns their messages into
 * reader text, and failures are compared as the single text test::outcome builds. The tests cover
 * request headers, how each limit entry becomes a window, plan naming, unreadable answers, and how
 * one failing or cancelled request ends the other.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "TokenPlanTestSupport.h"
#include "model/ProviderError.h"
#include "platform/Cancellation.h"
#include "providers/ProviderCatalog.h"
#include "providers/token_plan/TokenPlanWiring.h"

namespace tallywick {
namespace {

using test::ExactCredential;
using test::HttpsTestServer;

// The two paths a fetch requests; endingOf joins them to the mainland host to find the URL that
// was noted.
const std::string kQuota = "/api/monitor/usage/quota/limit";
const std::string kSubscriptions = "/api/biz/subscription/list";
// The console page that the expected snapshots list under their console detail item.
const std::string kUsagePage = "https://bigmodel.cn/coding-plan/personal/usage";

// The real transport, noting for each URL how its exchange ended: the status, or the kind of
// transport failure (so a test can tell a cancelled request from one that timed out).
class ObservedTransport final : public HttpTransport {
public:
    // Wraps the transport that test::transportTo builds, so requests still reach the test server.
    explicit ObservedTransport(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}

    // Passes the request through unchanged and records its ending under the full request URL
    // before returning or rethrowing. Only HttpTransportError is caught, so other exceptions pass
    // through with no ending recorded.
    HttpResponse data(const HttpRequest& request) override {
        try {
            HttpResponse response = inner_->data(request);
            note(request.url, "HTTP " + std::to_string(response.status));
            return response;
        } catch (const HttpTransportError& error) {
            // Every kind except cancelled is recorded as "failed", which is what lets a test tell
            // a cancelled request from one that ended any other way. The bare rethrow keeps the
            // provider seeing the same error it would get without the wrapper.
            note(request.url, error.kind() == HttpTransportError::Kind::cancelled ? "cancelled" : "failed");
            throw;
        }
    }

    // Looks up the ending only on the mainland host. A path that was never requested yields an
    // empty string, because operator[] inserts an empty entry.
    std::string endingOf(const std::string& path) {
        std::lock_guard lock(mutex_);
        return endings_["https://open.bigmodel.cn" + path];
    }

private:
    // The lock is needed because the provider's two requests are in flight at once (both hang
    // together in the cancellation tests), so endings can be noted from different threads. A later
    // exchange with the same URL overwrites the earlier ending.
    void note(const std::string& url, std::string ending) {
        std::lock_guard lock(mutex_);
        endings_[url] = std::move(ending);
    }

    std::shared_ptr<HttpTransport> inner_;
    std::mutex mutex_;
    // Holds the last ending for each full URL, guarded by mutex_.
    std::map<std::string, std::string> endings_;
};

// Builds an expected window with its fields in aggregate order. The empty braces value-initialize
// the member between the reset time and the key, and an empty key is what the tests expect for
// windows that need no key to tell them apart.
QuotaWindow window(QuotaWindowKind kind, std::string title, std::int64_t limit, std::int64_t used,
                   std::int64_t remaining, MetricUnit unit, std::optional<TimePoint> reset = std::nullopt,
                   std::string key = {}) {
    return {kind, std::move(title), limit, used, remaining, unit, reset, {}, std::move(key)};
}

// The expected snapshot of a provider that cannot read usage. The unconfigured test starts from it
// and overrides auth state, source, notes and detail groups, so what it keeps from here is the
// product, the generic plan name, the unknown subscription status and kNow.
UsageSnapshot blockedSnapshot(const std::string& message) {
    UsageSnapshot s;
    s.product = ProviderCatalog::product(ProductID::zhipu);
    s.planName = "GLM Coding Plan";
    s.subscriptionStatus = SubscriptionStatus::unknown;
    s.authState = AuthState::needsLogin(AuthMethod::webOAuth);
    s.lastUpdated = test::kNow;
    s.source = SnapshotSource::officialDashboard;
    s.notes = {message, "智谱国内用量查询常需浏览器登录态；请打开控制台用量统计页面查看 5 小时与周额度。"};
    s.detailGroups = {{"获取方式", {{"控制台", kUsagePage}, {"备用凭据", "浏览器 Cookie（维护成本高）"}}}};
    return s;
}

// Wraps limit entries in a successful quota answer, adding level only when it is non-empty. For
// example, limitsBody(x, "pro") gives {"code": 200, "success": true, "data": {"limits": [x],
// "level": "pro"}}.
std::string limitsBody(const std::string& limits, const std::string& level = "") {
    return R"({"code": 200, "success": true, "data": {"limits": [)" + limits + "]" +
           (level.empty() ? "" : R"(, "level": ")" + level + "\"") + "}}";
}

// Members are initialized in declaration order, so the server exists before the transport that
// reaches it. The provider shares the credential and transport objects that the tests later change
// or inspect.
class ZhipuCodingPlanUsageProviderTest : public testing::Test {
protected:
    HttpsTestServer server{{"open.bigmodel.cn"}};
    std::shared_ptr<ObservedTransport> transport = std::make_shared<ObservedTransport>(test::transportTo(server));
    // The provider holds this same object, so a test can replace the stored key after the provider
    // is built.
    std::shared_ptr<ExactCredential> credential = std::make_shared<ExactCredential>("zp.key-0001");
    ProviderPointer provider =
        makeDefaultZhipuProvider(credential, transport, std::make_shared<FixedClock>(test::kNow));

    // Sets both answers with status 200, then fetches. The default subscription answer is an empty
    // list, so the plan name comes from the quota answer unless a test passes subscriptions.
    UsageSnapshot fetch(const std::string& quota, const std::string& subscriptions = R"({"data": []})") {
        server.respond("GET", kQuota, 200, quota);
        server.respond("GET", kSubscriptions, 200, subscriptions);
        return provider->fetchUsage();
    }
};

TEST_F(ZhipuCodingPlanUsageProviderTest, AsksBothEndpointsAndMapsTheThreeWindows) {
    // Stores the key with leading spaces and a trailing newline. The header checks below show the
    // provider trims it before sending.
    credential->saveCredential("   zp.key-0001\n", ProductID::zhipu);
    auto snapshot = fetch(limitsBody(R"(
            {"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "percentage": 42, "nextResetTime": 1800003600123},
            {"type": "TOKENS_LIMIT", "unit": 6, "number": 7, "percentage": 7},
            {"type": "TIME_LIMIT", "unit": 5, "number": 1, "usage": 1000, "currentValue": 120, "remaining": 880,
             "usageDetails": [{"modelCode": "search-prime", "usage": 100}]})",
                                     "pro"),
                          R"({"data": [{"productName": "GLM Coding Max", "status": "VALID"}]})");

    auto requests = server.requests();
    // Exactly one request per endpoint. Their order is not checked, because the set compares paths
    // only.
    ASSERT_EQ(requests.size(), 2u);
    std::set<std::string> paths;
    for (const auto& request : requests) {
        paths.insert(request.target);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Authorization"), "zp.key-0001");  // the bare key, no "Bearer"
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("Accept-Language"), "zh-CN,zh;q=0.9");
        EXPECT_TRUE(request.body.empty());
    }
    EXPECT_EQ(paths, (std::set<std::string>{kQuota, kSubscriptions}));

    UsageSnapshot expected;
    expected.product = ProviderCatalog::product(ProductID::zhipu);
    // The level of the quota answer names the plan whose windows are shown.
    expected.planName = "GLM Coding Pro";
    expected.subscriptionStatus = SubscriptionStatus::active;
    expected.authState = AuthState::authenticated(AuthMethod::apiKey);
    // Worked: percentage 42 becomes 100 allowed, 42 used and 58 left, in percent. nextResetTime
    // 1800003600123 is in milliseconds and is kept to the millisecond as 1800003600.123 seconds.
    // The weekly entry has no reset time, so its window has none. The TIME_LIMIT entry uses its
    // own counts (1000 allowed, 120 used, 880 left), and its usageDetails add no window.
    expected.windows = {
        window(QuotaWindowKind::rolling5Hours, "5 小时 Token 窗口", 100, 42, 58, MetricUnit::percent,
               *timePointFromUnixSeconds(1800003600.123)),
        window(QuotaWindowKind::weekly, "每周 Token 窗口", 100, 7, 93, MetricUnit::percent),
        window(QuotaWindowKind::monthly, "MCP / 搜索月度", 1000, 120, 880, MetricUnit::requests),
    };
    expected.lastUpdated = test::kNow;
    expected.source = SnapshotSource::officialAPI;
    expected.notes = {"来自智谱国内 GLM Coding Plan monitor 接口。",
                      "若 API Key 返回空响应，请改用控制台用量统计页面查看。"};
    // With a key configured, the details name the official endpoint and the environment variable
    // the key comes from, alongside the console page.
    expected.detailGroups = {
        {"获取方式",
         {{"官方接口", "GET /api/monitor/usage/quota/limit"}, {"凭据来源", "ZHIPU_API_KEY"}, {"控制台", kUsagePage}}}};
    // Going through drawn lets the expected literal texts match the catalogue messages the
    // provider produced.
    EXPECT_EQ(test::drawn(snapshot), expected);
}

TEST_F(ZhipuCodingPlanUsageProviderTest, ReadsTheAnswerTheVendorDescribesToday) {
    // The weekly window as unit 6 with one week, beside the 5-hour window and the month of MCP calls.
    auto snapshot = fetch(R"({"code": 200, "msg": "操作成功", "success": true, "data": {"level": "max", "limits": [
        {"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "percentage": 27, "nextResetTime": 1800007200000},
        {"type": "TOKENS_LIMIT", "unit": 6, "number": 1, "percentage": 64, "nextResetTime": 1800432000000},
        {"type": "TIME_LIMIT", "unit": 5, "number": 1, "usage": 4000, "currentValue": 350, "remaining": 3650,
         "percentage": 9, "nextResetTime": 1801872000000,
         "usageDetails": [{"modelCode": "search-prime", "usage": 300}, {"modelCode": "web-reader", "usage": 50}]}]}})");
    // Level "max" names the plan even though the subscription list is empty.
    EXPECT_EQ(textOf(snapshot.planName), "GLM Coding Max");
    // Millisecond reset times divide to whole seconds, e.g. 1800007200000 to 1800007200. The
    // TIME_LIMIT percentage 9 is ignored because its counts give 4000, 350 and 3650.
    const std::vector<QuotaWindow> expected = {
        window(QuotaWindowKind::rolling5Hours, "5 小时 Token 窗口", 100, 27, 73, MetricUnit::percent,
               TimePoint{} + Seconds(1'800'007'200)),
        window(QuotaWindowKind::weekly, "每周 Token 窗口", 100, 64, 36, MetricUnit::percent,
               TimePoint{} + Seconds(1'800'432'000)),
        window(QuotaWindowKind::monthly, "MCP / 搜索月度", 4000, 350, 3650, MetricUnit::requests,
               TimePoint{} + Seconds(1'801'872'000)),
    };
    EXPECT_EQ(test::drawn(snapshot.windows), expected);
}

TEST_F(ZhipuCodingPlanUsageProviderTest, MapsEachKindOfLimit) {
    using K = QuotaWindowKind;
    using U = MetricUnit;
    // Each case pairs one limit entry with the window it should yield, or nullopt when the entry
    // must be dropped. With only a percentage, 130 clamps to 100 used and 0 left, and -5 clamps to
    // 0 used. A nextResetTime of 0 or -1 gives no reset.
    struct Case {
        const char* limit;
        std::optional<QuotaWindow> window;
    };
    // Further traces: unit and number pairs outside the known windows become custom windows keyed
    // like "tokens-u3-n1", or "tokens-other" when there is no unit. 900 used of 500 clamps used to
    // 500 while the reported 3 left stands, and 60000 allowed with 50000 left gives 10000 used. A
    // zero, missing or negative allowance drops the entry, as does an unknown or missing type.
    // With INT64_MAX allowed and -INT64_MAX used, remaining stays INT64_MAX instead of wrapping. A
    // credit percentage of 24.6 rounds to 25.
    const std::vector<Case> cases = {
        {R"({"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "percentage": 130})",
         window(K::rolling5Hours, "5 小时 Token 窗口", 100, 100, 0, U::percent)},
        {R"({"type": "TOKENS_LIMIT", "unit": 6, "number": 7, "percentage": -5, "nextResetTime": 0})",
         window(K::weekly, "每周 Token 窗口", 100, 0, 100, U::percent)},
        {R"({"type": "TOKENS_LIMIT", "unit": 3, "number": 1, "percentage": 10})",
         window(K::custom, "Token 额度", 100, 10, 90, U::percent, std::nullopt, "tokens-u3-n1")},
        // Unit 6 is the week, with the number 7 of early answers, 1, or none.
        {R"({"type": "TOKENS_LIMIT", "unit": 6, "percentage": 10})",
         window(K::weekly, "每周 Token 窗口", 100, 10, 90, U::percent)},
        {R"({"type": "TOKENS_LIMIT", "unit": 6, "number": 2, "percentage": 10})",
         window(K::custom, "Token 额度", 100, 10, 90, U::percent, std::nullopt, "tokens-u6-n2")},
        {R"({"type": "TOKENS_LIMIT", "percentage": 10, "nextResetTime": -1})",
         window(K::custom, "Token 额度", 100, 10, 90, U::percent, std::nullopt, "tokens-other")},
        // The counts win over the percentage, which the server rounds down (1438 of 12000 is
        // sent as 11): the allowance of a token window is a token count.
        {R"({"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "usage": 800000, "currentValue": 200000})",
         window(K::rolling5Hours, "5 小时 Token 窗口", 800000, 200000, 600000, U::tokens)},
        {R"({"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "usage": 12000, "currentValue": 1438, "percentage": 11})",
         window(K::rolling5Hours, "5 小时 Token 窗口", 12000, 1438, 10562, U::tokens)},
        // The amount left alone tells the amount used.
        {R"({"type": "TOKENS_LIMIT", "unit": 6, "number": 1, "usage": 60000, "remaining": 50000, "percentage": 16})",
         window(K::weekly, "每周 Token 窗口", 60000, 10000, 50000, U::tokens)},
        {R"({"type": "TOKENS_LIMIT", "unit": 6, "number": 7, "usage": 500, "currentValue": 900, "remaining": 3})",
         window(K::weekly, "每周 Token 窗口", 500, 500, 3, U::tokens)},
        {R"({"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "usage": 0})", std::nullopt},
        {R"({"type": "TOKENS_LIMIT", "unit": 3, "number": 5})", std::nullopt},
        {R"({"type": "TIME_LIMIT", "usage": 1000, "currentValue": 1500})",
         window(K::monthly, "MCP / 搜索月度", 1000, 1000, 0, U::requests)},
        // An allowance without the amount used: the percentage says how much of it is used.
        {R"({"type": "TIME_LIMIT", "usage": 1000, "percentage": 99})",
         window(K::monthly, "MCP / 搜索月度", 100, 99, 1, U::percent)},
        {R"({"type": "TIME_LIMIT", "usage": 1000})", window(K::monthly, "MCP / 搜索月度", 1000, 0, 1000, U::requests)},
        {R"({"type": "TIME_LIMIT", "usage": 0, "currentValue": 1})", std::nullopt},
        {R"({"type": "TIME_LIMIT", "percentage": 50})", window(K::monthly, "MCP / 搜索月度", 100, 50, 50, U::percent)},
        {R"({"type": "TIME_LIMIT", "usage": -9223372036854775807, "currentValue": 9223372036854775807})", std::nullopt},
        {R"({"type": "TIME_LIMIT", "usage": 9223372036854775807, "currentValue": -9223372036854775807})",
         window(K::monthly, "MCP / 搜索月度", INT64_MAX, -INT64_MAX, INT64_MAX, U::requests)},
        // Credit windows: the allowance and the amount used where the answer has both, the
        // percentage otherwise; the reported remaining amount wins.
        {R"({"type": "CREDIT_LIMIT", "unit": 3, "number": 5, "usage": 28000, "currentValue": 5184, "remaining": 22815,
             "percentage": 18, "nextResetTime": 1800003600000})",
         window(K::rolling5Hours, "5 小时 Credits 窗口", 28000, 5184, 22815, U::credits,
                TimePoint{} + Seconds(1'800'003'600))},
        {R"({"type": "CREDIT_LIMIT", "unit": 3, "number": 5, "usage": 12000, "currentValue": 1438, "percentage": 11})",
         window(K::rolling5Hours, "5 小时 Credits 窗口", 12000, 1438, 10562, U::credits)},
        {R"({"type": "CREDIT_LIMIT", "unit": 6, "number": 1, "percentage": 25})",
         window(K::weekly, "每周 Credits 窗口", 100, 25, 75, U::percent)},
        {R"({"type": "CREDIT_LIMIT", "unit": 6, "number": 1, "percentage": 24.6})",
         window(K::weekly, "每周 Credits 窗口", 100, 25, 75, U::percent)},
        {R"({"type": "CREDIT_LIMIT", "unit": 6, "number": 1, "usage": 140000, "percentage": 25})",
         window(K::weekly, "每周 Credits 窗口", 100, 25, 75, U::percent)},
        {R"({"type": "CREDIT_LIMIT", "unit": 4, "number": 1, "usage": 100, "currentValue": 7})",
         window(K::custom, "Credits 额度", 100, 7, 93, U::credits, std::nullopt, "credits-u4-n1")},
        {R"({"type": "CREDIT_LIMIT", "unit": 3, "number": 5})", std::nullopt},
        {R"({"type": "REQUEST_LIMIT", "usage": 10, "percentage": 5})", std::nullopt},
        {R"({"usage": 10, "percentage": 5})", std::nullopt},
    };
    // Unit 9 with number 9 always gives a custom window, so every fetch keeps this one. Placing it
    // after the case makes the case's window, when there is one, windows[0].
    const std::string other = R"({"type": "TOKENS_LIMIT", "unit": 9, "number": 9, "percentage": 1})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // A second, known limit keeps the snapshot from turning into the blocked one.
        auto snapshot = fetch(limitsBody(std::string(c.limit) + "," + other));
        // A dropped entry still leaves the fetch authenticated, since the other limit gives
        // something to show.
        ASSERT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::apiKey));
        // Two windows when the case yields one, otherwise only the custom one; this is how a
        // dropped entry is detected.
        ASSERT_EQ(snapshot.windows.size(), c.window ? 2u : 1u);
        if (c.window) {
            EXPECT_EQ(test::drawn(snapshot.windows)[0], *c.window);
        }
    }
}

TEST_F(ZhipuCodingPlanUsageProviderTest, ResolvesThePlanName) {
    // A percentage-only token entry, enough to keep the answer from failing while level and
    // subscriptions vary.
    const std::string limit = R"({"type": "TOKENS_LIMIT", "percentage": 1})";
    // Level matching trims and ignores case, so " MAX " means max. Any other non-empty level is
    // uppercased after the generic name, and "max-ß" becomes "MAX-SS" because uppercasing maps ß
    // to SS. The first subscription's name is used untrimmed, but only when it is not blank, and
    // later subscriptions are never consulted.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        // The three levels name their plans, whatever the subscriptions say.
        {R"({"data": [{"productName": " "}, {"productName": "GLM Coding Pro"}]})", "lite", "GLM Coding Lite"},
        {R"({"data": [{"productName": "GLM Coding Lite", "status": "EXPIRED"}]})", " MAX ", "GLM Coding Max"},
        {R"({"data": []})", "pro", "GLM Coding Pro"},
        // Any other level: the first subscription's name; a blank name falls through to the level.
        {R"({"data": [{"productName": " GLM Coding Pro ", "status": "EXPIRED"}]})", "team", " GLM Coding Pro "},
        {R"({"data": [{"productName": " "}, {"productName": "GLM Coding Pro"}]})", "team", "GLM Coding Plan · TEAM"},
        {R"({})", "max-ß", "GLM Coding Plan · MAX-SS"},
        {R"({"data": null})", "", "GLM Coding Plan"},
        {R"({"data": [{"status": "VALID"}]})", "", "GLM Coding Plan"},
    };
    // The same fixture provider serves every case in turn, so each plan name must come from that
    // case's answers alone.
    for (const auto& [subscriptions, level, planName] : cases) {
        SCOPED_TRACE(subscriptions + " " + level);
        EXPECT_EQ(textOf(fetch(limitsBody(limit, level), subscriptions).planName), planName);
    }
    // Without a level, a credit plan is told by its 5-hour or weekly allowance, after the
    // subscription's own name.
    const std::vector<std::tuple<std::string, std::string, std::string>> credits = {
        {R"({"type": "CREDIT_LIMIT", "unit": 3, "number": 5, "usage": 2000, "currentValue": 10})", R"({"data": []})",
         "GLM Coding Lite"},
        {R"({"type": "CREDIT_LIMIT", "unit": 6, "number": 1, "usage": 60000, "currentValue": 10})", R"({"data": []})",
         "GLM Coding Pro"},
        {R"({"type": "CREDIT_LIMIT", "unit": 6, "number": 1, "usage": 140000, "currentValue": 10})", R"({"data": []})",
         "GLM Coding Max"},
        {R"({"type": "CREDIT_LIMIT", "unit": 3, "number": 5, "usage": 5000, "currentValue": 10})", R"({"data": []})",
         "GLM Coding Plan"},
        {R"({"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "usage": 2000, "currentValue": 10})", R"({"data": []})",
         "GLM Coding Plan"},
        {R"({"type": "CREDIT_LIMIT", "unit": 3, "number": 5, "usage": 2000, "currentValue": 10})",
         R"json({"data": [{"productName": "GLM Coding Lite (Legacy)"}]})json", "GLM Coding Lite (Legacy)"},
    };
    // Traces: a 2000 allowance on the 5-hour credit window names Lite, 60000 weekly names Pro, and
    // 140000 weekly names Max. 5000 on the 5-hour window matches none, and the token entry with
    // 2000 does not name a plan, so both give the generic name. A subscription name is used ahead
    // of any allowance.
    for (const auto& [entry, subscriptions, planName] : credits) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(textOf(fetch(limitsBody(entry), subscriptions).planName), planName);
    }
}

// An answer that cannot be read, or that has nothing to show, is a failure: the shared refresh
// keeps the last good numbers beside it (a reading would replace them).
TEST_F(ZhipuCodingPlanUsageProviderTest, AnswersItCannotReadAreFailures) {
    // A readable quota answer, used where only the subscription side should fail.
    const std::string good = limitsBody(R"({"type": "TOKENS_LIMIT", "percentage": 1})");
    // Prefix shared by every parse failure; each case adds the reason.
    const std::string parsing = "zhipu 解析失败：智谱 Coding Plan JSON 解析失败: ";
    struct Case {
        std::string quota;
        std::string subscriptions;
        std::string message;
    };
    // An unsuccessful code, an empty list, a TIME_LIMIT without counts, and a percentage sent as
    // text all leave no window, and they fail the same way. An empty subscription body, or an
    // answer that is not a JSON object on either endpoint, is a parse error instead.
    const std::vector<Case> cases = {
        {R"({"code": 1001, "success": false, "msg": "令牌已过期"})", R"({"data": []})",
         "智谱 Coding Plan 响应未包含可展示的额度窗口"},
        {R"({"data": {"limits": []}})", R"({"data": []})", "智谱 Coding Plan 响应未包含可展示的额度窗口"},
        {R"({"data": {"limits": [{"type": "TIME_LIMIT"}]}})", R"({"data": []})",
         "智谱 Coding Plan 响应未包含可展示的额度窗口"},
        // Every member of the wrong type left out, nothing is left to show.
        {limitsBody(R"({"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "percentage": "42%"})"), R"({"data": []})",
         "智谱 Coding Plan 响应未包含可展示的额度窗口"},
        {good, "", "zhipu 解析失败：智谱 Coding Plan 返回空响应（国内接口常需浏览器 Cookie）"},
        {good, "[]", parsing + "响应应为 JSON 对象"},
        {"[1]", R"({"data": []})", parsing + "响应应为 JSON 对象"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quota + " / " + c.subscriptions);
        server.respond("GET", kQuota, 200, c.quota);
        server.respond("GET", kSubscriptions, 200, c.subscriptions);
        // outcome reduces the thrown error to its shown description, so the whole message text is
        // compared.
        EXPECT_EQ(test::outcome(*provider), "error: " + c.message);
    }
}

// A member of an unexpected type costs that member, never the rest of the answer.
TEST_F(ZhipuCodingPlanUsageProviderTest, AMemberOfAnUnexpectedTypeCostsOnlyItself) {
    using K = QuotaWindowKind;
    using U = MetricUnit;
    struct Case {
        std::string quota;
        std::string subscriptions;
        std::string planName;
        std::vector<QuotaWindow> windows;
    };
    // A code, success flag or level of the wrong type is ignored, so the level names no plan here.
    // Data that is an object rather than a list gives no subscriptions, and a first subscription
    // that is not an object with a string name gives no name, even though a later one has one.
    const std::vector<Case> cases = {
        // The code, success flag and level of other types; the subscriptions of other shapes.
        {R"({"code": "200", "success": "true", "data": {"level": ["pro"], "limits": [
            {"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "percentage": 42}]}})",
         R"({"data": {"productName": "x"}})",
         "GLM Coding Plan",
         {window(K::rolling5Hours, "5 小时 Token 窗口", 100, 42, 58, U::percent)}},
        {limitsBody(R"({"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "percentage": 42})"),
         // The first subscription's name is the one that counts: of another type, it is none.
         R"({"data": [7, {"productName": 1}, {"productName": "GLM Coding Pro"}]})",
         "GLM Coding Plan",
         {window(K::rolling5Hours, "5 小时 Token 窗口", 100, 42, 58, U::percent)}},
        // An element that is no object is skipped; counts as decimal text are read; a reset
        // time beyond 64 bits is none; a percentage of another type leaves the counts.
        {limitsBody(R"("x", {"type": "CREDIT_LIMIT", "unit": "3", "number": 5, "usage": "12000", "currentValue": 1438,
                       "percentage": {"value": 11}, "nextResetTime": 1e20},
                      {"type": 5, "unit": 6, "percentage": 3},
                      {"type": "CREDIT_LIMIT", "unit": 6, "number": 1, "usage": [140000], "percentage": 25})"),
         R"({"data": []})",
         "GLM Coding Pro",  // told by the 5-hour allowance
         {window(K::rolling5Hours, "5 小时 Credits 窗口", 12000, 1438, 10562, U::credits),
          window(K::weekly, "每周 Credits 窗口", 100, 25, 75, U::percent)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quota + " / " + c.subscriptions);
        const auto snapshot = fetch(c.quota, c.subscriptions);
        EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::apiKey));
        EXPECT_EQ(textOf(snapshot.planName), c.planName);
        // In the third case, the weekly credit entry's usage is an array and is ignored. Only its
        // percentage 25 remains, giving 100, 25 and 75 in percent. The 5-hour entry reads "3" and
        // "12000" as numbers, giving 12000, 1438 and 10562 credits, and that 12000 allowance names
        // the plan Pro.
        EXPECT_EQ(test::drawn(snapshot.windows), c.windows);
    }
}

TEST_F(ZhipuCodingPlanUsageProviderTest, ASubscriptionFailureFailsTheFetchEvenWhenTheQuotaIsFine) {
    server.respond("GET", kQuota, 200, limitsBody(R"({"type": "TOKENS_LIMIT", "percentage": 1})"));
    server.respond("GET", kSubscriptions, 500, "");
    // The quota alone would give a window, yet the 500 from the subscription list fails the whole
    // fetch, with that status in the message.
    EXPECT_EQ(test::outcome(*provider), "error: zhipu 请求失败：智谱 Coding Plan 返回 HTTP 500");
}

TEST_F(ZhipuCodingPlanUsageProviderTest, AFailingRequestCancelsTheOtherAndIsTheOneReported) {
    // The subscription list fails while the quota request is still waiting: the quota request
    // is cancelled at once (not left to time out) and does not hide the cause.
    server.hang("GET", kQuota);
    server.respond("GET", kSubscriptions, 500, "");
    EXPECT_EQ(test::outcome(*provider), "error: zhipu 请求失败：智谱 Coding Plan 返回 HTTP 500");
    // The hung quota request was ended as cancelled by the other request's failure, so it did not
    // run into a timeout.
    EXPECT_EQ(transport->endingOf(kQuota), "cancelled");

    // The quota request refused while the subscription list waits: a refusal, reported as such.
    server.respond("GET", kQuota, 401, "");
    server.hang("GET", kSubscriptions);
    // A 401 is reported as a missing login or credential, not as an HTTP status.
    EXPECT_EQ(test::outcome(*provider), "error: 需要为 zhipu 配置登录态或凭据");
    EXPECT_EQ(transport->endingOf(kSubscriptions), "cancelled");
}

TEST_F(ZhipuCodingPlanUsageProviderTest, TheCallersCancellationReachesBothRequests) {
    server.hang("GET", kQuota);
    server.hang("GET", kSubscriptions);
    std::stop_source caller;
    // The stop token reaches the provider through a Cancellation::Scope on the thread that calls
    // fetchUsage, and the test expects it to cut both requests in flight.
    auto result = std::async(std::launch::async, [&] {
        Cancellation::Scope scope(caller.get_token());
        return test::outcome(*provider);
    });
    // Waits up to 1000 × 10 ms = 10 s for both requests to reach the server before stopping, so
    // the stop hits two requests in flight rather than none.
    for (int i = 0; i < 1000 && server.requestCount() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server.requestCount(), 2u);
    caller.request_stop();
    // The reported cause names the host of the cancelled request.
    EXPECT_EQ(result.get(), "error: zhipu 请求失败：智谱 Coding Plan 请求失败: 请求 open.bigmodel.cn 已取消");
    EXPECT_EQ(transport->endingOf(kQuota), "cancelled");
    EXPECT_EQ(transport->endingOf(kSubscriptions), "cancelled");
}

TEST(ZhipuCodingPlanUsageProvider, UnconfiguredSnapshotPointsToTheUsagePage) {
    // With no credential the factory returns the credential-required kind of provider; a failed
    // cast leaves nullptr and stops the test.
    auto provider = std::dynamic_pointer_cast<CredentialRequiredUsageProviding>(
        makeDefaultZhipuProvider(std::make_shared<ExactCredential>(std::nullopt), std::make_shared<CurlHttpTransport>(),
                                 std::make_shared<FixedClock>(test::kNow)));
    ASSERT_NE(provider, nullptr);
    // Starts from the blocked snapshot and replaces auth state, source, notes and details. The
    // plan name stays generic and no windows are shown.
    UsageSnapshot expected = blockedSnapshot("");
    expected.authState = AuthState::needsAPIKey();
    expected.source = SnapshotSource::apiKey;
    expected.notes = {"设置环境变量 ZHIPU_API_KEY（GLM Coding Plan 控制台创建的 API Key）。",
                      "国内 monitor 接口对非浏览器请求不稳定，失败时请查看控制台用量统计。"};
    expected.detailGroups = {{"获取方式", {{"控制台", kUsagePage}, {"凭据来源", "ZHIPU_API_KEY"}}}};
    EXPECT_EQ(test::drawn(provider->unconfiguredSnapshot()), expected);
}

}  // namespace
}  // namespace tallywick
