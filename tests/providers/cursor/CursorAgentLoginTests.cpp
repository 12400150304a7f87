// The Cursor command-line agent's own login, read where the editor has none, and never written;
// and the login's fingerprint by account, which lets a new sign-in lift a refused login's stop.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/ProviderError.h"
#include "platform/CurlHttpTransport.h"
#include "presentation/MessageText.h"
#include "providers/ProductModule.h"
#include "providers/cursor/CursorAgentLogin.h"
#include "providers/cursor/CursorInspection.h"
#include "providers/cursor/CursorTestSupport.h"
#include "providers/cursor/CursorWiring.h"
#include "store/ReadingCoordinator.h"
#include "support/HttpsTestServer.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using test::jwt;
using test::TempDirectory;
namespace fs = std::filesystem;

const std::string agentToken = jwt(R"({"sub":"auth0|user_01AGENT","exp":4102444800,"sid":"agent"})");
const std::string expiredAgentToken = jwt(R"({"sub":"auth0|user_01AGENT","exp":1577836800,"sid":"old"})");
const std::string editorToken = jwt(R"({"sub":"auth0|user_01EDITOR","exp":4102444800})");
const std::string poolsAnswer =
    R"({"billingCycleStart":"1796083200000","billingCycleEnd":"1798761600000","planUsage":{"includedSpend":2000,
        "limit":2000,"autoPercentUsed":64,"apiPercentUsed":100,"totalPercentUsed":18},
        "displayMessage":"You've hit your usage limit"})";

std::string cliConfig(const std::string& accessToken) {
    return nlohmann::json{{"version", 1},
                          {"permissions", {{"allow", {"Shell(ls)"}}}},
                          {"authInfo", {{"accessToken", accessToken}, {"refreshToken", "agent-refresh-token"}}}}
        .dump(2);
}

std::string olderAuthFile(const std::string& accessToken) {
    return nlohmann::json{{"accessToken", accessToken}, {"refreshToken", "agent-refresh-token"}}.dump();
}

TEST(CursorAgentLoginFile, ReadsTheLoginInEitherLayoutAndNothingElse) {
    using K = CursorAgentLogin::Kind;
    struct Case {
        const char* name;
        std::string text;
        K kind;
        std::string token;
    };
    const std::vector<Case> cases = {
        {"cli-config.json", cliConfig(" " + agentToken + "\n"), K::loggedIn, agentToken},
        {"the older auth.json", olderAuthFile(agentToken), K::loggedIn, agentToken},
        {"logged out: authInfo null", R"({"version":1,"authInfo":null,"accessToken":"stray"})", K::none, ""},
        {"authInfo without a token", R"({"authInfo":{"refreshToken":"r"}})", K::none, ""},
        {"a blank token", R"({"accessToken":"  "})", K::none, ""},
        {"a token that is no text", R"({"authInfo":{"accessToken":42}})", K::none, ""},
        {"settings alone", R"({"version":1,"editor":{"vimMode":false}})", K::none, ""},
        {"half written", R"({"authInfo":{"accessTo)", K::unreadable, ""},
        {"not an object", R"(["accessToken"])", K::unreadable, ""},
        {"empty", "", K::unreadable, ""},
    };
    for (const auto& c : cases) {
        auto login = CursorAgentLoginFile::fromText(c.text, "/f");
        EXPECT_EQ(login.kind, c.kind) << c.name;
        EXPECT_EQ(login.accessToken, c.token) << c.name;
        EXPECT_EQ(login.file, "/f") << c.name;
    }
}

TEST(CursorAgentLoginFile, LooksWhereTheAgentKeepsItsLogin) {
    using Paths = std::vector<fs::path>;
    EXPECT_EQ(CursorAgentLoginFile::candidatePaths(MapEnvironment{{"HOME", "/home/dev"}}),
              (Paths{"/home/dev/.cursor/cli-config.json", "/home/dev/.config/cursor/auth.json"}));
    EXPECT_EQ(CursorAgentLoginFile::candidatePaths(MapEnvironment{{"HOME", "/home/dev"}, {"XDG_CONFIG_HOME", "/cfg"}}),
              (Paths{"/home/dev/.cursor/cli-config.json", "/cfg/cursor/auth.json"}));
    EXPECT_EQ(CursorAgentLoginFile::candidatePaths(
                  MapEnvironment{{"HOME", "/home/dev"}, {"CURSOR_CONFIG_DIR", "/srv/agent"}}),
              (Paths{"/srv/agent/cli-config.json", "/srv/agent/auth.json"}));
    EXPECT_EQ(
        CursorAgentLoginFile::candidatePaths(MapEnvironment{{"HOME", "/home/dev"}, {"CURSOR_CONFIG_DIR", ""}}).front(),
        "/home/dev/.cursor/cli-config.json");

    // The first file with a login wins; a file without one, or one that cannot be read, gives
    // way to the next; a problem is told only when no file has a login.
    using K = CursorAgentLogin::Kind;
    TempDirectory root;
    const auto newer = root / "cli-config.json";
    const auto older = root / "auth.json";
    const Paths both{newer, older};
    EXPECT_EQ(CursorAgentLoginFile::read(both).kind, K::none);
    EXPECT_EQ(CursorAgentLoginFile::read(both).file, newer);
    root.write("auth.json", olderAuthFile(agentToken));
    root.write("cli-config.json", R"({"version":1})");
    EXPECT_EQ(CursorAgentLoginFile::read(both).file, older);
    root.write("cli-config.json", "{");
    EXPECT_EQ(CursorAgentLoginFile::read(both).file, older);
    fs::remove(older);
    auto broken = CursorAgentLoginFile::read(both);
    EXPECT_EQ(broken.kind, K::unreadable);
    EXPECT_EQ(broken.file, newer);

    // Nothing in the file's place holds the reading up or is read whole.
    fs::remove(newer);
    ASSERT_EQ(::mkfifo(newer.c_str(), 0600), 0);
    EXPECT_EQ(CursorAgentLoginFile::readFile(newer).kind, K::unreadable);
    fs::remove(newer);
    fs::create_directories(newer);
    EXPECT_EQ(CursorAgentLoginFile::readFile(newer).kind, K::unreadable);
    fs::remove(newer);
    root.write("cli-config.json", std::string(CursorAgentLoginFile::maximumSize + 1, ' '));
    EXPECT_EQ(CursorAgentLoginFile::readFile(newer).kind, K::unreadable);
}

// What a login file is, byte for byte, and when it was last written: the agent's file must be
// exactly this after every run.
struct FileState {
    std::string bytes;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return {test::readFile(file), static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// A machine with the agent signed in (and, when a test says so, the editor), Cursor's two hosts
// on 127.0.0.1.
struct AgentMachine {
    TempDirectory home;
    test::HttpsTestServer server{{"api2.cursor.sh", "cursor.com"}};
    std::map<std::string, std::string> variables{{"HOME", home.path().string()},
                                                 {"XDG_CONFIG_HOME", (home.path() / ".config").string()}};

    AgentMachine() {
        server.respond("POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage", 200, poolsAnswer);
        // The web endpoints take the editor's session cookie; an agent's login reads the
        // dashboard endpoint alone.
        server.setDefaultHandler([](const httplib::Request&, httplib::Response& response) { response.status = 401; });
    }
    MapEnvironment environment() const { return MapEnvironment(variables); }
    ProviderPointer provider() const {
        return makeDefaultCursorProvider(
            environment(), std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{}, server.environment()));
    }
    fs::path writeAgentLogin(const std::string& relativePath, const std::string& content) const {
        auto file = home.write(relativePath, content);
        // Written long ago, so that any write by the run would show in the time.
        timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        return file;
    }
    void signInToTheEditor(const std::string& token) const {
        std::error_code ec;
        fs::remove(home.path() / ".config/Cursor/User/globalStorage/state.vscdb", ec);
        test::writeStateDatabase(home.path() / ".config/Cursor/User/globalStorage/state.vscdb",
                                 {{"cursorAuth/accessToken", token}, {"cursorAuth/refreshToken", "editor-refresh"}});
    }
    std::vector<std::string> bearers() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests()) seen.push_back(request.header("Authorization").value_or(""));
        return seen;
    }
    bool askedForARefresh() const {
        for (const auto& request : server.requests()) {
            if (request.path == "/oauth/token") return true;
        }
        return false;
    }
};

std::vector<std::string> shown(const UsageDetailGroup& group) {
    std::vector<std::string> items;
    for (const auto& item : group.items) items.push_back(textOf(item.title) + "=" + textOf(item.value));
    return items;
}

TEST(CursorAgentLogin, ReadsCursorWithoutTheEditorAndLeavesTheFileAsItWas) {
    struct Layout {
        const char* name;
        std::string relativePath;
        std::string content;
        std::string shownPath;
        std::optional<std::string> configDir;  // CURSOR_CONFIG_DIR below the home
    };
    const std::vector<Layout> layouts = {
        {"cli-config.json", ".cursor/cli-config.json", cliConfig(agentToken), "~/.cursor/cli-config.json", {}},
        {"the older auth.json",
         ".config/cursor/auth.json",
         olderAuthFile(agentToken),
         "~/.config/cursor/auth.json",
         {}},
        {"CURSOR_CONFIG_DIR", "agent-config/cli-config.json", cliConfig(agentToken), "~/agent-config/cli-config.json",
         "agent-config"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        AgentMachine machine;
        if (layout.configDir) machine.variables["CURSOR_CONFIG_DIR"] = (machine.home / *layout.configDir).string();
        const auto file = machine.writeAgentLogin(layout.relativePath, layout.content);
        const FileState before = stateOf(file);

        auto snapshot = machine.provider()->fetchUsage();
        EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::systemSession));
        ASSERT_EQ(snapshot.windows.size(), 2u);
        EXPECT_EQ(textOf(snapshot.windows[0].title), "Cursor 模型");
        EXPECT_EQ(snapshot.windows[1].used, 100);
        EXPECT_EQ(textOf(snapshot.notes.at(0)), "You've hit your usage limit");
        EXPECT_EQ(shown(snapshot.detailGroups.at(0)).at(0), "用户 ID=auth0|user_01AGENT");
        const auto source = shown(snapshot.detailGroups.at(2));
        ASSERT_GE(source.size(), 2u);
        EXPECT_EQ(source[0], "凭据来源=Cursor agent 登录态");
        EXPECT_EQ(source[1], "登录文件=" + layout.shownPath);

        // The dashboard was asked with the agent's token as it is; nothing was refreshed.
        for (const auto& request : machine.server.requests()) {
            if (request.path == "/aiserver.v1.DashboardService/GetCurrentPeriodUsage") {
                EXPECT_EQ(request.header("Authorization"), "Bearer " + agentToken);
            }
            EXPECT_EQ(request.body.find("agent-refresh-token"), std::string::npos) << request.path;
        }
        EXPECT_FALSE(machine.askedForARefresh());
        EXPECT_EQ(stateOf(file), before);
    }
}

TEST(CursorAgentLogin, TheEditorsLoginWinsWhenBothAreThere) {
    AgentMachine machine;
    const auto file = machine.writeAgentLogin(".cursor/cli-config.json", cliConfig(agentToken));
    machine.signInToTheEditor(editorToken);
    auto snapshot = machine.provider()->fetchUsage();
    for (const auto& bearer : machine.bearers()) {
        if (!bearer.empty()) EXPECT_EQ(bearer, "Bearer " + editorToken);
    }
    EXPECT_EQ(shown(snapshot.detailGroups.at(2)).at(0), "凭据来源=Cursor Desktop 本地登录态");

    // An editor without a login (signed out) leaves the agent's to be read.
    test::writeStateDatabase(machine.home.path() / ".config/Cursor/User/globalStorage/state.vscdb.new", {});
    fs::rename(machine.home.path() / ".config/Cursor/User/globalStorage/state.vscdb.new",
               machine.home.path() / ".config/Cursor/User/globalStorage/state.vscdb");
    machine.server.clearRequests();
    machine.provider()->fetchUsage();
    for (const auto& bearer : machine.bearers()) {
        if (!bearer.empty()) EXPECT_EQ(bearer, "Bearer " + agentToken);
    }
}

ProviderError fetchError(const AgentMachine& machine) {
    try {
        machine.provider()->fetchUsage();
    } catch (const ProviderError& error) {
        return error;
    }
    ADD_FAILURE() << "the fetch succeeded";
    return ProviderError::authenticationRequired(ProductID::claudeCode);
}

// The agent renews its own login (and writes the new pair into its file): an expired token or
// one Cursor no longer takes waits for the agent's next run, whatever refresh token is there.
TEST(CursorAgentLogin, ALoginTheAgentMustRenewIsNeverRefreshedHere) {
    {
        SCOPED_TRACE("expired");
        AgentMachine machine;
        const auto file = machine.writeAgentLogin(".cursor/cli-config.json", cliConfig(expiredAgentToken));
        const FileState before = stateOf(file);
        auto error = fetchError(machine);
        EXPECT_EQ(error.code(), ProviderErrorCode::authRequired);
        EXPECT_EQ(error.description(),
                  "Cursor agent 的令牌已过期；下次使用 cursor-agent 时，Cursor agent 会自行刷新登录");
        EXPECT_EQ(machine.server.requestCount(), 0u);
        EXPECT_EQ(stateOf(file), before);
    }
    {
        SCOPED_TRACE("refused");
        AgentMachine machine;
        machine.server.respond("POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage", 401,
                               R"({"error":"unauthorized"})");
        const auto file = machine.writeAgentLogin(".config/cursor/auth.json", olderAuthFile(agentToken));
        const FileState before = stateOf(file);
        auto error = fetchError(machine);
        EXPECT_EQ(error.code(), ProviderErrorCode::authRequired);
        EXPECT_NE(error.description().find("cursor-agent login"), std::string::npos) << error.description();
        EXPECT_FALSE(machine.askedForARefresh());
        EXPECT_EQ(machine.server.requestCount(), 5u);  // once: the file had not changed
        EXPECT_EQ(stateOf(file), before);
    }
    {
        SCOPED_TRACE("unreadable");
        AgentMachine machine;
        machine.writeAgentLogin(".cursor/cli-config.json", R"({"authInfo":)");
        auto error = fetchError(machine);
        EXPECT_EQ(error.code(), ProviderErrorCode::unreadableAnswer);
        EXPECT_EQ(error.description(), "无法读取 Cursor agent 登录文件 ~/.cursor/cli-config.json：它不是 JSON");
    }
}

// What `doctor` finds: both logins where they are, and which of them a refresh reads.
TEST(CursorInspection, NamesTheLoginThatIsRead) {
    const std::string database = "~/.config/Cursor/User/globalStorage/state.vscdb";
    const std::string agentFile = "~/.cursor/cli-config.json";
    struct Case {
        const char* name;
        bool editor;
        std::optional<std::string> agentToken;
        std::vector<std::string> found;
        bool hasSource;
        std::string credentialStep;
    };
    const std::vector<Case> cases = {
        {"neither",
         false,
         std::nullopt,
         {"未找到 Cursor 本机数据库 " + database, "没有 Cursor agent 登录（" + agentFile + "）"},
         false,
         "在 Cursor 中重新登录"},
        {"the agent alone",
         false,
         agentToken,
         {"未找到 Cursor 本机数据库 " + database, "找到 Cursor agent 登录 " + agentFile,
          "读取的是 Cursor agent 的登录"},
         true,
         "使用一次 cursor-agent 让它更新登录，或运行 cursor-agent login"},
        {"the agent alone, expired",
         false,
         expiredAgentToken,
         {"未找到 Cursor 本机数据库 " + database,
          "找到 Cursor agent 登录 " + agentFile + "，令牌已过期：下次使用 cursor-agent 时，Cursor agent 会自行刷新登录",
          "读取的是 Cursor agent 的登录"},
         true,
         "使用一次 cursor-agent 让它更新登录，或运行 cursor-agent login"},
        {"both: the editor's wins",
         true,
         agentToken,
         {"找到 Cursor 本机数据库 " + database + "（已登录）", "找到 Cursor agent 登录 " + agentFile,
          "读取的是 Cursor Desktop 的登录"},
         true,
         "在 Cursor 中重新登录"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AgentMachine machine;
        if (c.editor) machine.signInToTheEditor(editorToken);
        if (c.agentToken) machine.writeAgentLogin(".cursor/cli-config.json", cliConfig(*c.agentToken));
        auto environment = std::make_shared<MapEnvironment>(machine.variables);
        auto findings = CursorInspection(environment).inspect({});
        EXPECT_EQ(findings.found, c.found);
        EXPECT_EQ(findings.hasSource, c.hasSource);
        EXPECT_EQ(findings.credentialStep, c.credentialStep);
        for (const auto& line : findings.found) EXPECT_EQ(line.find(agentToken), std::string::npos);
    }
}

class MovableClock final : public AppClock {
public:
    explicit MovableClock(TimePoint now) : now_(now) {}
    TimePoint now() const override { return now_; }
    void advance(std::chrono::seconds by) { now_ += by; }

private:
    TimePoint now_;
};

struct SharedRefresh {
    AgentMachine machine;
    std::shared_ptr<MovableClock> clock = std::make_shared<MovableClock>(std::chrono::system_clock::now());
    ProviderPointer provider = machine.provider();
    ReadingCoordinator coordinator{
        std::make_shared<ReadingStore>(machine.home / "state/readings.sqlite3"), clock,
        std::map<ProductID, SourcePolicy>{
            {ProductID::cursor, productModule(ProductID::cursor).refreshPolicy(machine.environment(), nullptr)}}};

    CoordinatedReading refreshLater() {
        clock->advance(10min);
        return coordinator.refresh(*provider, RefreshTrigger::automatic);
    }
};

// The last good numbers stay, with the reason, while the agent's token is expired; nothing is
// asked, and the numbers come back once the agent has renewed its login.
TEST(CursorAgentLogin, AnExpiredTokenKeepsTheLastNumbersUntilTheAgentRenewsIt) {
    SharedRefresh shared;
    const auto file = shared.machine.writeAgentLogin(".cursor/cli-config.json", cliConfig(agentToken));
    auto good = shared.refreshLater();
    ASSERT_TRUE(good.snapshot);
    ASSERT_FALSE(good.error);

    shared.machine.writeAgentLogin(".cursor/cli-config.json", cliConfig(expiredAgentToken));
    const FileState expired = stateOf(file);
    const std::size_t asked = shared.machine.server.requestCount();
    auto kept = shared.refreshLater();
    ASSERT_TRUE(kept.snapshot);
    EXPECT_EQ(kept.snapshot->windows, good.snapshot->windows);
    EXPECT_TRUE(kept.status.stale);
    EXPECT_EQ(kept.errorCode, ProviderErrorCode::authRequired);
    EXPECT_NE(kept.error.value_or("").find("下次使用 cursor-agent 时"), std::string::npos) << kept.error.value_or("");
    EXPECT_EQ(shared.machine.server.requestCount(), asked);
    EXPECT_EQ(stateOf(file), expired);

    shared.machine.writeAgentLogin(".cursor/cli-config.json",
                                   cliConfig(jwt(R"({"sub":"auth0|user_01AGENT","exp":4102444801})")));
    auto renewed = shared.refreshLater();
    EXPECT_FALSE(renewed.error);
    EXPECT_FALSE(renewed.status.stale);
    EXPECT_GT(shared.machine.server.requestCount(), asked);
}

TEST(CursorLoginFingerprint, NamesTheAccountAndTheLoginsExpiryNeverTheFileOrTheToken) {
    AgentMachine machine;
    auto fingerprint =
        productModule(ProductID::cursor).refreshPolicy(machine.environment(), nullptr).credentialFingerprint;
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(fingerprint(), "");  // no login

    machine.signInToTheEditor(editorToken);
    const std::string editor = fingerprint();
    EXPECT_EQ(editor.rfind("a:", 0), 0u) << editor;
    for (const std::string& secret : {editorToken, std::string("user_01EDITOR"), std::string("editor-refresh")}) {
        EXPECT_EQ(editor.find(secret), std::string::npos);
    }
    // Cursor writes its database all the time; the same login written again is the same.
    machine.signInToTheEditor(editorToken);
    EXPECT_EQ(fingerprint(), editor);
    // The same account signed in anew, and another account, are new logins.
    machine.signInToTheEditor(jwt(R"({"sub":"auth0|user_01EDITOR","exp":4102444900})"));
    const std::string renewed = fingerprint();
    EXPECT_NE(renewed, editor);
    machine.signInToTheEditor(jwt(R"({"sub":"auth0|user_01OTHER","exp":4102444900})"));
    EXPECT_NE(fingerprint(), renewed);
    EXPECT_NE(fingerprint(), editor);

    // The agent's login where the editor has none; a database that cannot be read and no agent
    // login leave the fingerprint unknown (the same as unchanged).
    fs::remove(machine.home.path() / ".config/Cursor/User/globalStorage/state.vscdb");
    machine.writeAgentLogin(".cursor/cli-config.json", cliConfig(agentToken));
    EXPECT_EQ(fingerprint(), cursorLoginFingerprint(CursorCredentials{"auth0|user_01AGENT", agentToken}));
    fs::remove(machine.home.path() / ".cursor/cli-config.json");
    machine.home.write(".config/Cursor/User/globalStorage/state.vscdb", "not a database");
    EXPECT_EQ(fingerprint(), SourcePolicy::unknownCredential);
}

// After Cursor refused one account's login, automatic refreshes leave Cursor alone; signing in
// as another account lifts that at once.
TEST(CursorLoginFingerprint, ASignInAsAnotherAccountResumesARefusedRefresh) {
    SharedRefresh shared;
    const std::string other = jwt(R"({"sub":"auth0|user_01OTHER","exp":4102444800})");
    shared.machine.server.on("POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage",
                             [&](const httplib::Request& request, httplib::Response& response) {
                                 if (request.get_header_value("Authorization") != "Bearer " + other) {
                                     response.status = 401;
                                     return;
                                 }
                                 response.set_content(poolsAnswer, "application/json");
                             });
    shared.machine.signInToTheEditor(editorToken);
    auto refused = shared.refreshLater();
    EXPECT_EQ(refused.errorCode, ProviderErrorCode::notConfigured);
    const std::size_t asked = shared.machine.server.requestCount();
    EXPECT_GT(asked, 0u);
    shared.refreshLater();
    EXPECT_EQ(shared.machine.server.requestCount(), asked);  // held: the same login

    shared.machine.signInToTheEditor(other);
    auto resumed = shared.refreshLater();
    EXPECT_GT(shared.machine.server.requestCount(), asked);
    ASSERT_TRUE(resumed.snapshot);
    EXPECT_FALSE(resumed.error);
    EXPECT_EQ(resumed.snapshot->windows.size(), 2u);
}

}  // namespace
}  // namespace tallywick
