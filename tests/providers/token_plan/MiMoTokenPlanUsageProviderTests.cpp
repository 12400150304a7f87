/*
 * Tests the cookie-based token plan provider end to end against a local HTTPS test server. The
 * fixture wires the default provider to a stub credential, a transport pointed at that server and
 * a fixed clock, and each test scripts one answer on the usage path before fetching. The cookie
 * formatter is checked on its own for how it turns a pasted token into a Cookie header. The other
 * tests pin how credit items become monthly quota windows, which answers fail and with which error
 * code, and what the snapshot says before any credential is stored.
 */
#include <gtest/gtest.h>

#include "TokenPlanTestSupport.h"
#include "model/ProviderError.h"
#include "providers/ProviderCatalog.h"
#include "providers/mimo/MiMoCookieFormatter.h"
#include "providers/token_plan/TokenPlanWiring.h"

namespace tallywick {
namespace {

using test::ExactCredential;
using test::HttpsTestServer;

// Every scripted answer in this file is registered on this path, and the first fixture test checks
// that the request target equals it.
const std::string kPath = "/api/v1/tokenPlan/usage";
// Shared by the detail rows of the success snapshot and of the unconfigured snapshot, so both
// expectations name the same console entry.
const std::string kConsole = "https://platform.xiaomimimo.com/console/plan-manage";

// A credits item's monthly window; several items make several, each keyed by its item.
QuotaWindow credits(std::string title, std::int64_t limit, std::int64_t used, std::int64_t remaining, std::string key) {
    // Fields in aggregate order: monthly kind, title, limit, used, remaining, credits unit, no
    // reset date, an empty eighth member, then the key.
    return {QuotaWindowKind::monthly, std::move(title), limit, used,          remaining,
            MetricUnit::credits,      std::nullopt,     {},    std::move(key)};
}

// The only caller passes an empty message and then replaces notes and detailGroups, so the fields
// that matter here are the unknown status, the needs-login auth state and the dashboard source.
UsageSnapshot expiredSnapshot(const std::string& message) {
    UsageSnapshot s;
    s.product = ProviderCatalog::product(ProductID::xiaomiMimo);
    s.planName = "MiMo Token Plan";
    s.subscriptionStatus = SubscriptionStatus::unknown;
    s.authState = AuthState::needsLogin(AuthMethod::webOAuth);
    s.lastUpdated = test::kNow;
    s.source = SnapshotSource::officialDashboard;
    s.notes = {message};
    s.detailGroups = {{"获取方式", {{"控制台", kConsole}, {"凭据来源", "MIMO_PLATFORM_SERVICE_TOKEN"}}}};
    return s;
}

// Members initialise in declaration order, so the server exists before transportTo(server) is
// taken. The credential is shared so a test can save a token into it after the provider is built.
class MiMoTokenPlanUsageProviderTest : public testing::Test {
protected:
    HttpsTestServer server{{"platform.xiaomimimo.com"}};
    std::shared_ptr<ExactCredential> credential = std::make_shared<ExactCredential>("mimo-token");
    ProviderPointer provider =
        makeDefaultMiMoProvider(credential, test::transportTo(server), std::make_shared<FixedClock>(test::kNow));

    // fetchUsage throws on failure, so this helper suits only answers expected to succeed; failing
    // answers go through test::outcome or a try block.
    UsageSnapshot fetch(const std::string& body, int status = 200) {
        server.respond("GET", kPath, status, body);
        return provider->fetchUsage();
    }
};

// Every form of the same token, whether bare, quoted, prefixed, padded with whitespace or with the
// prefix doubled, normalises to one prefixed, double-quoted value.
TEST(MiMoCookieFormatter, AcceptsEveryWayTheTokenIsPasted) {
    const std::string quoted = "api-platform_serviceToken=\"abc.DEF-123\"";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc.DEF-123", quoted},
        {"\"abc.DEF-123\"", quoted},
        {"api-platform_serviceToken=abc.DEF-123", quoted},
        {"api-platform_serviceToken=\"abc.DEF-123\"", quoted},
        {"  api-platform_serviceToken= abc.DEF-123 \n", quoted},
        {"api-platform_serviceToken=api-platform_serviceToken=abc.DEF-123", quoted},
        // "=" inside (Base64 padding) is sent without added quotes.
        {"dG9rZW4=", "api-platform_serviceToken=dG9rZW4="},
        {"api-platform_serviceToken=dG9rZW4==", "api-platform_serviceToken=dG9rZW4=="},
    };
    // SCOPED_TRACE names the pasted input, so a failure shows which case broke.
    for (const auto& [pasted, header] : cases) {
        SCOPED_TRACE(pasted);
        EXPECT_EQ(MiMoCookieFormatter::cookieHeader(pasted), header);
    }
}

// The token is saved with surrounding spaces, quotes and a newline, and the header check shows it
// is sent trimmed and quoted. Traced items: 1200 of 5000 leaves 3800; used -5 counts as 0; used
// 7000 over a 5000 limit keeps 7000 used with 0 left; a limit of 0, an empty or missing name, or a
// missing limit drops the item; a missing used counts as 0.
TEST_F(MiMoTokenPlanUsageProviderTest, SendsTheCookieAndMapsCreditItems) {
    credential->saveCredential("  api-platform_serviceToken=\"eyJhbGciOi.J9\"\n", ProductID::xiaomiMimo);
    auto snapshot = fetch(R"({"code": 0, "data": {"usage": {"percent": 24.5, "items": [
        {"name": "plan_total_token", "used": 1200, "limit": 5000, "percent": 24},
        {"name": "compensation_total_token", "used": 0, "limit": 1000},
        {"name": "bonus", "used": -5, "limit": 100},
        {"name": "overdrawn", "used": 7000, "limit": 5000},
        {"name": "x", "limit": 0},
        {"name": "", "used": 1, "limit": 10},
        {"used": 1, "limit": 10},
        {"name": "no-limit", "used": 1},
        {"name": "fresh", "limit": 300}
    ]}}})");

    // The cookie is the only credential sent; no Authorization header may appear.
    auto request = server.lastRequest();
    EXPECT_EQ(request.target, kPath);
    EXPECT_EQ(request.header("Cookie"), "api-platform_serviceToken=\"eyJhbGciOi.J9\"");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "Tallywick/1.0");
    EXPECT_FALSE(request.hasHeader("Authorization"));

    UsageSnapshot expected;
    expected.product = ProviderCatalog::product(ProductID::xiaomiMimo);
    expected.planName = "MiMo Token Plan";
    expected.subscriptionStatus = SubscriptionStatus::active;
    expected.authState = AuthState::authenticated(AuthMethod::webOAuth);
    // The two known item names get fixed titles and the short keys "plan" and "compensation". The
    // top-level percent and the item percent of 24 make no window because the counts are present.
    expected.windows = {credits("套餐 Credits", 5000, 1200, 3800, "plan"),
                        credits("补偿 Credits", 1000, 0, 1000, "compensation"), credits("bonus", 100, 0, 100, "bonus"),
                        credits("overdrawn", 5000, 7000, 0, "overdrawn"), credits("fresh", 300, 0, 300, "fresh")};
    expected.lastUpdated = test::kNow;
    // A fetched answer is marked officialAPI, while the unconfigured snapshot uses
    // officialDashboard.
    expected.source = SnapshotSource::officialAPI;
    expected.notes = {"来自小米 MiMo 控制台 tokenPlan/usage 接口（需浏览器登录 Cookie）。",
                      "Cookie 通常约 1 天过期，请从 platform.xiaomimimo.com 控制台重新复制。"};
    expected.detailGroups = {{"获取方式",
                              {{"官方接口", "GET /api/v1/tokenPlan/usage"},
                               {"凭据来源", "MIMO_PLATFORM_SERVICE_TOKEN"},
                               {"控制台", kConsole}}}};
    EXPECT_EQ(test::drawn(snapshot), expected);
}

// An answer with nothing to read, or a refused cookie, is a failure (the shared refresh keeps the
// last good numbers beside it), never a reading that replaces them.
TEST_F(MiMoTokenPlanUsageProviderTest, AnswersWithoutCreditsAndARefusedCookieAreFailures) {
    // Every body here yields the same no-credits failure. That includes a JSON code of 401 sent
    // with HTTP 200: only the HTTP status marks the cookie as refused.
    for (const char* body :
         {R"({"data": {"usage": {"percent": 12}}})", "{}", R"({"data": null})", R"({"data": {"usage": {"items": []}}})",
          R"({"data": {"usage": {"items": [{"name": "x", "limit": 0}]}}})", R"({"code": 401, "message": "未登录"})"}) {
        SCOPED_TRACE(body);
        server.respond("GET", kPath, 200, body);
        EXPECT_EQ(test::outcome(*provider), "error: MiMo Token Plan 响应未包含可解析的 Credits 项");
    }
    // An HTTP 401 with an empty body must throw with authRequired, not return a reading.
    server.respond("GET", kPath, 401, "");
    try {
        provider->fetchUsage();
        ADD_FAILURE() << "a refused cookie gave a reading";
    } catch (const std::exception& error) {
        EXPECT_EQ(textOf(errorMessage(error)), "MiMo 登录 Cookie 已失效，请重新从控制台复制。");
        EXPECT_EQ(errorCode(error), ProviderErrorCode::authRequired);
    }
}

// The 429 text names both causes, because the answer does not say whether the limit is on requests
// or on the plan.
TEST_F(MiMoTokenPlanUsageProviderTest, TooManyRequestsSaysItMayAlsoBeThePlanUsedUp) {
    server.respond("GET", kPath, 429, R"({"error":{"code":"429","message":"Too many requests","type":"limitation"}})");
    EXPECT_EQ(test::outcome(*provider),
              "error: xiaomi-mimo 请求失败：MiMo Token Plan 返回 HTTP "
              "429：请求过于频繁，或套餐额度已用完（接口未说明是哪一种），"
              "请稍后再试");
}

// The answers of late 2026: percents as objects {"source", "parsedValue"} beside the counts,
// which win where they are there; an item whose limit is 0 is no window.
TEST_F(MiMoTokenPlanUsageProviderTest, ReadsPercentObjectsAndPrefersTheCounts) {
    // Traced: counts 1200/5000 win over the 0.1 percent; 0.25 of 1000 gives 250 used and 750 left;
    // a source of "1.5" without parsedValue gives 600 of 400, so 0 left; the padded text " 0.5 "
    // gives 100 of 200. monthUsage adds no windows, and underscores in names become hyphens in
    // keys.
    auto snapshot = fetch(R"({"code": 0, "data": {
        "monthUsage": {"percent": 0.24, "items": []},
        "usage": {"percent": {"source": "0.24", "parsedValue": 0.24}, "items": [
            {"name": "plan_total_token", "used": 1200, "limit": 5000, "percent": {"source": "0.10", "parsedValue": 0.1}},
            {"name": "compensation_total_token", "limit": 1000, "percent": {"source": "0.25", "parsedValue": 0.25}},
            {"name": "bonus_token", "limit": 400, "percent": {"source": "1.5"}},
            {"name": "trial_token", "limit": 200, "percent": " 0.5 "},
            {"name": "expired_token", "used": 0, "limit": 0, "percent": {"source": "0", "parsedValue": 0}}
        ]}}})");
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::webOAuth));
    EXPECT_EQ(
        test::drawn(snapshot.windows),
        (std::vector<QuotaWindow>{
            credits("套餐 Credits", 5000, 1200, 3800, "plan"), credits("补偿 Credits", 1000, 250, 750, "compensation"),
            // Overdrawn: the fraction passes 1.
            credits("bonus_token", 400, 600, 0, "bonus-token"), credits("trial_token", 200, 100, 100, "trial-token")}));
}

// A member of an unexpected type costs that member, never the rest of the answer.
TEST_F(MiMoTokenPlanUsageProviderTest, AMemberOfAnUnexpectedTypeCostsOnlyItself) {
    // Traced: a string code "0" and a string used "1200" are still read, the non-object items and
    // the numeric name drop out, an object as used counts as 0, a limit of 1e19 drops its item,
    // and a limit given as "20" is read as 20.
    auto snapshot = fetch(R"({"code": "0", "data": {"usage": {"percent": "12%", "items": [
        "x", 7,
        {"name": "plan_total_token", "used": "1200", "limit": 5000, "percent": [0.2]},
        {"name": 1, "used": 1, "limit": 10},
        {"name": "compensation_total_token", "used": {"v": 3}, "limit": 1000},
        {"name": "bonus_token", "used": 5, "limit": 1e19},
        {"name": "gift_token", "used": 2, "limit": "20"}
    ]}}})");
    EXPECT_EQ(test::drawn(snapshot.windows),
              (std::vector<QuotaWindow>{credits("套餐 Credits", 5000, 1200, 3800, "plan"),
                                        credits("补偿 Credits", 1000, 0, 1000, "compensation"),
                                        credits("gift_token", 20, 2, 18, "gift-token")}));
    // What is not a JSON object is still a clear failure of the answer.
    server.respond("GET", kPath, 200, R"({"data": [)");
    // A truncated body fails JSON parsing; only the fixed prefix is compared because the parser's
    // own text follows it.
    EXPECT_EQ(test::outcome(*provider).rfind("error: xiaomi-mimo 解析失败：MiMo Token Plan JSON 解析失败: ", 0), 0u);
    // Valid JSON that is not an object gets its own fixed parse message.
    server.respond("GET", kPath, 200, "[]");
    EXPECT_EQ(test::outcome(*provider),
              "error: xiaomi-mimo 解析失败：MiMo Token Plan JSON 解析失败: 响应应为 JSON 对象");
    // A data member of another type is no data: the answer has nothing to show, which is a failure.
    server.respond("GET", kPath, 200, R"({"data": []})");
    EXPECT_EQ(test::outcome(*provider), "error: MiMo Token Plan 响应未包含可解析的 Credits 项");
}

// No credential is stored, so only unconfiguredSnapshot is called. The cast must succeed, which
// shows the default provider implements CredentialRequiredUsageProviding.
TEST(MiMoTokenPlanUsageProvider, UnconfiguredSnapshotExplainsTheCookie) {
    auto provider = std::dynamic_pointer_cast<CredentialRequiredUsageProviding>(
        makeDefaultMiMoProvider(std::make_shared<ExactCredential>(std::nullopt), std::make_shared<CurlHttpTransport>(),
                                std::make_shared<FixedClock>(test::kNow)));
    ASSERT_NE(provider, nullptr);
    UsageSnapshot expected = expiredSnapshot("");
    expected.notes = {
        "MiMo Token Plan 暂无公开 Key 查询接口。",
        "请登录控制台，在开发者工具 Network 中复制 api-platform_serviceToken 到 MIMO_PLATFORM_SERVICE_TOKEN。"};
    // Unlike the fetched snapshot, the credential-source row carries a Cookie suffix and there is
    // no official-interface row.
    expected.detailGroups = {
        {"获取方式", {{"控制台", kConsole}, {"凭据来源", "MIMO_PLATFORM_SERVICE_TOKEN（Cookie）"}}}};
    EXPECT_EQ(test::drawn(provider->unconfiguredSnapshot()), expected);
}

}  // namespace
}  // namespace tallywick
