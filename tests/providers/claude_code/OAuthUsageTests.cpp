#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "DrawnSnapshot.h"
#include "model/ProviderError.h"
#include "platform/CurlHttpTransport.h"
#include "platform/SecretServiceCredentialStore.h"
#include "presentation/FormatContext.h"
#include "presentation/UsageFormatters.h"
#include "providers/ProviderCatalog.h"
#include "providers/claude_code/ClaudeCodeAuthorizationRequester.h"
#include "providers/claude_code/ClaudeCodeOAuthTokenExtractor.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"
#include "providers/claude_code/ClaudeCodeUserSuppliedOAuthTokenProvider.h"
#include "providers/claude_code/ClaudeCodeWiring.h"
#include "support/HttpsTestServer.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::drawn;
using test::DrawnGroup;
using test::DrawnItem;
using test::DrawnWindow;
using test::HttpsTestServer;
using TokenProvider = ClaudeCodeUserSuppliedOAuthTokenProvider;

const std::string token = "sk-ant-oat01-Ab_cD-123xyz";
const std::string account = "claude-code-oauth-token";

// --- token sources ------------------------------------------------------------------------

// Against the private session's real Secret Service, under a service name of its own.
class OAuthTokenSources : public testing::Test {
protected:
    std::shared_ptr<CredentialStoring> secrets =
        std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.ClaudeCode");
    void TearDown() override { secrets->deleteSecret(account); }
    TokenProvider provider(std::map<std::string, std::string> environment = {}) {
        return TokenProvider(std::make_shared<MapEnvironment>(std::move(environment)), secrets);
    }
};

TEST_F(OAuthTokenSources, EnvironmentWinsWhenItHoldsText) {
    secrets->saveSecret(token, account);
    EXPECT_EQ(provider({{"CLAUDE_CODE_OAUTH_TOKEN", "  \n\t "}}).loadOAuthToken(), token);
    // No form check on the variable: whatever the user set is sent, trimmed.
    EXPECT_EQ(provider({{"CLAUDE_CODE_OAUTH_TOKEN", " my-proxy-token\n"}}).loadOAuthToken(), "my-proxy-token");
    secrets->deleteSecret(account);
    EXPECT_EQ(provider().loadOAuthToken(), std::nullopt);
    EXPECT_FALSE(provider().hasUserSuppliedToken());
    EXPECT_TRUE(provider({{"CLAUDE_CODE_OAUTH_TOKEN", "x"}}).hasUserSuppliedToken());
}

TEST_F(OAuthTokenSources, PastedCredentialsDocumentStoresOnlyTheAccessToken) {
    auto p = provider();
    p.saveUserToken(R"(  {"claudeAiOauth": {"refreshToken": "sk-ant-ort01-refresh", "accessToken": ")" + token +
                    R"(", "expiresAt": 1767225600000, "scopes": ["user:inference"]}}  )");
    EXPECT_EQ(secrets->readSecret(account), token);
    EXPECT_TRUE(p.hasUserSuppliedToken());
    EXPECT_EQ(p.loadOAuthToken(), token);

    p.saveUserToken("here it is: " + token + ", thanks");
    EXPECT_EQ(secrets->readSecret(account), token);
}

TEST_F(OAuthTokenSources, TextWithoutATokenIsRefusedAndBlankTextClears) {
    auto p = provider();
    p.saveUserToken(token);
    for (const std::string text : {"hello", R"({"accessToken": "not-a-token"})", "sk-ant-oat01-", "{broken"}) {
        try {
            p.saveUserToken(text);
            ADD_FAILURE() << text;
        } catch (const ClaudeCodeOAuthTokenInputError& error) {
            EXPECT_EQ(error.description(),
                      "未识别为 Claude Code OAuth token：应以 sk-ant-oat01- 开头，或粘贴 "
                      "~/.claude/.credentials.json 的 JSON 整段");
        }
        EXPECT_EQ(secrets->readSecret(account), token);
    }
    p.saveUserToken(" \n ");
    EXPECT_EQ(secrets->readSecret(account), std::nullopt);
    EXPECT_FALSE(p.hasUserSuppliedToken());
    p.clearUserToken();  // clearing nothing succeeds
}

TEST_F(OAuthTokenSources, StoredTextIsSearchedForTheToken) {
    secrets->saveSecret(R"({"claudeAiOauth":{"accessToken":")" + token + R"("}})", account);
    EXPECT_EQ(provider().loadOAuthToken(), token);
    secrets->saveSecret("no token in here", account);
    EXPECT_EQ(provider().loadOAuthToken(), std::nullopt);
    EXPECT_TRUE(provider().hasUserSuppliedToken());  // some text is configured; no form check
}

TEST(ClaudeCodeOAuthTokenExtractor, FindsTheFirstTokenByKeyThenAnywhere) {
    using E = ClaudeCodeOAuthTokenExtractor;
    EXPECT_EQ(E::findOAuthToken("xx" + token + "!!sk-ant-oat01-second"), token);
    EXPECT_EQ(E::findOAuthToken("sk-ant-oat01- sk-ant-oat01-z"), "sk-ant-oat01-z");
    EXPECT_EQ(E::findOAuthToken("sk-ant-oat01-"), std::nullopt);
    auto json = nlohmann::json::parse(R"({"a": ["x", {"b": "sk-ant-oat01-nested"}],
                                          "token": "sk-ant-oat01-byToken", "accessToken": "sk-ant-oat01-first"})");
    EXPECT_EQ(E::findToken(json), "sk-ant-oat01-first");
    json.erase("accessToken");
    EXPECT_EQ(E::findToken(json), "sk-ant-oat01-byToken");
    json.erase("token");
    EXPECT_EQ(E::findToken(json), "sk-ant-oat01-nested");
    EXPECT_EQ(E::findToken(nlohmann::json::parse(R"([1, null, ["sk-ant-oat01-inArray"]])")), "sk-ant-oat01-inArray");
    EXPECT_EQ(E::extractToken(R"({"x": {"accessToken": "sk-ant-oat01-\u0041bc"}})"), "sk-ant-oat01-Abc");
    // Absurdly deep input neither crashes nor finds anything.
    const std::string deep = std::string(50000, '[') + "\"" + token + "\"" + std::string(50000, ']');
    EXPECT_EQ(E::findToken(nlohmann::json::parse(deep)), std::nullopt);
}

// --- the usage endpoint ---------------------------------------------------------------------

class FailingCredentialStore final : public CredentialStoring {
public:
    std::optional<std::string> readSecret(const std::string&) override {
        throw CredentialStoreError::serviceUnavailable("密钥环已锁定");
    }
    void saveSecret(const std::string&, const std::string&) override {}
    void deleteSecret(const std::string&) override {}
};

// Gives every request a short time-out, so that a server that never answers fails at once.
class HurriedTransport final : public HttpTransport {
public:
    explicit HurriedTransport(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}
    HttpResponse data(const HttpRequest& request) override {
        HttpRequest hurried = request;
        hurried.timeout = std::chrono::milliseconds(300);
        return inner_->data(hurried);
    }

private:
    std::shared_ptr<HttpTransport> inner_;
};

class OAuthUsage : public testing::Test {
protected:
    ScopedFormatContext context{{"en_US", "UTC"}};
    HttpsTestServer server{{"api.anthropic.com"}};
    std::shared_ptr<HttpTransport> transport =
        std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{}, server.environment());
    const TimePoint now = *parseInternetDateTime("2026-03-01T08:00:00Z");

    ClaudeCodeOAuthUsageProvider provider(std::optional<std::string> withToken = token) {
        return ClaudeCodeOAuthUsageProvider(
            std::make_shared<StaticClaudeCodeOAuthTokenProvider>(std::move(withToken)),
            std::make_shared<ClaudeCodeOAuthUsageClient>("https://api.anthropic.com/api/oauth/usage", transport,
                                                         "claude-cli/2.1.169 (external, cli)"),
            std::make_shared<FixedClock>(now));
    }
    UsageSnapshot fetch(const std::string& body) {
        server.respond("GET", "/api/oauth/usage", 200, body);
        return provider().fetchUsage();
    }
    ProviderError failure(ClaudeCodeOAuthUsageProvider p) {
        try {
            p.fetchUsage();
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.description().find(token), std::string::npos) << error.description();
            return error;
        }
        ADD_FAILURE() << "expected a ProviderError";
        return ProviderError::authenticationRequired(ProductID::codex);
    }
};

TEST_F(OAuthUsage, RequestIsExactlyTheOneClaudeCodeSends) {
    fetch(R"({"five_hour": {"utilization": 1}})");
    ASSERT_EQ(server.requestCount(), 1u);
    auto request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/oauth/usage");
    EXPECT_EQ(request.header("Host"), "api.anthropic.com");
    EXPECT_EQ(request.header("Accept"), "application/json, text/plain, */*");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
    EXPECT_EQ(request.header("anthropic-beta"), "oauth-2025-04-20");
    EXPECT_EQ(request.header("User-Agent"), "claude-cli/2.1.169 (external, cli)");
    EXPECT_EQ(request.body, "");
}

TEST_F(OAuthUsage, FiveHourWindowWithMillisecondReset) {
    auto s = fetch(R"({"five_hour": {"utilization": 42.6, "resets_at": "2026-03-01T12:30:00.123Z"},
                       "seven_day": null, "unknown_key": [1, 2]})");
    const auto reset = parseInternetDateTime("2026-03-01T12:30:00.123Z");
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_EQ(drawn(s.windows[0]),
              (DrawnWindow{QuotaWindowKind::rolling5Hours, "5 小时额度", 100, 43, 57, MetricUnit::percent, reset, ""}));
    EXPECT_EQ(textOf(s.planName), "Claude Pro/Max");
    EXPECT_EQ(s.authState, AuthState::authenticated(AuthMethod::localCLI));
    EXPECT_EQ(s.source, SnapshotSource::claudeCodeOAuth);
    EXPECT_EQ(s.lastUpdated, now);
    EXPECT_EQ(drawn(s.notes), std::vector<std::string>{"来自 Claude Code OAuth usage API。需要在「设置」里粘贴 "
                                                       "Claude Code 的 access token，或设置环境变量 "
                                                       "CLAUDE_CODE_OAUTH_TOKEN。"});
    ASSERT_EQ(s.detailGroups.size(), 1u);
    EXPECT_EQ(drawn(s.detailGroups[0]), (DrawnGroup{"OAuth usage",
                                                    {{"5 小时额度", "43%"},
                                                     {"周额度", "暂无"},
                                                     {"本周 Sonnet", "暂无"},
                                                     {"本周 Opus", "暂无"},
                                                     {"OAuth Apps", "暂无"},
                                                     {"5 小时刷新", UsageFormatters::lastUpdated(reset)}}}));
    EXPECT_EQ(textOf(s.detailGroups[0].items.back().value), "Mar 1, 2026, 12:30\u202fPM");
}

TEST_F(OAuthUsage, AllWindowsInOrderAndResetTextsInBothForms) {
    auto s = fetch(
        R"({"five_hour": {"utilization": 150}, "seven_day": {"utilization": 2.5, "resets_at": "2026-03-05T00:00:00+08:00"},
        "seven_day_sonnet": {"utilization": -1, "resets_at": "next tuesday"}, "seven_day_opus": {"utilization": 0.4},
        "seven_day_oauth_apps": {"resets_at": "2026-03-05T00:00:00Z"}})");
    // The 5-hour and the all-models week are the product's own windows; a model's week is keyed
    // by the model.
    std::vector<std::tuple<QuotaWindowKind, std::string, std::int64_t, std::string>> windows;
    for (const auto& w : s.windows) windows.emplace_back(w.kind, textOf(w.title), *w.used, w.key);
    EXPECT_EQ(windows, (decltype(windows){{QuotaWindowKind::rolling5Hours, "5 小时额度", 100, ""},
                                          {QuotaWindowKind::weekly, "周额度", 3, ""},
                                          {QuotaWindowKind::weekly, "本周 Sonnet", 0, "sonnet"},
                                          {QuotaWindowKind::weekly, "本周 Opus", 0, "opus"}}));
    EXPECT_EQ(s.windowId(s.windows[2]), "claude-code:weekly:sonnet");
    EXPECT_EQ(s.windows[1].resetDate, parseInternetDateTime("2026-03-04T16:00:00Z"));
    EXPECT_FALSE(s.windows[2].resetDate);
    const auto& items = s.detailGroups[0].items;
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(drawn(items[4]), (DrawnItem{"OAuth Apps", "暂无"}));
    EXPECT_EQ(textOf(items[5].title), "周额度刷新");
}

TEST_F(OAuthUsage, UnknownMembersMostlyNullAreIgnored) {
    const std::string known = R"("five_hour": {"utilization": 12, "resets_at": "2026-03-01T12:30:00.512301+00:00"},
        "seven_day": {"utilization": 40, "resets_at": "2026-03-05T00:00:00+00:00"})";
    const auto plain = fetch("{" + known + "}");
    for (const std::string extra :
         {R"("spend": {"amount_minor": 1234, "currency": "USD", "limit_minor": null},)",
          R"("spend": null, "seven_day_cowork": null, "iguana_necktie": null, "tangelo": {"utilization": "x"},)",
          R"("limits": [{"kind": "spend_cap", "group": "spend", "percent": null, "severity": null, "resets_at": null,
                         "scope": null, "is_active": false, "cap": {"minor": 5}}],)"}) {
        SCOPED_TRACE(extra);
        const auto s = fetch("{" + extra + known + "}");
        EXPECT_EQ(s.windows, plain.windows);
        EXPECT_EQ(s.planName, plain.planName);
    }
}

TEST_F(OAuthUsage, ExtraUsage) {
    auto disabled = fetch(R"({"five_hour": {"utilization": 10},
        "extra_usage": {"is_enabled": false, "monthly_limit": 5000, "used_credits": 100, "disabled_reason": "org policy"}})");
    EXPECT_EQ(disabled.windows.size(), 1u);
    ASSERT_EQ(disabled.detailGroups.size(), 2u);
    EXPECT_EQ(drawn(disabled.detailGroups[1]), (DrawnGroup{"Extra usage",
                                                           {{"状态", "未启用"},
                                                            {"用量额度", "已花费 $1.00 · 每月上限 $50.00"},
                                                            {"使用率", "暂无"},
                                                            {"禁用原因", "org policy"}}}));

    // Amounts are minor units of the currency; the cap's window is the share spent.
    auto over = fetch(R"({"extra_usage": {"monthly_limit": 5000, "used_credits": 6200, "utilization": 124,
                                          "currency": "USD"}})");
    ASSERT_EQ(over.windows.size(), 1u);
    EXPECT_EQ(drawn(over.windows[0]), (DrawnWindow{QuotaWindowKind::monthly, "月度额外额度", 100, 100, 0,
                                                   MetricUnit::percent, std::nullopt, ""}));
    EXPECT_EQ(over.windowId(over.windows[0]), "claude-code:monthly");
    EXPECT_EQ(drawn(over.detailGroups[1]), (DrawnGroup{"Extra usage",
                                                       {{"状态", "已启用"},
                                                        {"用量额度", "已花费 $62.00 · 每月上限 $50.00"},
                                                        {"使用率", "100%"},
                                                        {"禁用原因", "无"}}}));

    auto extreme =
        fetch(R"({"extra_usage": {"monthly_limit": 9223372036854775807, "used_credits": -9223372036854775807}})");
    ASSERT_EQ(extreme.windows.size(), 1u);
    EXPECT_EQ(extreme.windows[0].used, 0);
}

TEST_F(OAuthUsage, FailuresBecomeProviderErrorsWithoutTheToken) {
    // 429 and the 403 of a token without the profile scope have their own texts (LocalLoginTests).
    using Code = ProviderErrorCode;
    for (auto [status, code] : {std::pair{401, Code::authRequired},
                                {403, Code::authRequired},
                                {500, Code::vendorError},
                                {302, Code::vendorError}}) {
        server.respond("GET", "/api/oauth/usage", status, R"({"error": "echo )" + token + R"("})");
        auto error = failure(provider());
        EXPECT_EQ(error.kind(), ProviderError::Case::transportFailed);
        EXPECT_EQ(error.code(), code) << status;
        EXPECT_EQ(error.message(), "Claude Code OAuth usage API 返回 HTTP " + std::to_string(status));
    }

    struct Case {
        std::string body, message;
    } parsing[] = {
        {"{}", "Claude Code OAuth usage API 没有返回可展示的额度窗口"},
        {R"({"five_hour": {"resets_at": "2026-03-01T12:30:00Z"}})",
         "Claude Code OAuth usage API 没有返回可展示的额度窗口"},
        {R"({"extra_usage": {"monthly_limit": 10}})", "Claude Code OAuth usage API 没有返回可展示的额度窗口"},
        {"<html>gateway</html>", "内容不是有效的 JSON"},
        // A member of another type is left out, here the only window.
        {R"({"five_hour": {"utilization": "42"}})", "Claude Code OAuth usage API 没有返回可展示的额度窗口"},
        {R"([])", ""},
    };
    for (const auto& c : parsing) {
        server.respond("GET", "/api/oauth/usage", 200, c.body);
        auto error = failure(provider());
        EXPECT_EQ(error.kind(), ProviderError::Case::parsingFailed) << c.body;
        EXPECT_EQ(error.code(), ProviderErrorCode::unreadableAnswer) << c.body;
        if (!c.message.empty()) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST_F(OAuthUsage, MissingTokenOrUnreachableHost) {
    const std::size_t before = server.requestCount();
    for (std::optional<std::string> missing : {std::optional<std::string>(), std::optional<std::string>(" \n")}) {
        auto error = failure(provider(missing));
        EXPECT_EQ(error.kind(), ProviderError::Case::authenticationRequired);
        EXPECT_EQ(error.code(), ProviderErrorCode::notConfigured);
        EXPECT_EQ(error.description(), "需要为 claude-code 配置登录态或凭据");
    }
    ClaudeCodeOAuthUsageProvider lockedStore(
        std::make_shared<TokenProvider>(std::make_shared<MapEnvironment>(), std::make_shared<FailingCredentialStore>()),
        std::make_shared<ClaudeCodeOAuthUsageClient>("https://api.anthropic.com/api/oauth/usage", transport, "ua"),
        std::make_shared<FixedClock>(now));
    EXPECT_EQ(failure(lockedStore).kind(), ProviderError::Case::authenticationRequired);
    EXPECT_EQ(server.requestCount(), before);

    // Nothing listens on port 9 of the loopback interface.
    auto unreachable = std::make_shared<CurlHttpTransport>(
        CurlHttpTransport::Options{}, MapEnvironment{{"TALLYWICK_CONNECT_TO", "api.anthropic.com:443:127.0.0.1:9"},
                                                     {"TALLYWICK_CA_BUNDLE", server.caBundlePath().string()}});
    ClaudeCodeOAuthUsageProvider offline(
        std::make_shared<StaticClaudeCodeOAuthTokenProvider>(token),
        std::make_shared<ClaudeCodeOAuthUsageClient>("https://api.anthropic.com/api/oauth/usage", unreachable, "ua"),
        std::make_shared<FixedClock>(now));
    auto error = failure(offline);
    EXPECT_EQ(error.kind(), ProviderError::Case::transportFailed);
    EXPECT_EQ(error.code(), ProviderErrorCode::network);
    EXPECT_FALSE(error.message().empty());

    // A server that never answers.
    server.hang("GET", "/api/oauth/usage");
    ClaudeCodeOAuthUsageProvider silent(
        std::make_shared<StaticClaudeCodeOAuthTokenProvider>(token),
        std::make_shared<ClaudeCodeOAuthUsageClient>("https://api.anthropic.com/api/oauth/usage",
                                                     std::make_shared<HurriedTransport>(transport), "ua"),
        std::make_shared<FixedClock>(now));
    auto slow = failure(silent);
    EXPECT_EQ(slow.kind(), ProviderError::Case::transportFailed);
    EXPECT_EQ(slow.code(), ProviderErrorCode::timeout);
}

TEST(ClaudeCodeAuthorizationRequester, SucceedsOnlyWithAToken) {
    const auto& product = ProviderCatalog::product(ProductID::claudeCode);
    ClaudeCodeAuthorizationRequester(product, std::make_shared<StaticClaudeCodeOAuthTokenProvider>(token))
        .requestAuthorizationInfo();
    try {
        ClaudeCodeAuthorizationRequester(product, std::make_shared<StaticClaudeCodeOAuthTokenProvider>("  "))
            .requestAuthorizationInfo();
        FAIL();
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.kind(), ProviderError::Case::authenticationRequired);
        EXPECT_EQ(error.product(), ProductID::claudeCode);
    }
    // The store's own failure reaches the user unchanged here.
    ClaudeCodeAuthorizationRequester locked(
        product, std::make_shared<TokenProvider>(std::make_shared<MapEnvironment>(),
                                                 std::make_shared<FailingCredentialStore>()));
    EXPECT_THROW(locked.requestAuthorizationInfo(), CredentialStoreError);
}

// --- the default wiring -----------------------------------------------------------------------

TEST_F(OAuthUsage, DefaultProviderFallsBackToOAuthWhenTheBridgeCannotBeInstalled) {
    test::TempDirectory home;
    // Another tool owns the statusLine: the primary fails before it would start a probe.
    home.write("claude-config/settings.json", R"({"statusLine": {"type": "command", "command": "other-tool"}})");
    auto environment = std::make_shared<MapEnvironment>(
        std::map<std::string, std::string>{{"HOME", home.path().string()},
                                           {"XDG_DATA_HOME", (home.path() / "data").string()},
                                           {"CLAUDE_CONFIG_DIR", (home.path() / "claude-config").string()},
                                           {"CLAUDE_CODE_OAUTH_TOKEN", token}});
    auto secrets = std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.ClaudeCode");
    server.respond("GET", "/api/oauth/usage", 200, R"({"seven_day": {"utilization": 20}})");

    auto claude = makeDefaultClaudeCodeProvider(environment, secrets, transport,
                                                ClaudeCodeWiringOptions{TALLYWICK_EXECUTABLE, {}});
    EXPECT_EQ(claude->product().id, ProductID::claudeCode);
    auto s = claude->fetchUsage();
    EXPECT_EQ(s.source, SnapshotSource::claudeCodeOAuth);
    EXPECT_EQ(textOf(s.windows.at(0).title), "周额度");
    EXPECT_EQ(server.lastRequest().header("User-Agent"), "claude-cli/2.1.169 (external, cli)");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "data/Tallywick/ClaudeCode/latest-statusline.json"));

    // A home without Claude Code's own login file.
    auto noToken = std::make_shared<MapEnvironment>(std::map<std::string, std::string>{{"HOME", home.path().string()}});
    auto requester = makeDefaultClaudeCodeAuthorizationRequester(noToken, secrets);
    EXPECT_EQ(requester->product().id, ProductID::claudeCode);
    EXPECT_THROW(requester->requestAuthorizationInfo(), ProviderError);
    auto writer = makeDefaultClaudeCodeTokenWriter(noToken, secrets);
    writer->saveUserToken(token);
    EXPECT_TRUE(writer->hasUserSuppliedToken());
    EXPECT_NO_THROW(requester->requestAuthorizationInfo());
    writer->clearUserToken();
    EXPECT_FALSE(writer->hasUserSuppliedToken());
}

}  // namespace
}  // namespace tallywick
