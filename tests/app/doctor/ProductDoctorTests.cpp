// The doctor's rules (connected, not set up, failing; the one next step) and each product's
// inspection of a temporary home: what it finds, that it names no secret and changes nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "app/doctor/ProductDoctor.h"
#include "model/ProviderError.h"
#include "platform/InMemoryUserDefaults.h"
#include "platform/SecretServiceCredentialStore.h"
#include "providers/antigravity/AntigravityInspection.h"
#include "providers/claude_code/ClaudeCodeInspection.h"
#include "providers/codex/CodexInspection.h"
#include "providers/cursor/CursorInspection.h"
#include "providers/cursor/CursorTestSupport.h"
#include "providers/token_plan/TokenPlanInspection.h"
#include "support/StoreTestDoubles.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using P = ProductID;
using State = ProductDiagnosis::State;
using test::makeSnapshot;
using test::TempDirectory;

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& text : texts) all += text + "\n";
    return all;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---------------------------------------------------------------------------------------------
// The rules

LocalFindings withSource(bool hasSource) {
    LocalFindings f;
    f.found = {"找到 来源"};
    f.hasSource = hasSource;
    f.setUpStep = "设置步骤";
    f.credentialStep = "凭据步骤";
    return f;
}

// A refresh that failed with this message, of this kind: the doctor decides on the kind.
RefreshOutcome failedWith(std::string message, ProviderErrorCode code = ProviderErrorCode::vendorError) {
    return {std::nullopt, std::move(message), code};
}

UsageSnapshot guidance(P id, AuthState auth, std::string note) {
    auto s = makeSnapshot(id, std::nullopt);
    s.authState = std::move(auth);
    s.notes = {std::move(note)};
    return s;
}

struct RuleCase {
    std::string name;
    RefreshOutcome outcome;
    LocalFindings findings;
    State state;
    std::optional<std::string> nextStep;
    std::string lastFinding;
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class DoctorRules : public testing::TestWithParam<RuleCase> {};

TEST_P(DoctorRules, GiveTheStateAndTheOneNextStep) {
    const auto& c = GetParam();
    auto d = ProductDoctor::diagnose(ProviderCatalog::product(P::kimi), false, c.outcome, c.findings);
    EXPECT_EQ(d.state, c.state);
    EXPECT_EQ(d.nextStep, c.nextStep);
    ASSERT_FALSE(d.found.empty());
    EXPECT_EQ(d.found.front(), "找到 来源");
    EXPECT_EQ(d.found.back(), c.lastFinding);
}

INSTANTIATE_TEST_SUITE_P(
    ProductDoctor, DoctorRules,
    testing::Values(
        RuleCase{"FiguresMeanConnected",
                 {makeSnapshot(P::kimi, 40, "Kimi Code · 标准"), std::nullopt},
                 withSource(true),
                 State::connected,
                 std::nullopt,
                 "已读取额度（Kimi Code · 标准）"},
        // Nothing to read: an error of the refresh is the first step, not a fault.
        RuleCase{
            "NothingThereIsNotSetUpEvenWithAnError",
            failedWith(ProviderError::authenticationRequired(P::kimi).description(), ProviderErrorCode::notConfigured),
            withSource(false), State::notSetUp, "设置步骤", "找到 来源"},
        RuleCase{"NothingThereAndAGuidanceSnapshot",
                 {guidance(P::kimi, AuthState::needsAPIKey(), "设置环境变量"), std::nullopt},
                 withSource(false),
                 State::notSetUp,
                 "设置步骤",
                 "找到 来源"},
        RuleCase{"RefusedCredential", failedWith("需要为 kimi 配置登录态或凭据", ProviderErrorCode::authRequired),
                 withSource(true), State::failing, "凭据步骤", "刷新失败：需要为 kimi 配置登录态或凭据"},
        RuleCase{"ExpiredLogin", failedWith("登录已过期：运行一次 claude 即可续期", ProviderErrorCode::authRequired),
                 withSource(true), State::failing, "凭据步骤", "刷新失败：登录已过期：运行一次 claude 即可续期"},
        RuleCase{
            "GuidanceWhileTheSourceIsThereIsAFailure",
            {guidance(P::kimi, AuthState::needsLogin(AuthMethod::webOAuth), "MiMo 登录 Cookie 已失效"), std::nullopt},
            withSource(true),
            State::failing,
            "凭据步骤",
            "刷新失败：MiMo 登录 Cookie 已失效"},
        RuleCase{"Network",
                 failedWith("kimi 请求失败：无法连接到 api.kimi.com:443（连接被拒绝）", ProviderErrorCode::network),
                 withSource(true), State::failing, "检查网络或服务状态后重试：tallywick doctor kimi",
                 "刷新失败：kimi 请求失败：无法连接到 api.kimi.com:443（连接被拒绝）"},
        RuleCase{"UnreadableAnswer", failedWith("kimi 解析失败：返回空响应", ProviderErrorCode::unreadableAnswer),
                 withSource(true), State::failing, "查看详情：tallywick detail kimi",
                 "刷新失败：kimi 解析失败：返回空响应"},
        RuleCase{"TheInspectionKnowsTheStep", failedWith("kimi 请求失败：x"),
                 [] {
                     auto f = withSource(true);
                     f.failureStep = "手动合并";
                     return f;
                 }(),
                 State::failing, "手动合并", "刷新失败：kimi 请求失败：x"}),
    [](const testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST(ProductDoctor, MarksAndJsonNames) {
    ProductDiagnosis d;
    d.found = {"甲", "乙"};
    EXPECT_EQ(d.foundText(), "甲；乙");
    for (auto [state, mark, name] :
         {std::tuple{State::connected, "✓", "connected"}, std::tuple{State::notSetUp, "○", "notSetUp"},
          std::tuple{State::failing, "✗", "failing"}}) {
        d.state = state;
        EXPECT_EQ(d.mark(), mark);
        EXPECT_EQ(d.stateName(), name);
    }
}

// ---------------------------------------------------------------------------------------------
// Over a store

// Answers with fixed findings and records the outcomes it was shown.
class FixedInspection final : public ProductInspecting {
public:
    FixedInspection(P id, LocalFindings findings) : id_(id), findings_(std::move(findings)) {}
    ProductID product() const override { return id_; }
    LocalFindings inspect(const RefreshOutcome& outcome) const override {
        seen.push_back(outcome);
        return findings_;
    }
    mutable std::vector<RefreshOutcome> seen;

private:
    P id_;
    LocalFindings findings_;
};

class ThrowingInspection final : public ProductInspecting {
public:
    ProductID product() const override { return P::cursor; }
    LocalFindings inspect(const RefreshOutcome&) const override { throw std::runtime_error("磁盘坏了"); }
};

TEST(ProductDoctor, DiagnosesEveryProductInTheUsersOrderAndLeavesHiddenOnesUnfetched) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    auto visibility = std::make_shared<ProviderVisibilitySettings>(defaults);
    auto order = std::make_shared<ProviderOrderSettings>(defaults);
    order->replaceOrder({P::kimi, P::codex, P::claudeCode, P::geminiAntigravity, P::cursor, P::grok, P::zhipu,
                         P::miniMax, P::xiaomiMimo});
    visibility->setEnabled(false, P::claudeCode);

    auto codex = std::make_shared<test::ScriptedProvider>(P::codex, [] { return makeSnapshot(P::codex, 70); });
    auto claude = std::make_shared<test::ScriptedProvider>(P::claudeCode, [] { return makeSnapshot(P::claudeCode); });
    auto cursor = std::make_shared<test::ScriptedProvider>(P::cursor, [] { return makeSnapshot(P::cursor, 30); });
    auto kimi = std::make_shared<test::ScriptedProvider>(
        P::kimi, []() -> UsageSnapshot { throw ProviderError::transportFailed(P::kimi, "HTTP 500"); });
    UsageDashboardStore::Configuration c;
    c.providers = {claude, codex, cursor, kimi};
    c.clock = std::make_shared<FixedClock>(TimePoint{});
    c.tokenPlanCredentialStore = std::make_shared<UserSuppliedTokenPlanCredentialStore>(
        std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.Doctor"),
        std::make_shared<MapEnvironment>());
    c.refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
    c.providerVisibility = visibility;
    c.providerOrder = order;
    c.telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
    c.telemetry = std::make_shared<test::RecordingTelemetryReporter>();
    c.startsAutoRefresh = false;
    UsageDashboardStore store(std::move(c));
    store.refreshAll();

    auto kimiInspection = std::make_shared<FixedInspection>(P::kimi, withSource(true));
    auto claudeInspection = std::make_shared<FixedInspection>(P::claudeCode, withSource(true));
    ProductDoctor doctor({kimiInspection, claudeInspection,
                          std::make_shared<FixedInspection>(P::codex, withSource(true)),
                          std::make_shared<ThrowingInspection>()});
    auto all = doctor.diagnose(store);

    ASSERT_EQ(all.size(), 9u);
    std::vector<P> ids;
    for (const auto& d : all) ids.push_back(d.product.id);
    EXPECT_EQ(ids, (std::vector<P>{P::kimi, P::codex, P::claudeCode, P::geminiAntigravity, P::cursor, P::grok, P::zhipu,
                                   P::miniMax, P::xiaomiMimo}));
    EXPECT_EQ(all[0].state, State::failing);
    EXPECT_EQ(all[0].found.back(), "刷新失败：kimi 请求失败：HTTP 500");
    EXPECT_EQ(kimiInspection->seen.at(0).errorMessage, "kimi 请求失败：HTTP 500");
    EXPECT_EQ(all[1].state, State::connected);

    // Hidden: marked, inspected without an outcome, not fetched, and the step that shows it again.
    EXPECT_EQ(claude->calls(), 0);
    EXPECT_TRUE(all[2].hidden);
    EXPECT_EQ(all[2].state, State::notSetUp);
    EXPECT_EQ(all[2].nextStep, "tallywick settings enable claude-code");
    ASSERT_EQ(claudeInspection->seen.size(), 1u);
    EXPECT_FALSE(claudeInspection->seen[0].snapshot || claudeInspection->seen[0].errorMessage);

    // An inspection that fails is reported on its line; the refresh still decides the state.
    EXPECT_EQ(all[4].state, State::connected);
    EXPECT_EQ(all[4].found.front(), "检查本机状态失败：磁盘坏了");
    // A product without an inspection and without a provider: not set up, with a step all the same.
    EXPECT_EQ(all[3].state, State::notSetUp);
    EXPECT_EQ(all[3].nextStep, "查看详情：tallywick detail gemini-antigravity");

    auto some = doctor.diagnose(store, {P::codex, P::claudeCode});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].product.id, P::codex);
    EXPECT_EQ(some[1].product.id, P::claudeCode);
}

// ---------------------------------------------------------------------------------------------
// The inspections, over a temporary home

// Every file and directory below a root, so a test can tell that an inspection created nothing.
std::set<fs::path> tree(const fs::path& root) {
    std::set<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) entries.insert(entry.path());
    return entries;
}

class Inspections : public testing::Test {
protected:
    TempDirectory home;
    std::map<std::string, std::string> variables{{"HOME", home.path().string()},
                                                 {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                 {"XDG_DATA_HOME", (home / ".local/share").string()}};
    std::shared_ptr<SecretServiceCredentialStore> secrets =
        std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.DoctorInspections");

    void TearDown() override {
        secrets->deleteSecret(*TokenPlanCredentialRegistry::account(P::kimi));
        secrets->deleteSecret("claude-code-oauth-token");
    }

    std::shared_ptr<MapEnvironment> environment() const { return std::make_shared<MapEnvironment>(variables); }
};

// A secret store that cannot be reached.
class UnreachableSecrets final : public CredentialStoring {
public:
    std::optional<std::string> readSecret(const std::string&) override {
        throw TallywickError("无法连接 D-Bus 会话总线，因此无法访问系统密钥环。请在图形桌面会话中运行。");
    }
    void saveSecret(const std::string&, const std::string&) override {}
    void deleteSecret(const std::string&) override {}
};

TEST_F(Inspections, TokenPlanSaysWhereTheKeyIsAndNeverWhatItIs) {
    auto inspect = [&](std::shared_ptr<CredentialStoring> store) {
        return TokenPlanInspection(P::kimi, environment(), std::move(store)).inspect({});
    };
    auto none = inspect(secrets);
    EXPECT_FALSE(none.hasSource);
    const std::string host = "接口主机 api.kimi.com（默认）";
    EXPECT_EQ(none.found, (std::vector<std::string>{
                              "未找到 Kimi Code API Key（密钥环、环境变量 KIMI_CODING_API_KEY / KIMI_API_KEY）",
                              "没有 Kimi Code 登录（~/.kimi-code/credentials/kimi-code.json）", host}));
    EXPECT_EQ(none.setUpStep, "tallywick credentials set kimi");

    variables["KIMI_CODING_API_KEY"] = "   ";  // blank counts as absent, as in the refresh
    variables["KIMI_API_KEY"] = "sk-env-secret";
    auto fromEnvironment = inspect(secrets);
    EXPECT_TRUE(fromEnvironment.hasSource);
    EXPECT_EQ(fromEnvironment.found, (std::vector<std::string>{"环境变量 KIMI_API_KEY", host}));

    secrets->saveSecret("sk-keyring-secret", *TokenPlanCredentialRegistry::account(P::kimi));
    auto fromKeyring = inspect(secrets);
    EXPECT_EQ(fromKeyring.found, (std::vector<std::string>{"已保存 Kimi Code API Key（密钥环）", host}));

    // Without a Secret Service the environment still counts, and the reason's first sentence is
    // on the line.
    auto withoutKeyring = inspect(std::make_shared<UnreachableSecrets>());
    EXPECT_TRUE(withoutKeyring.hasSource);
    EXPECT_EQ(withoutKeyring.found,
              (std::vector<std::string>{"密钥环不可用：无法连接 D-Bus 会话总线，因此无法访问系统密钥环",
                                        "环境变量 KIMI_API_KEY", host}));
    for (const auto& f : {fromEnvironment, fromKeyring, withoutKeyring}) {
        EXPECT_FALSE(contains(joined(f.found), "secret")) << joined(f.found);
    }
}

TEST_F(Inspections, CodexFindsRolloutsAndTheKindOfLogin) {
    auto inspection = CodexInspection(environment());
    auto nothing = inspection.inspect({});
    EXPECT_FALSE(nothing.hasSource);
    EXPECT_EQ(nothing.found,
              (std::vector<std::string>{"未找到 Codex 会话目录 ~/.codex/sessions", "未找到 ~/.codex/auth.json"}));

    home.write(".codex/sessions/2026/12/13/rollout-a.jsonl", "{}\n");
    home.write(".codex/sessions/2026/12/13/rollout-b.jsonl", "{}\n");
    home.write(".codex/auth.json",
               R"({"OPENAI_API_KEY":null,"tokens":{"id_token":"eyJ.secret","access_token":"eyJ.access-secret",)"
               R"("refresh_token":"rt-secret","account_id":"acct-1"}})");
    const std::string before = test::readFile(home / ".codex/auth.json");
    auto found = inspection.inspect({});
    EXPECT_TRUE(found.hasSource);
    EXPECT_EQ(found.found, (std::vector<std::string>{"找到 ~/.codex/sessions（2 个会话记录）",
                                                     "找到 ~/.codex/auth.json（ChatGPT 登录）"}));
    EXPECT_EQ(test::readFile(home / ".codex/auth.json"), before);
    EXPECT_FALSE(contains(joined(found.found), "secret"));

    // CODEX_HOME moves both, as it does for Codex.
    variables["CODEX_HOME"] = (home / "elsewhere").string();
    auto moved = CodexInspection(environment()).inspect({});
    EXPECT_EQ(moved.found,
              (std::vector<std::string>{"未找到 Codex 会话目录 ~/elsewhere/sessions", "未找到 ~/elsewhere/auth.json"}));
}

TEST_F(Inspections, CursorNamesTheDatabaseAndWhetherItHoldsALogin) {
    auto inspection = CursorInspection(environment());
    auto missing = inspection.inspect({});
    EXPECT_FALSE(missing.hasSource);
    const std::string noAgent = "没有 Cursor agent 登录（~/.cursor/cli-config.json）";
    EXPECT_EQ(missing.found, (std::vector<std::string>{
                                 "未找到 Cursor 本机数据库 ~/.config/Cursor/User/globalStorage/state.vscdb", noAgent}));
    EXPECT_EQ(missing.setUpStep, "在 Cursor 中登录");

    const auto database = home / ".config/Cursor/User/globalStorage/state.vscdb";
    fs::create_directories(database.parent_path());
    test::writeStateDatabase(database, {{"workbench.panel.lastNonMaximizedHeight", "300"}});
    auto loggedOut = inspection.inspect({});
    EXPECT_FALSE(loggedOut.hasSource);
    EXPECT_EQ(
        loggedOut.found,
        (std::vector<std::string>{
            "找到 Cursor 本机数据库 ~/.config/Cursor/User/globalStorage/state.vscdb，其中没有登录信息", noAgent}));

    fs::remove(database);
    const std::string token = test::jwt(R"({"sub":"auth0|user_01DOCTOR","exp":4102444800})");
    test::writeStateDatabase(database, {{"cursorAuth/accessToken", token},
                                        {"cursorAuth/refreshToken", "refresh-secret"},
                                        {"cursorAuth/stripeMembershipType", "pro"},
                                        {"cursorAuth/cachedEmail", "dev@example.com"}});
    auto loggedIn = inspection.inspect({});
    EXPECT_TRUE(loggedIn.hasSource);
    EXPECT_EQ(loggedIn.found,
              (std::vector<std::string>{
                  "找到 Cursor 本机数据库 ~/.config/Cursor/User/globalStorage/state.vscdb（已登录，pro）",
                  "读取的是 Cursor Desktop 的登录"}));
    for (const auto& secret : {token, std::string("refresh-secret"), std::string("dev@example.com")}) {
        EXPECT_FALSE(contains(joined(loggedIn.found), secret));
    }
}

TEST_F(Inspections, ClaudeCodeTellsInstalledFromLoggedInAndCreatesNothing) {
    auto inspect = [&](RefreshOutcome outcome = {}) {
        return ClaudeCodeInspection(environment(), secrets).inspect(outcome);
    };
    const auto before = tree(home.path());
    auto absent = inspect();
    EXPECT_EQ(tree(home.path()), before);  // not even ~/.claude
    EXPECT_FALSE(absent.hasSource);
    EXPECT_EQ(absent.found.front(), "未找到 Claude Code（没有 ~/.claude，也没有 claude 命令）");
    EXPECT_EQ(absent.setUpStep, "安装 Claude Code 后运行一次 claude 登录");

    // An executable on the search path counts as installed.
    home.write("bin/claude", "#!/bin/sh\n");
    fs::permissions(home / "bin/claude", fs::perms::owner_all);
    variables["PATH"] = "relative/bin:" + (home / "bin").string();
    auto onPath = inspect();
    EXPECT_EQ(onPath.found.front(), "找到 claude 命令 ~/bin/claude");
    EXPECT_EQ(onPath.setUpStep, "运行一次 claude 登录");
    EXPECT_FALSE(onPath.hasSource);

    // Its own login, expired: the step renews it.
    home.write(".claude/.credentials.json",
               R"({"claudeAiOauth":{"accessToken":"sk-ant-oat01-file-secret","refreshToken":"rt-secret",)"
               R"("expiresAt":1000,"subscriptionType":"max"}})");
    auto expired = inspect(RefreshOutcome{std::nullopt, "登录已过期：运行一次 claude 即可续期"});
    EXPECT_TRUE(expired.hasSource);
    EXPECT_EQ(expired.found.front(), "找到 Claude Code 配置目录 ~/.claude");
    EXPECT_EQ(expired.credentialStep, "运行一次 claude 即可续期");

    // The snapshot and the other two token sources.
    home.write(".local/share/Tallywick/ClaudeCode/latest-statusline.json", "{}");
    variables["CLAUDE_CODE_OAUTH_TOKEN"] = "sk-ant-oat01-env-secret";
    secrets->saveSecret("sk-ant-oat01-pasted-secret", "claude-code-oauth-token");
    auto everything = inspect(RefreshOutcome{
        std::nullopt,
        "Claude Code 已配置其它 statusLine：/usr/local/bin/other。为避免覆盖，请先手动合并 statusLine 脚本。"});
    const std::string text = joined(everything.found);
    EXPECT_TRUE(contains(text, "找到 statusLine 快照 ~/.local/share/Tallywick/ClaudeCode/latest-statusline.json"))
        << text;
    EXPECT_TRUE(contains(text, "环境变量 CLAUDE_CODE_OAUTH_TOKEN")) << text;
    EXPECT_TRUE(contains(text, "已保存 token（密钥环）")) << text;
    EXPECT_FALSE(contains(text, "secret")) << text;
    EXPECT_EQ(everything.failureStep, "手动合并 ~/.claude/settings.json 中的 statusLine");
}

class FixedLocator final : public AntigravityLanguageServerLocating {
public:
    explicit FixedLocator(bool running) : running_(running) {}
    std::optional<AntigravityServerHandle> locate() const override {
        ++calls;
        if (!running_) return std::nullopt;
        return AntigravityServerHandle{"csrf-secret", {4242}};
    }
    mutable int calls = 0;

private:
    bool running_;
};

TEST(AntigravityInspection, TakesTheRefreshsAnswerAndAsksTheLocatorOnlyWithoutOne) {
    auto notRunning = std::make_shared<FixedLocator>(false);
    auto running = std::make_shared<FixedLocator>(true);

    auto serverMissing = makeSnapshot(P::geminiAntigravity, std::nullopt);
    serverMissing.authState = AuthState::needsLogin(AuthMethod::systemSession);
    auto f = AntigravityInspection(running).inspect({serverMissing, std::nullopt});
    EXPECT_EQ(f.found, std::vector<std::string>{"Antigravity 未在运行"});
    EXPECT_FALSE(f.hasSource);
    EXPECT_EQ(f.setUpStep, "启动 Antigravity 并登录");
    EXPECT_EQ(running->calls, 0);

    f = AntigravityInspection(notRunning).inspect(failedWith("需要为 gemini-antigravity 配置登录态或凭据"));
    EXPECT_EQ(f.found, std::vector<std::string>{"Antigravity 语言服务在运行"});
    EXPECT_TRUE(f.hasSource);

    EXPECT_EQ(AntigravityInspection(running).inspect({}).found, std::vector<std::string>{"Antigravity 语言服务在运行"});
    EXPECT_EQ(AntigravityInspection(notRunning).inspect({}).found, std::vector<std::string>{"Antigravity 未在运行"});
    EXPECT_EQ(running->calls, 1);
}

}  // namespace
}  // namespace tallywick
