// What the four token-plan providers share: the unconfigured snapshot without any request,
// trimmed credentials sent only in their header, and no crash on whatever a server returns.

#include <gtest/gtest.h>

#include <map>

#include "TokenPlanTestSupport.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "providers/token_plan/TokenPlanWiring.h"
#include "store/ReadingStore.h"
#include "support/RefusingPort.h"

namespace tallywick {
namespace {

using test::ExactCredential;
using test::HttpsTestServer;

// Describes one product's wiring to the suite. The size of paths is the number of requests a full
// fetch must make. credentialHeaderValue turns the trimmed key into the exact header text
// expected. make builds the provider the same way the app's own wiring does.
struct Product {
    ProductID id;
    std::string host;
    std::vector<std::string> paths;  // every endpoint the provider asks
    std::string credentialHeader;
    // Kimi and MiniMax send "Bearer " plus the key, Zhipu sends the bare key in Authorization, and
    // MiMo sends the key as a quoted cookie value.
    std::function<std::string(const std::string&)> credentialHeaderValue;
    std::function<ProviderPointer(std::shared_ptr<TokenPlanCredentialManaging>, std::shared_ptr<HttpTransport>,
                                  std::shared_ptr<const AppClock>)>
        make;
    // The variable the real credential store falls back to when the keyring holds nothing; only
    // the trimming test uses it.
    std::string environmentVariable;
    // What the unconfigured snapshot must report: an API key for three products, and a web login
    // for MiMo.
    AuthState unconfiguredAuthState;
};

// For example, "tp-Key" becomes "Bearer tp-Key".
std::string bearer(const std::string& key) { return "Bearer " + key; }

// A function-local static, so the map is built once on first use. at() on it throws for any
// ProductID that has no entry.
const std::map<ProductID, Product>& products() {
    static const std::map<ProductID, Product> all = {
        {ProductID::kimi,
         {ProductID::kimi,
          "api.kimi.com",
          {"/coding/v1/usages"},
          "Authorization",
          bearer,
          [](auto c, auto t, auto k) { return makeDefaultKimiProvider(c, t, k); },
          "KIMI_CODING_API_KEY",
          AuthState::needsAPIKey()}},
        {ProductID::zhipu,
         {ProductID::zhipu,
          "open.bigmodel.cn",
          {"/api/monitor/usage/quota/limit", "/api/biz/subscription/list"},
          "Authorization",
          [](const std::string& key) { return key; },
          [](auto c, auto t, auto k) { return makeDefaultZhipuProvider(c, t, k); },
          "ZHIPU_API_KEY",
          AuthState::needsAPIKey()}},
        {ProductID::miniMax,
         {ProductID::miniMax,
          "api.minimaxi.com",
          {"/v1/token_plan/remains"},
          "Authorization",
          bearer,
          [](auto c, auto t, auto k) { return makeDefaultMiniMaxProvider(c, t, k); },
          "MINIMAX_CN_SUBSCRIPTION_KEY",
          AuthState::needsAPIKey()}},
        {ProductID::xiaomiMimo,
         {ProductID::xiaomiMimo,
          "platform.xiaomimimo.com",
          {"/api/v1/tokenPlan/usage"},
          "Cookie",
          [](const std::string& key) { return "api-platform_serviceToken=\"" + key + "\""; },
          [](auto c, auto t, auto k) { return makeDefaultMiMoProvider(c, t, k); },
          "MIMO_PLATFORM_SERVICE_TOKEN",
          AuthState::needsLogin(AuthMethod::webOAuth)}},
    };
    return all;
}

// Runs each test once per product. product is declared before server because members initialise in
// declaration order and server's initialiser reads product.host.
class TokenPlanProviders : public testing::TestWithParam<ProductID> {
protected:
    const Product& product = products().at(GetParam());
    HttpsTestServer server{{product.host}};
    // A fixed clock, so lastUpdated can be compared with test::kNow exactly.
    std::shared_ptr<const AppClock> clock = std::make_shared<FixedClock>(test::kNow);

    // Each call builds a fresh provider whose requests go to this fixture's server. Tests that
    // need a different transport call product.make directly.
    ProviderPointer make(std::shared_ptr<TokenPlanCredentialManaging> credentials) {
        return product.make(std::move(credentials), test::transportTo(server), clock);
    }

    // A 3xx points at another host, which must never see the credential.
    void answerEverywhere(int status, const std::string& body, const std::string& contentType = "application/json") {
        // Every endpoint gets the same answer, so Zhipu's two requests both see it. The handler
        // captures by value because it runs after this call returns.
        for (const auto& path : product.paths) {
            server.on("GET", path, [=](const httplib::Request&, httplib::Response& response) {
                response.status = status;
                // Integer division maps 300–399 to 3; for example, 302 gets a Location on another
                // host.
                if (status / 100 == 3) response.set_header("Location", "https://login.example.net/?next=usage");
                response.set_content(body, contentType);
            });
        }
    }
};

// Covers both an empty keyring and a stored value that is blank once trimmed.
TEST_P(TokenPlanProviders, WithoutCredentialGiveTheUnconfiguredSnapshotWithoutAnyRequest) {
    // Nothing in the keyring nor the environment; then a stored value of white space only.
    for (auto credentials : std::vector<std::shared_ptr<TokenPlanCredentialManaging>>{
             test::keyringCredentials(), std::make_shared<ExactCredential>(" \t\r\n\u3000 ")}) {
        // The second credential mixes ASCII white space with U+3000. A trim that knew only ASCII
        // would keep a non-empty key, and the provider would send a request.
        auto provider = std::dynamic_pointer_cast<CredentialRequiredUsageProviding>(make(credentials));
        ASSERT_NE(provider, nullptr);
        UsageSnapshot unconfigured = provider->unconfiguredSnapshot();
        // Without a credential, fetchUsage returns the unconfigured snapshot instead of throwing.
        EXPECT_EQ(provider->fetchUsage(), unconfigured);
        EXPECT_EQ(unconfigured.product.id, GetParam());
        EXPECT_EQ(unconfigured.authState, product.unconfiguredAuthState);
        EXPECT_TRUE(unconfigured.windows.empty());
        EXPECT_EQ(unconfigured.subscriptionStatus, SubscriptionStatus::unknown);
        EXPECT_EQ(unconfigured.lastUpdated, test::kNow);
    }
    // Checked after both credential cases, so neither may reach the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_P(TokenPlanProviders, SendTheTrimmedCredentialInItsHeaderWithNoBody) {
    // Through the environment fallback of the real store, and untrimmed straight to the provider.
    const std::string key = "tp-Key_0123456789abcdef";
    answerEverywhere(200, "{}");  // no failure, so no request is cancelled before it arrives
    // The first credential comes through the real store's environment fallback; the second is
    // handed untrimmed straight to the provider.
    for (auto credentials : std::vector<std::shared_ptr<TokenPlanCredentialManaging>>{
             test::keyringCredentials({{product.environmentVariable, "  " + key + " \r\n"}}),
             std::make_shared<ExactCredential>("\n\t " + key + "  \n")}) {
        // Cleared for each credential, so the size check below counts one fetch only.
        server.clearRequests();
        // Only the requests matter here, so the rendered outcome is discarded.
        test::outcome(*make(credentials));
        auto requests = server.requests();
        // One request per endpoint: two for Zhipu, one for each other product.
        ASSERT_EQ(requests.size(), product.paths.size());
        for (const auto& request : requests) {
            EXPECT_EQ(request.method, "GET");
            EXPECT_EQ(request.target, request.path);  // no query
            // Compared against the untrimmed constant, so any white space left at either end
            // fails. For Kimi the header must be "Bearer tp-Key_0123456789abcdef".
            EXPECT_EQ(request.header(product.credentialHeader), product.credentialHeaderValue(key));
            EXPECT_EQ(request.header("Host"), product.host);
            EXPECT_TRUE(request.body.empty());
            // A GET with an empty body must carry no Content-Length header either.
            EXPECT_FALSE(request.hasHeader("Content-Length"));
        }
    }
}

// The store's own failure message must come out verbatim after "error: ", and no request may be
// made without a key.
TEST_P(TokenPlanProviders, PassOnAFailingCredentialStoreUnchanged) {
    auto provider = make(ExactCredential::failing("密钥环已锁定"));
    EXPECT_EQ(test::outcome(*provider), "error: 密钥环已锁定");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_P(TokenPlanProviders, RefuseACredentialWithALineBreakInsideWithoutShowingIt) {
    // Trimming only touches the ends; a line break inside must not split the header.
    auto provider = make(std::make_shared<ExactCredential>("secret-part-one\r\nX-Injected: secret-part-two"));
    std::string result = test::outcome(*provider);
    // The line break is reported as a request failure for the product. The prefix uses the
    // product's raw string, for example "xiaomi-mimo".
    EXPECT_TRUE(result.starts_with("error: " + rawString(GetParam()) + " 请求失败：")) << result;
    // Neither half of the credential may leak into the message.
    EXPECT_EQ(result.find("secret-part"), std::string::npos) << result;
    EXPECT_EQ(server.requestCount(), 0u);
}

// The same answer from every endpoint of the product, and what each product makes of it.
struct Answer {
    std::string name;
    int status;
    std::string body;
    std::map<ProductID, std::string> outcomes;
};

// Parser messages shared by all products, so each expected outcome only adds its product's own
// prefix.
const std::string notJSON = "内容不是有效的 JSON";
const std::string notObject = "响应应为 JSON 对象";
const std::string tooDeep = "JSON 内容嵌套过深（超过 512 层）";

// Status codes win over bodies: a 403 with a well-formed usage body is still a credential failure.
// An empty 200 is named as an empty answer by Kimi and Zhipu, but as a JSON parse failure by
// MiniMax and MiMo. A 300 000-deep array must stop at the parser's depth limit rather than exhaust
// the stack.
std::vector<Answer> answers() {
    return {
        {"unauthorized",
         401,
         "",
         {{ProductID::kimi, "error: 需要为 kimi 配置登录态或凭据"},
          {ProductID::zhipu, "error: 需要为 zhipu 配置登录态或凭据"},
          {ProductID::miniMax, "error: 需要为 minimax 配置登录态或凭据"},
          {ProductID::xiaomiMimo, "error: MiMo 登录 Cookie 已失效，请重新从控制台复制。"}}},
        {"forbidden",
         403,
         R"({"usage":{"limit":1,"remaining":1}})",
         {{ProductID::kimi, "error: 需要为 kimi 配置登录态或凭据"},
          {ProductID::zhipu, "error: 需要为 zhipu 配置登录态或凭据"},
          {ProductID::miniMax, "error: 需要为 minimax 配置登录态或凭据"},
          {ProductID::xiaomiMimo, "error: MiMo 登录 Cookie 已失效，请重新从控制台复制。"}}},
        {"server error",
         502,
         "<html>Bad Gateway</html>",
         {{ProductID::kimi, "error: kimi 请求失败：Kimi Code 用量接口返回 HTTP 502"},
          {ProductID::zhipu, "error: zhipu 请求失败：智谱 Coding Plan 返回 HTTP 502"},
          {ProductID::miniMax, "error: minimax 请求失败：MiniMax Token Plan 接口返回 HTTP 502"},
          {ProductID::xiaomiMimo, "error: xiaomi-mimo 请求失败：MiMo Token Plan 返回 HTTP 502"}}},
        {"redirect to a login page",
         302,
         "",
         {{ProductID::kimi, "error: kimi 请求失败：Kimi Code 用量接口返回 HTTP 302"},
          {ProductID::zhipu, "error: zhipu 请求失败：智谱 Coding Plan 返回 HTTP 302"},
          {ProductID::miniMax, "error: minimax 请求失败：MiniMax Token Plan 接口返回 HTTP 302"},
          {ProductID::xiaomiMimo, "error: xiaomi-mimo 请求失败：MiMo Token Plan 返回 HTTP 302"}}},
        {"empty body",
         200,
         "",
         {{ProductID::kimi, "error: kimi 解析失败：Kimi Code 用量接口返回空响应"},
          {ProductID::zhipu, "error: zhipu 解析失败：智谱 Coding Plan 返回空响应（国内接口常需浏览器 Cookie）"},
          {ProductID::miniMax, "error: minimax 解析失败：MiniMax Token Plan JSON 解析失败: " + notJSON},
          {ProductID::xiaomiMimo, "error: xiaomi-mimo 解析失败：MiMo Token Plan JSON 解析失败: " + notJSON}}},
        {"HTML login page",
         200,
         "<!DOCTYPE html><html><body><form action=\"/login\"></form></body></html>",
         {{ProductID::kimi, "error: kimi 解析失败：Kimi Code 用量接口 JSON 解析失败: " + notJSON},
          {ProductID::zhipu, "error: zhipu 解析失败：智谱 Coding Plan JSON 解析失败: " + notJSON},
          {ProductID::miniMax, "error: minimax 解析失败：MiniMax Token Plan JSON 解析失败: " + notJSON},
          {ProductID::xiaomiMimo, "error: xiaomi-mimo 解析失败：MiMo Token Plan JSON 解析失败: " + notJSON}}},
        {"megabytes of HTML",
         200,
         test::megabytesOfHtml(3),
         {{ProductID::kimi, "error: kimi 解析失败：Kimi Code 用量接口 JSON 解析失败: " + notJSON},
          {ProductID::zhipu, "error: zhipu 解析失败：智谱 Coding Plan JSON 解析失败: " + notJSON},
          {ProductID::miniMax, "error: minimax 解析失败：MiniMax Token Plan JSON 解析失败: " + notJSON},
          {ProductID::xiaomiMimo, "error: xiaomi-mimo 解析失败：MiMo Token Plan JSON 解析失败: " + notJSON}}},
        {"JSON nested 300 000 deep",
         200,
         std::string(300'000, '[') + std::string(300'000, ']'),
         {{ProductID::kimi, "error: kimi 解析失败：Kimi Code 用量接口 JSON 解析失败: " + tooDeep},
          {ProductID::zhipu, "error: zhipu 解析失败：智谱 Coding Plan JSON 解析失败: " + tooDeep},
          {ProductID::miniMax, "error: minimax 解析失败：MiniMax Token Plan JSON 解析失败: " + tooDeep},
          {ProductID::xiaomiMimo, "error: xiaomi-mimo 解析失败：MiMo Token Plan JSON 解析失败: " + tooDeep}}},
        {"JSON that is not an object",
         200,
         R"(["usage"])",
         {{ProductID::kimi, "error: kimi 解析失败：Kimi Code 用量接口 JSON 解析失败: " + notObject},
          {ProductID::zhipu, "error: zhipu 解析失败：智谱 Coding Plan JSON 解析失败: " + notObject},
          {ProductID::miniMax, "error: minimax 解析失败：MiniMax Token Plan JSON 解析失败: " + notObject},
          {ProductID::xiaomiMimo, "error: xiaomi-mimo 解析失败：MiMo Token Plan JSON 解析失败: " + notObject}}},
    };
}

// One provider is reused across all answers, so no answer's result can depend on state left by an
// earlier one.
TEST_P(TokenPlanProviders, TurnEveryKindOfBadAnswerIntoTheirOwnOutcome) {
    const std::string key = "tp-secret-key-42";
    auto provider = make(std::make_shared<ExactCredential>(key));
    for (const auto& answer : answers()) {
        SCOPED_TRACE(answer.name);
        // For 200 answers the header claims JSON even when the body is HTML, so only the body can
        // reveal the problem.
        answerEverywhere(answer.status, answer.body, answer.status == 200 ? "application/json" : "text/html");
        std::string result = test::outcome(*provider);
        EXPECT_EQ(result, answer.outcomes.at(GetParam()));
        // No outcome, including one that quotes a server message, may contain the key.
        EXPECT_EQ(result.find(key), std::string::npos);
        // Nothing followed, nothing retried (a request cancelled early may never arrive).
        EXPECT_GE(server.requestCount(), 1u);
        EXPECT_LE(server.requestCount(), product.paths.size());
        server.clearRequests();
    }
}

// Scripts and the shared refresh decide on a failure's kind, not on its sentence.
TEST_P(TokenPlanProviders, GiveEachFailureTheCodeOfItsKind) {
    // The exact message does not matter here, only the code.
    auto provider = make(std::make_shared<ExactCredential>("tp-secret-key-42"));
    // Returns the code that errorCode derives from whatever fetchUsage throws, or nullopt when a
    // snapshot comes back.
    const auto codeOf = [](TokenUsageProviding& p) -> std::optional<ProviderErrorCode> {
        try {
            p.fetchUsage();
        } catch (const std::exception& error) {
            return errorCode(error);
        }
        return std::nullopt;  // a snapshot
    };
    // code is nullopt when a snapshot is expected.
    struct Case {
        int status;
        std::string body;
        std::optional<ProviderErrorCode> code;
    };
    const std::vector<Case> cases = {
        {429, R"({"error":{"code":"429","message":"Too many requests"}})", ProviderErrorCode::rateLimited},
        {503, "<html>Service Unavailable</html>", ProviderErrorCode::vendorError},
        {302, "", ProviderErrorCode::vendorError},
        {404, "", ProviderErrorCode::vendorError},
        // A gateway's HTML page is an unreadable answer for every product: the last numbers stay.
        {200, "<!DOCTYPE html><html></html>", ProviderErrorCode::unreadableAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The content types are the reverse of the previous test's: here a 200 is labelled HTML.
        // For example, 429 must map to rateLimited, while 503, 302 and 404 all map to vendorError.
        answerEverywhere(c.status, c.body, c.status == 200 ? "text/html" : "application/json");
        EXPECT_EQ(codeOf(*provider), c.code);
    }

    // Nothing listening where the vendor should be: no connection.
    test::RefusingPort refusing;
    auto unreachable = product.make(
        std::make_shared<ExactCredential>("tp-secret-key-42"),
        std::make_shared<CurlHttpTransport>(
            CurlHttpTransport::Options{},
            MapEnvironment(
                {{"TALLYWICK_CONNECT_TO", product.host + ":443:127.0.0.1:" + std::to_string(refusing.port())}})),
        clock);
    // A refused connection must be classified as network, not vendorError.
    EXPECT_EQ(codeOf(*unreachable), ProviderErrorCode::network);
}

// The name generator must give each product a distinct identifier. Any value not listed in the
// switch falls through to "xiaomiMimo".
INSTANTIATE_TEST_SUITE_P(, TokenPlanProviders,
                         testing::Values(ProductID::kimi, ProductID::zhipu, ProductID::miniMax, ProductID::xiaomiMimo),
                         [](const auto& info) {
                             switch (info.param) {
                                 case ProductID::kimi:
                                     return "kimi";
                                 case ProductID::zhipu:
                                     return "zhipu";
                                 case ProductID::miniMax:
                                     return "miniMax";
                                 default:
                                     return "xiaomiMimo";
                             }
                         });

// A reading made by a process that speaks Chinese, kept in the shared store and shown by one
// that speaks English: the snapshot holds facts, so every text reads in English there.
TEST(TokenPlanReadings, ReadInTheLanguageOfTheProcessThatShowsThem) {
    // answers maps each endpoint path to its 200 body. windows lists, in order, the id and English
    // title of each window.
    struct Case {
        ProductID product;
        std::map<std::string, std::string> answers;  // path → body
        std::string planName;
        std::vector<std::pair<std::string, std::string>> windows;  // window id → title
        std::string firstNote;
    };
    const std::vector<Case> cases = {
        {ProductID::kimi,
         {{"/coding/v1/usages",
           R"({"usage": {"limit": 100, "remaining": 40},
               "usages": {"limit_month_total": {"used_ratio": 0.3}, "limit_month_code": {"used_ratio": 0.1},
                          "limit_12h": {"used_ratio": 0.5}},
               "user": {"membership": {"level": "LEVEL_ADVANCED"}}})"}},
         "Kimi Code · Advanced",
         {{"kimi:weekly", "Weekly limit"},
          {"kimi:monthly:total", "Monthly total limit"},
          {"kimi:monthly:code", "Monthly Code limit"},
          {"kimi:custom", "12-hour limit"}},
         "From the Kimi Code Token Plan usage API; unrelated to the pay-as-you-go balance of the open platform."},
        {ProductID::zhipu,
         {{"/api/monitor/usage/quota/limit",
           R"({"data": {"level": "pro", "limits": [
                {"type": "TOKENS_LIMIT", "unit": 3, "number": 5, "percentage": 40},
                {"type": "CREDIT_LIMIT", "unit": 3, "number": 5, "usage": 28000, "currentValue": 5184},
                {"type": "CREDIT_LIMIT", "unit": 6, "number": 1, "percentage": 25},
                {"type": "TIME_LIMIT", "unit": 5, "number": 1, "usage": 100, "currentValue": 3}]}})"},
          {"/api/biz/subscription/list", R"({"data": []})"}},
         "GLM Coding Pro",
         {{"zhipu:rolling5Hours:tokens-5h", "5-hour Token window"},
          {"zhipu:rolling5Hours:credits-5h", "5-hour Credits window"},
          {"zhipu:weekly", "Weekly Credits window"},
          {"zhipu:monthly", "MCP / search, monthly"}},
         "From Zhipu's mainland GLM Coding Plan monitor API."},
        {ProductID::miniMax,
         {{"/v1/token_plan/remains",
           R"({"model_remains": [
                {"model_name": "MiniMax-M2", "current_interval_remaining_percent": 64,
                 "current_weekly_remaining_percent": 80},
                {"model_name": "", "current_interval_remaining_percent": 10}]})"}},
         "MiniMax Token Plan",
         {{"minimax:rolling5Hours:minimax-m2", "MiniMax-M2"},
          {"minimax:weekly", "MiniMax-M2 weekly limit"},
          {"minimax:rolling5Hours:token-plan", "Token Plan window"}},
         "From MiniMax's official mainland Token Plan remains API."},
        {ProductID::xiaomiMimo,
         {{"/api/v1/tokenPlan/usage",
           R"({"data": {"usage": {"items": [{"name": "plan_total_token", "used": 1200, "limit": 5000},
                                            {"name": "compensation_total_token", "used": 0, "limit": 1000}]}}})"}},
         "MiMo Token Plan",
         {{"xiaomi-mimo:monthly:plan", "Plan credits"}, {"xiaomi-mimo:monthly:compensation", "Compensation credits"}},
         "From the tokenPlan/usage API of Xiaomi's MiMo console (needs the browser's login cookie)."},
    };
    // The suite speaks Chinese, whatever way this test ends.
    struct ChineseAfterwards {
        // The destructor runs however the loop ends, including on an early ASSERT return, so later
        // tests still start in Chinese.
        ~ChineseAfterwards() { MessageCatalog::use(Language::chinese); }
    } restore;
    for (const auto& c : cases) {
        SCOPED_TRACE(rawString(c.product));
        const Product& product = products().at(c.product);
        // Each product needs its own server, because the server is built for the product's host.
        HttpsTestServer server{{product.host}};
        for (const auto& [path, body] : c.answers) server.respond("GET", path, 200, body);

        MessageCatalog::use(Language::chinese);
        // The snapshot is made while the catalog is set to Chinese.
        const UsageSnapshot made = product
                                       .make(std::make_shared<ExactCredential>("tp-secret-key-42"),
                                             test::transportTo(server), std::make_shared<FixedClock>(test::kNow))
                                       ->fetchUsage();
        // Encoding and decoding again stand in for the shared store. Anything rendered into a
        // plain string here would come back in Chinese.
        const auto kept = ReadingStore::decodeSnapshot(ReadingStore::encodeSnapshot(made));
        ASSERT_TRUE(kept.has_value());

        // textOf renders in the catalog's current language, so English results prove the snapshot
        // kept facts rather than finished sentences.
        MessageCatalog::use(Language::english);
        EXPECT_EQ(textOf(kept->planName), c.planName);
        std::vector<std::pair<std::string, std::string>> windows;
        for (const auto& window : kept->windows) windows.emplace_back(kept->windowId(window), textOf(window.title));
        // The vectors are compared in order, so both the order of windows and their ids are
        // checked.
        EXPECT_EQ(windows, c.windows);
        ASSERT_FALSE(kept->notes.empty());
        EXPECT_EQ(textOf(kept->notes.front()), c.firstNote);
    }
}

}  // namespace
}  // namespace tallywick
