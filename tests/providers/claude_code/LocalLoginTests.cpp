// Claude Code's own login file as a token source, and the newer shapes of the OAuth usage
// answer: the "limits" list, HTTP 429 with retry-after, the 403 of a token made for scripts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <tuple>

#include "model/ProviderError.h"
#include "platform/CurlHttpTransport.h"
#include "platform/SecretServiceCredentialStore.h"
#include "presentation/FormatContext.h"
#include "presentation/MessageText.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"
#include "providers/claude_code/ClaudeCodeRateLimitedError.h"
#include "providers/claude_code/ClaudeCodeUserSuppliedOAuthTokenProvider.h"
#include "support/HttpsTestServer.h"
#include "support/TempDirectory.h"
#include "ui/CredentialsSettingsModel.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using test::HttpsTestServer;
using State = ClaudeCodeCredentialsFile::State;

const std::string loginToken = "sk-ant-oat01-LocalLogin_9zY-8xW";
const std::string refreshToken = "sk-ant-ort01-NeverUsed_77";
const TimePoint now = *parseInternetDateTime("2026-11-02T08:00:00Z");

// A login file as Claude Code writes it; expiresAt in milliseconds.
std::string loginFile(std::int64_t expiresAtMilliseconds = 4102444800000, const std::string& plan = "max") {
    return R"({"claudeAiOauth":{"accessToken":")" + loginToken + R"(","refreshToken":")" + refreshToken +
           R"(","expiresAt":)" + std::to_string(expiresAtMilliseconds) +
           R"(,"scopes":["user:inference","user:profile"],"subscriptionType":")" + plan +
           R"(","rateLimitTier":"default_claude_max_20x"}})";
}

// A secret store that holds nothing.
class EmptyCredentialStore final : public CredentialStoring {
public:
    std::optional<std::string> readSecret(const std::string&) override { return std::nullopt; }
    void saveSecret(const std::string&, const std::string&) override {}
    void deleteSecret(const std::string&) override {}
};

class CredentialsFile : public testing::Test {
protected:
    test::TempDirectory home;
    fs::path path = home.path() / ".claude/.credentials.json";
    ClaudeCodeCredentialsFile file{path, "~/.claude/.credentials.json"};
};

TEST_F(CredentialsFile, FoundAbsentAndExpiredSayWhatTheyAreWithoutTheToken) {
    auto absent = file.status(now);
    EXPECT_EQ(absent.state, State::absent);
    EXPECT_EQ(absent.summary, "未找到 Claude Code 登录文件 ~/.claude/.credentials.json");
    EXPECT_EQ(file.read(), std::nullopt);

    home.write(".claude/.credentials.json", loginFile());
    auto login = file.read();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->accessToken, loginToken);
    EXPECT_EQ(login->expiresAt, timePointFromUnixSeconds(4102444800));
    EXPECT_EQ(login->subscriptionType, "max");
    EXPECT_EQ(login->scopes, (std::vector<std::string>{"user:inference", "user:profile"}));
    auto found = file.status(now);
    EXPECT_EQ(found.state, State::found);
    EXPECT_EQ(found.planName, "Claude Max");
    EXPECT_EQ(found.summary, "找到 ~/.claude/.credentials.json（Claude Max 登录）");

    auto expired = file.status(*timePointFromUnixSeconds(4102444800));  // expiry is the instant itself
    EXPECT_EQ(expired.state, State::expired);
    EXPECT_EQ(expired.reason, "登录已过期：运行一次 claude 即可续期");
    EXPECT_EQ(expired.summary,
              "找到 ~/.claude/.credentials.json（Claude Max 登录），但登录已过期：运行一次 claude 即可续期");

    for (const auto& status : {absent, found, expired}) {
        EXPECT_EQ(status.summary.find("sk-ant"), std::string::npos) << status.summary;
    }
    EXPECT_EQ(ClaudeCodeCredentialsFile::planName("pro"), "Claude Pro");
    EXPECT_EQ(ClaudeCodeCredentialsFile::planName("free"), std::nullopt);
}

TEST_F(CredentialsFile, ForTheEnvironmentFollowsClaudeConfigDir) {
    MapEnvironment plain({{"HOME", home.path().string()}});
    EXPECT_EQ(ClaudeCodeCredentialsFile::forEnvironment(plain).path(), path);
    EXPECT_EQ(ClaudeCodeCredentialsFile::forEnvironment(plain).displayPath(), "~/.claude/.credentials.json");
    MapEnvironment moved({{"HOME", home.path().string()}, {"CLAUDE_CONFIG_DIR", "/srv/claude"}});
    EXPECT_EQ(ClaudeCodeCredentialsFile::forEnvironment(moved).displayPath(), "/srv/claude/.credentials.json");
}

// Every way the file can be unusable: a clear reason, never its content.
TEST_F(CredentialsFile, BadFilesAreUnreadableWithAReasonAndNoSecret) {
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string reason;
    };
    const std::string secretish = "sk-ant-oat01-ShouldNeverBeShown";
    const Case cases[] = {
        {"directory", [&] { fs::create_directories(path); }, "这是一个目录，不是登录文件"},
        {"empty", [&] { home.write(".claude/.credentials.json", " \n"); }, "文件为空"},
        {"huge",
         [&] { home.write(".claude/.credentials.json", "\"" + std::string(70 * 1024, 'a') + secretish + "\""); },
         "文件过大（超过 64 KB），不像 Claude Code 写的登录文件"},
        {"not JSON", [&] { home.write(".claude/.credentials.json", "accessToken=" + secretish); },
         "内容不是有效的 JSON"},
        {"top level array", [&] { home.write(".claude/.credentials.json", "[\"" + secretish + "\"]"); },
         "内容不是 JSON 对象"},
        {"oauth not an object",
         [&] { home.write(".claude/.credentials.json", R"({"claudeAiOauth":")" + secretish + R"("})"); },
         "字段 “claudeAiOauth” 应为对象"},
        {"token a number", [&] { home.write(".claude/.credentials.json", R"({"claudeAiOauth":{"accessToken":7}})"); },
         "字段 “accessToken” 应为字符串"},
        {"expiry as text",
         [&] {
             home.write(".claude/.credentials.json",
                        R"({"claudeAiOauth":{"accessToken":")" + secretish + R"(","expiresAt":"tomorrow"}})");
         },
         "字段 “expiresAt” 应为数字"},
        {"no token", [&] { home.write(".claude/.credentials.json", R"({"claudeAiOauth":{"accessToken":"  "}})"); },
         "缺少 claudeAiOauth.accessToken"},
        {"API key login", [&] { home.write(".claude/.credentials.json", R"({"primaryApiKey":"x"})"); },
         "没有 claudeAiOauth 登录信息（可能是用 API Key 登录的）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home.path() / ".claude");
        c.make();
        auto status = file.status(now);
        EXPECT_EQ(status.state, State::unreadable);
        EXPECT_EQ(status.reason, c.reason);
        EXPECT_EQ(status.summary, "无法使用 Claude Code 登录文件 ~/.claude/.credentials.json：" + c.reason);
        EXPECT_EQ(status.summary.find(secretish), std::string::npos);
        EXPECT_THROW(file.read(), ClaudeCodeCredentialsFileError);
    }
}

TEST_F(CredentialsFile, AFileWithoutReadPermissionOrANamedPipeDoesNotHang) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    home.write(".claude/.credentials.json", loginFile());
    fs::permissions(path, fs::perms::none);
    EXPECT_EQ(file.status(now).state, State::unreadable);
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(file.status(now).reason, "不是普通文件");
}

// --- the token sources, in order ---------------------------------------------------------

class LocalLoginTokenSource : public testing::Test {
protected:
    test::TempDirectory home;
    std::shared_ptr<CredentialStoring> secrets =
        std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.ClaudeCodeLocalLogin");
    void TearDown() override { secrets->deleteSecret(ClaudeCodeUserSuppliedOAuthTokenProvider::keychainAccount); }
    ClaudeCodeUserSuppliedOAuthTokenProvider provider(std::map<std::string, std::string> environment = {}) {
        return ClaudeCodeUserSuppliedOAuthTokenProvider(
            std::make_shared<MapEnvironment>(std::move(environment)), secrets,
            ClaudeCodeCredentialsFile(home.path() / ".claude/.credentials.json"));
    }
};

TEST_F(LocalLoginTokenSource, EnvironmentThenPastedThenTheLoginFile) {
    using Source = ClaudeCodeOAuthCredential::Source;
    home.write(".claude/.credentials.json", loginFile(4102444800000, "pro"));
    auto local = provider().loadOAuthCredential();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->token, loginToken);
    EXPECT_EQ(local->source, Source::localLogin);
    EXPECT_EQ(local->subscriptionType, "pro");
    // The login is used, but it is no pasted token: nothing to clear.
    EXPECT_FALSE(provider().hasUserSuppliedToken());
    EXPECT_EQ(provider().localLoginStatus(now)->state, State::found);

    secrets->saveSecret("sk-ant-oat01-pasted", ClaudeCodeUserSuppliedOAuthTokenProvider::keychainAccount);
    EXPECT_EQ(provider().loadOAuthCredential()->source, Source::pasted);
    EXPECT_EQ(provider().loadOAuthToken(), "sk-ant-oat01-pasted");
    auto fromEnvironment = provider({{"CLAUDE_CODE_OAUTH_TOKEN", "sk-ant-oat01-env"}}).loadOAuthCredential();
    EXPECT_EQ(fromEnvironment->token, "sk-ant-oat01-env");
    EXPECT_EQ(fromEnvironment->source, Source::environment);

    // An unusable login file is reported, not taken for "no token".
    secrets->deleteSecret(ClaudeCodeUserSuppliedOAuthTokenProvider::keychainAccount);
    home.write(".claude/.credentials.json", "{");
    EXPECT_THROW(provider().loadOAuthCredential(), ClaudeCodeCredentialsFileError);
}

// --- the provider with the login file, and today's answers ---------------------------------

class OAuthToday : public testing::Test {
protected:
    ScopedFormatContext context{{"en_US", "UTC"}};
    test::TempDirectory home;
    HttpsTestServer server{{"api.anthropic.com"}};
    std::shared_ptr<HttpTransport> transport =
        std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{}, server.environment());

    ClaudeCodeOAuthUsageProvider provider(std::shared_ptr<ClaudeCodeOAuthTokenProviding> tokens) {
        return ClaudeCodeOAuthUsageProvider(
            std::move(tokens),
            std::make_shared<ClaudeCodeOAuthUsageClient>("https://api.anthropic.com/api/oauth/usage", transport, "ua"),
            std::make_shared<FixedClock>(now));
    }
    ClaudeCodeOAuthUsageProvider withLoginFile() {
        return provider(std::make_shared<ClaudeCodeUserSuppliedOAuthTokenProvider>(
            std::make_shared<MapEnvironment>(), std::make_shared<EmptyCredentialStore>(),
            ClaudeCodeCredentialsFile(home.path() / ".credentials.json", "~/.claude/.credentials.json")));
    }
    ClaudeCodeOAuthUsageProvider withToken() {
        return provider(std::make_shared<StaticClaudeCodeOAuthTokenProvider>(loginToken));
    }
    UsageSnapshot fetch(const std::string& body) {
        server.respond("GET", "/api/oauth/usage", 200, body);
        return withToken().fetchUsage();
    }
    std::string failure(ClaudeCodeOAuthUsageProvider p) {
        try {
            p.fetchUsage();
        } catch (const std::exception& error) {
            const std::string message = describeError(error);
            EXPECT_EQ(message.find("sk-ant"), std::string::npos) << message;
            return message;
        }
        ADD_FAILURE() << "expected a failure";
        return {};
    }
    std::optional<ProviderErrorCode> failureCode(ClaudeCodeOAuthUsageProvider p) {
        try {
            p.fetchUsage();
        } catch (const std::exception& error) {
            return errorCode(error);
        }
        return std::nullopt;
    }
};

TEST_F(OAuthToday, TheLoginFileIsUsedAsItIsAndNamesThePlan) {
    const std::string content = loginFile(4102444800000, "max");
    home.write(".credentials.json", content);
    server.respond("GET", "/api/oauth/usage", 200, R"({"five_hour":{"utilization":12}})");
    auto s = withLoginFile().fetchUsage();
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer " + loginToken);
    EXPECT_EQ(textOf(s.planName), "Claude Max");
    EXPECT_EQ(textOf(s.notes.at(0)),
              "来自 Claude Code OAuth usage API，使用本机 Claude Code 的登录（只读取，不刷新、不改写）。");
    // Read, never refreshed or rewritten.
    EXPECT_EQ(test::readFile(home.path() / ".credentials.json"), content);
    for (const auto& request : server.requests()) EXPECT_EQ(request.body.find(refreshToken), std::string::npos);
}

TEST_F(OAuthToday, AnExpiredLoginSaysHowToRenewItWithoutARequest) {
    home.write(".credentials.json", loginFile(1793606399999));  // a millisecond before now
    EXPECT_EQ(failure(withLoginFile()), "Claude Code 登录已过期：运行一次 claude 即可续期");
    EXPECT_EQ(failureCode(withLoginFile()), ProviderErrorCode::authRequired);
    EXPECT_EQ(server.requestCount(), 0u);

    home.write(".credentials.json", "");
    EXPECT_EQ(failure(withLoginFile()), "无法使用 Claude Code 登录文件 ~/.claude/.credentials.json：文件为空");
    EXPECT_EQ(failureCode(withLoginFile()), ProviderErrorCode::unreadableAnswer);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OAuthToday, TheLimitsListGivesEachWindowOnce) {
    // Each window with its key: none for the 5-hour and the all-models week, the model's name
    // for a model's week, the kind for a limit of a kind not known here.
    using Window = std::tuple<QuotaWindowKind, std::string, std::int64_t, std::string>;
    struct Case {
        std::string name, body;
        std::vector<Window> windows;
    };
    using K = QuotaWindowKind;
    const Case cases[] = {
        {"limits only",
         R"({"five_hour":null,"seven_day":null,"seven_day_sonnet":null,"limits":[
             {"kind":"session","group":"session","percent":12,"severity":"normal","resets_at":"2026-11-02T13:00:00.512301+00:00","scope":null,"is_active":true},
             {"kind":"weekly_all","group":"weekly","percent":40,"resets_at":"2026-11-06T00:00:00+00:00"},
             {"kind":"weekly_scoped","group":"weekly","percent":95,"severity":"warning","scope":{"model":{"id":null,"display_name":"Opus"},"surface":null}},
             {"kind":"weekly_scoped","percent":30,"scope":{"model":{"display_name":"Fable"}}},
             {"kind":"daily_research","percent":3.4}]})",
         {{K::rolling5Hours, "5 小时额度", 12, ""},
          {K::weekly, "周额度", 40, ""},
          {K::weekly, "本周 Opus", 95, "opus"},
          {K::weekly, "本周 Fable", 30, "fable"},
          {K::custom, "daily_research", 3, "daily_research"}}},
        {"both forms: the list's figures, in the older order, nothing twice",
         R"({"five_hour":{"utilization":10},"seven_day":{"utilization":39},"seven_day_sonnet":{"utilization":7},
             "limits":[{"kind":"weekly_all","percent":40},{"kind":"session","percent":12},
                       {"kind":"weekly_scoped","percent":8,"scope":{"model":{"display_name":"Sonnet"}}},
                       {"kind":"session","percent":99}]})",
         {{K::rolling5Hours, "5 小时额度", 12, ""},
          {K::weekly, "周额度", 40, ""},
          {K::weekly, "本周 Sonnet", 8, "sonnet"}}},
        {"entries without a percent, a model name or a kind",
         R"({"limits":[{"kind":"session"},{"kind":"weekly_scoped","percent":150,"scope":{"model":null}},null,
                       {"percent":1},{"kind":"Opus 4.1 / Max!","percent":2}]})",
         {{K::weekly, "本周 单一模型", 100, "single-model"},
          {K::custom, "其他额度", 1, "other"},
          {K::custom, "Opus 4.1 / Max!", 2, "opus-4.1-max"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = fetch(c.body);
        std::vector<Window> windows;
        for (const auto& w : s.windows) windows.emplace_back(w.kind, textOf(w.title), *w.used, w.key);
        EXPECT_EQ(windows, c.windows);
    }
    auto s = fetch(cases[0].body);
    EXPECT_EQ(s.windows[0].resetDate, parseInternetDateTime("2026-11-02T13:00:00.512301+00:00"));
    EXPECT_EQ(s.windowId(s.windows[3]), "claude-code:weekly:fable");
    // The detail items follow the windows shown.
    EXPECT_EQ(textOf(s.detailGroups[0].items[0].title), "5 小时额度");
    EXPECT_EQ(textOf(s.detailGroups[0].items[0].value), "12%");
    EXPECT_EQ(textOf(s.detailGroups[0].items[1].title), "周额度");
    EXPECT_EQ(textOf(s.detailGroups[0].items[1].value), "40%");

    // A member of another type is left out; here it was the only window.
    for (const std::string body :
         {R"({"limits":[{"kind":"session","percent":"12"}]})", R"({"limits":{"kind":"session","percent":12}})"}) {
        server.respond("GET", "/api/oauth/usage", 200, body);
        EXPECT_EQ(failure(withToken()), "claude-code 解析失败：Claude Code OAuth usage API 没有返回可展示的额度窗口");
    }
}

TEST_F(OAuthToday, TooManyRequestsCarriesItsRetryAfter) {
    for (const auto& [header, wait] : std::vector<std::pair<std::string, std::optional<std::int64_t>>>{
             {"120", 120}, {"", std::nullopt}, {"soon", std::nullopt}, {"999999999", 86400}}) {
        server.on("GET", "/api/oauth/usage", [header = header](const httplib::Request&, httplib::Response& response) {
            response.status = 429;
            if (!header.empty()) response.set_header("retry-after", header);
            response.set_content(
                R"({"error":{"message":"Rate limited. Please try again later.","type":"rate_limit_error"}})",
                "application/json");
        });
        try {
            withToken().fetchUsage();
            ADD_FAILURE() << header;
        } catch (const ClaudeCodeRateLimitedError& error) {
            EXPECT_EQ(error.code(), ProviderErrorCode::rateLimited);
            EXPECT_EQ(error.description(),
                      "claude-code 请求失败：Claude 用量接口请求过于频繁（HTTP 429），稍后自动重试");
            EXPECT_EQ(error.retryAfter() ? std::optional<std::int64_t>(error.retryAfter()->count()) : std::nullopt,
                      wait)
                << header;
        }
    }
    using Client = ClaudeCodeOAuthUsageClientError;
    EXPECT_EQ(Client::parseRetryAfter("Mon, 02 Nov 2026 08:05:00 GMT", now), std::chrono::seconds(300));
    EXPECT_EQ(Client::parseRetryAfter("Mon, 02 Nov 2026 07:00:00 GMT", now), std::chrono::seconds(0));
}

TEST_F(OAuthToday, ATokenMadeForScriptsIsToldApart) {
    server.respond(
        "GET", "/api/oauth/usage", 403,
        R"({"type":"error","error":{"type":"permission_error","message":"OAuth token does not meet scope requirement user:profile"}})");
    EXPECT_EQ(
        failure(withToken()),
        "claude-code 请求失败：Claude 用量接口拒绝了这个 token（HTTP 403，缺少 user:profile 权限）：为脚本生成的长期 "
        "token 只能调用模型，不能读取用量；请改用 Claude Code 登录自身的 token（运行一次 claude 登录即可自动使用）");
    EXPECT_EQ(failureCode(withToken()), ProviderErrorCode::authRequired);
    server.respond("GET", "/api/oauth/usage", 403, R"({"error":"forbidden"})");
    EXPECT_EQ(failure(withToken()), "claude-code 请求失败：Claude Code OAuth usage API 返回 HTTP 403");
}

// --- the credentials tab ---------------------------------------------------------------------

TEST(LocalLoginCard, TheCardSaysTheLoginIsFoundAndUsedWithoutShowingIt) {
    ClaudeCodeCredentialsFile::Status found;
    found.state = State::found;
    found.planName = "Claude Max";
    CredentialsSettingsModel::Inputs in;
    in.claudeCodeLocalLogin = found;
    auto card = *CredentialsSettingsModel::make(in).claudeCode;
    EXPECT_EQ(card.badge.text, "已找到本机登录");
    EXPECT_EQ(card.caption,
              "已找到并使用本机 Claude Code 登录（Claude Max），无需粘贴 token；Tallywick 只读取它，不会刷新或改写。");
    EXPECT_FALSE(card.clear.isEnabled);  // nothing pasted to clear
    EXPECT_NE(card.guide.privacyNote->find("只有该文件不存在时才需要粘贴"), std::string::npos);
    EXPECT_NE(card.guide.privacyNote->find("每 24 小时最多一次"), std::string::npos);

    ClaudeCodeCredentialsFile::Status expired = found;
    expired.state = State::expired;
    in.claudeCodeLocalLogin = expired;
    EXPECT_EQ(CredentialsSettingsModel::make(in).claudeCode->caption,
              "找到本机 Claude Code 登录，但登录已过期：运行一次 claude 即可续期。");
    // A pasted token or the variable comes first, and the card says so as before.
    in.hasClaudeCodeOAuthToken = true;
    EXPECT_EQ(CredentialsSettingsModel::make(in).claudeCode->badge.text, "已配置本机凭据");
}

}  // namespace
}  // namespace tallywick
