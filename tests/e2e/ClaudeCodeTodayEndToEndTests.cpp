// Claude Code as a user has it today, through `tallywick status --json` on a StandInMachine:
// Claude Code's own login file as the token, the newer OAuth answers, the CLI probe that
// must not spend the user's credit, and a home without Claude Code that must stay untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/StandInMachine.h"
#include "support/TempDirectory.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

const std::string refreshToken = "sk-ant-ort01-e2eNeverSentOrShown_1a";
const std::string statusLineHint = "；statusLine 额度会在交互式 Claude Code 会话的下一次回答后出现";
const std::string probeArguments =
    "-p --output-format json --no-session-persistence --max-budget-usd 0.05 "
    "Reply with exactly OK. Do not inspect files or use tools.";

// Claude Code's login file for the stand-in's account; expiresAt in milliseconds.
std::string loginFile(const std::string& expiresAt = "4102444800000", const std::string& plan = "max") {
    return R"({"claudeAiOauth":{"accessToken":")" + credentials::claudeOAuthToken + R"(","refreshToken":")" +
           refreshToken + R"(","expiresAt":)" + expiresAt +
           R"(,"scopes":["user:inference","user:profile"],"subscriptionType":")" + plan + R"("}})";
}

fs::path credentialsFile(const StandInMachine& m) { return m.home() / ".claude/.credentials.json"; }

void writeLogin(const StandInMachine& m, const std::string& content) {
    fs::create_directories(credentialsFile(m).parent_path());
    std::ofstream(credentialsFile(m), std::ios::binary | std::ios::trunc) << content;
    fs::permissions(credentialsFile(m), fs::perms::owner_read | fs::perms::owner_write);
}

struct StatusRun {
    json document;
    std::string output;  // standard output and standard error together
    std::optional<json> claude;
    std::optional<std::string> claudeError;
};

StatusRun status(const StandInMachine& machine, std::vector<std::string> products = {"claude-code"},
                 std::vector<std::string> options = {}) {
    std::vector<std::string> arguments{"status", "--json"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    for (const auto& id : products) {
        arguments.push_back("--product");
        arguments.push_back(id);
    }
    auto result = machine.run(arguments);
    EXPECT_EQ(result.exitStatus, std::optional<int>(refreshExitStatus(result.standardOutput))) << result.standardError;
    StatusRun run;
    run.output = result.standardOutput + result.standardError;
    run.document = json::parse(result.standardOutput, nullptr, false);
    if (!run.document.is_object()) {
        ADD_FAILURE() << "not a JSON document:\n" << result.standardOutput << result.standardError;
        return run;
    }
    for (const auto& product : run.document["products"]) {
        // Its snapshot, where it has one (a product that failed is listed without one).
        if (product["id"] == "claude-code" && product.contains("planName")) run.claude = product;
    }
    for (const auto& error : run.document["errors"]) {
        if (error["product"] == "claude-code") run.claudeError = error["message"];
    }
    return run;
}

std::vector<std::string> probeRuns(const StandInMachine& m) {
    std::vector<std::string> lines;
    if (!fs::exists(m.claudeProbeLog())) return lines;
    std::istringstream in(readFile(m.claudeProbeLog()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void expectNoSecretIn(const StatusRun& run) {
    EXPECT_EQ(run.output.find(credentials::claudeOAuthToken), std::string::npos);
    EXPECT_EQ(run.output.find(refreshToken), std::string::npos);
    EXPECT_EQ(run.output.find("sk-ant-o"), std::string::npos);
}

// What Claude Code's login file looks like on disk: content, permission bits, modification time.
struct FileState {
    std::string content;
    mode_t mode = 0;
    timespec modified{};
    bool operator==(const FileState& o) const {
        return content == o.content && mode == o.mode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileState fileState(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return {readFile(path), info.st_mode, info.st_mtim};
}

std::vector<std::string> windowTitles(const json& product) {
    std::vector<std::string> titles;
    for (const auto& w : product["windows"]) titles.push_back(w["title"]);
    return titles;
}

// --- Claude Code's own login ---------------------------------------------------------------

TEST(ClaudeCodeToday, TheLocalLoginAnswersWhenThereIsNoSnapshotAndIsOnlyRead) {
    StandInMachine machine;
    fs::remove(machine.statusLineSnapshot());
    writeLogin(machine, loginFile());
    const FileState before = fileState(credentialsFile(machine));

    for (int refresh = 0; refresh < 2; ++refresh) {
        // The second by hand: within the spacing a run would take the first one's reading.
        const StatusRun run = status(machine, {"claude-code"},
                                     refresh ? std::vector<std::string>{"--refresh"} : std::vector<std::string>{});
        ASSERT_TRUE(run.claude) << run.document.dump(2);
        EXPECT_EQ((*run.claude)["planName"], "Claude Max");
        EXPECT_EQ((*run.claude)["source"], "claudeCodeOAuth");
        EXPECT_EQ(windowTitles(*run.claude), (std::vector<std::string>{"5 小时额度", "周额度", "月度额外额度"}));
        EXPECT_FALSE(run.claudeError);
        expectNoSecretIn(run);
    }
    const auto& anthropic = machine.vendor(hosts::anthropic);
    ASSERT_EQ(anthropic.requestCount(), 2u);
    for (const auto& request : anthropic.requests()) {
        EXPECT_EQ(request.header("Authorization"), "Bearer " + credentials::claudeOAuthToken);
        EXPECT_EQ(request.body.find(refreshToken), std::string::npos);
    }
    // A token was there: the paid probe never started.
    EXPECT_EQ(probeRuns(machine), std::vector<std::string>{});
    EXPECT_EQ(fileState(credentialsFile(machine)), before);
}

TEST(ClaudeCodeToday, AnExpiredLoginSaysHowToRenewItWithoutAskingAnyone) {
    StandInMachine machine;
    fs::remove(machine.statusLineSnapshot());
    writeLogin(machine, loginFile("1577836800000"));  // 2020
    const FileState before = fileState(credentialsFile(machine));
    const StatusRun run = status(machine);
    EXPECT_FALSE(run.claude);
    EXPECT_EQ(run.claudeError, "Claude Code 登录已过期：运行一次 claude 即可续期" + statusLineHint);
    EXPECT_EQ(machine.vendor(hosts::anthropic).requestCount(), 0u);
    EXPECT_EQ(probeRuns(machine), std::vector<std::string>{});
    EXPECT_EQ(fileState(credentialsFile(machine)), before);
    expectNoSecretIn(run);
}

// A login file nobody can use: a clear error for Claude Code, the other products as usual.
TEST(ClaudeCodeToday, BadLoginFilesGiveAClearErrorAndLeaveTheOthersAlone) {
    const std::string secretish = "sk-ant-oat01-e2eMustNotLeak_2b";
    const std::pair<std::string, std::function<void(const StandInMachine&)>> cases[] = {
        {"这是一个目录，不是登录文件", [](const StandInMachine& m) { fs::create_directories(credentialsFile(m)); }},
        {"文件为空", [](const StandInMachine& m) { writeLogin(m, ""); }},
        {"文件过大（超过 64 KB），不像 Claude Code 写的登录文件",
         [&](const StandInMachine& m) { writeLogin(m, loginFile() + std::string(100 * 1024, ' ') + secretish); }},
        {"内容不是有效的 JSON", [&](const StandInMachine& m) { writeLogin(m, "{\"accessToken\": \"" + secretish); }},
        {"字段 “accessToken” 应为字符串",
         [](const StandInMachine& m) { writeLogin(m, R"({"claudeAiOauth":{"accessToken":["x"]}})"); }},
        {"字段 “expiresAt” 应为数字",
         [&](const StandInMachine& m) { writeLogin(m, loginFile("\"" + secretish + "\"")); }},
    };
    for (const auto& [reason, breakIt] : cases) {
        SCOPED_TRACE(reason);
        StandInMachine machine;
        fs::remove(machine.statusLineSnapshot());
        breakIt(machine);
        const StatusRun run = status(machine, {"claude-code", "codex"});
        EXPECT_EQ(run.claudeError,
                  "无法使用 Claude Code 登录文件 ~/.claude/.credentials.json：" + reason + statusLineHint);
        EXPECT_EQ(run.output.find(secretish), std::string::npos);
        expectNoSecretIn(run);
        ASSERT_EQ(run.document["products"].size(), 2u) << run.document.dump(2);
        EXPECT_EQ(run.document["products"][0]["windows"], json::array());  // Claude Code, unread
        EXPECT_EQ(run.document["products"][1]["id"], "codex");
        EXPECT_EQ(run.document["products"][1]["state"], "ok");
        EXPECT_EQ(run.document["errors"].size(), 1u);
        EXPECT_EQ(machine.vendor(hosts::anthropic).requestCount(), 0u);
    }
}

// --- today's answers of the usage endpoint -------------------------------------------------

TEST(ClaudeCodeToday, TheLimitsListAndTooManyRequests) {
    StandInMachine machine;
    fs::remove(machine.statusLineSnapshot());
    machine.variables["CLAUDE_CODE_OAUTH_TOKEN"] = credentials::claudeOAuthToken;
    machine.respond(hosts::anthropic, "GET", "/api/oauth/usage", 200,
                    e2eFixture("claude-code/oauth-usage-limits.json"));
    StatusRun run = status(machine);
    ASSERT_TRUE(run.claude) << run.document.dump(2);
    EXPECT_EQ(windowTitles(*run.claude), (std::vector<std::string>{"5 小时额度", "周额度", "本周 Opus"}));
    EXPECT_EQ((*run.claude)["windows"][0]["used"], 12);
    EXPECT_EQ((*run.claude)["windows"][0]["resetDate"], "2026-12-13T20:00:00Z");
    EXPECT_EQ((*run.claude)["windows"][2]["used"], 95);
    EXPECT_EQ((*run.claude)["windows"][2]["kind"], "weekly");

    machine.vendor(hosts::anthropic)
        .on("GET", "/api/oauth/usage", [](const httplib::Request& request, httplib::Response& response) {
            const bool known = request.get_header_value("Authorization") == "Bearer " + credentials::claudeOAuthToken;
            response.status = known ? 429 : 401;
            response.set_header("retry-after", "120");
            response.set_content(
                R"({"error":{"message":"Rate limited. Please try again later.","type":"rate_limit_error"}})",
                "application/json");
        });
    // By hand: an automatic run within the spacing would take the reading just fetched.
    run = status(machine, {"claude-code"}, {"--refresh"});
    EXPECT_EQ(run.claudeError,
              "不到 1 分钟前的数据 · claude-code 请求失败：Claude 用量接口请求过于频繁（HTTP 429），约 2 "
              "分钟后重试" +
                  statusLineHint);
    ASSERT_TRUE(run.claude);  // the numbers of the first run stay, marked stale
    EXPECT_EQ((*run.claude)["stale"], true);
    EXPECT_EQ(probeRuns(machine), std::vector<std::string>{});
}

TEST(ClaudeCodeToday, AStatusLineResetGivenAsIsoTextIsRead) {
    StandInMachine machine;
    machine.writeStatusLineSnapshot(
        R"({"rate_limits":{"five_hour":{"used_percentage":23.000000000000004,"resets_at":"2026-12-13T20:00:00Z"},)"
        R"("seven_day":{"used_percentage":40.5,"resets_at":1797552000}}})");
    const StatusRun run = status(machine);
    ASSERT_TRUE(run.claude) << run.document.dump(2);
    EXPECT_EQ((*run.claude)["windows"][0]["used"], 23);
    EXPECT_EQ((*run.claude)["windows"][0]["resetDate"], "2026-12-13T20:00:00Z");
    EXPECT_EQ((*run.claude)["windows"][1]["resetDate"], "2026-12-18T00:00:00Z");
}

// --- the probe must not spend the user's credit -----------------------------------------

TEST(ClaudeCodeToday, WithALoginTokenTheProbeIsNeverStarted) {
    const std::pair<std::string, std::function<void(StandInMachine&)>> sources[] = {
        {"environment",
         [](StandInMachine& m) { m.variables["CLAUDE_CODE_OAUTH_TOKEN"] = credentials::claudeOAuthToken; }},
        {"login file", [](StandInMachine& m) { writeLogin(m, loginFile()); }},
        // Even when the token is turned away, a paid run would not help.
        {"revoked token", [](StandInMachine& m) { m.variables["CLAUDE_CODE_OAUTH_TOKEN"] = "sk-ant-oat01-revoked"; }},
    };
    for (const auto& [name, giveToken] : sources) {
        SCOPED_TRACE(name);
        StandInMachine machine;
        fs::remove(machine.statusLineSnapshot());
        giveToken(machine);
        status(machine);
        status(machine, {"claude-code"}, {"--refresh"});  // by hand, so that it asks again
        EXPECT_EQ(probeRuns(machine), std::vector<std::string>{});
        EXPECT_EQ(machine.vendor(hosts::anthropic).requestCount(), 2u);
    }
}

TEST(ClaudeCodeToday, WithoutAnyTokenTheProbeRunsOnceADayAndTheFallbacksProblemIsShown) {
    StandInMachine machine;
    fs::remove(machine.statusLineSnapshot());
    machine.installClaude("echo 'Invalid API key · Please run /login' >&2\nexit 1");
    const fs::path state = machine.home() / "state";
    machine.variables["XDG_STATE_HOME"] = state.string();

    for (int refresh = 0; refresh < 2; ++refresh) {
        const StatusRun run = status(machine);
        EXPECT_EQ(run.claudeError, "需要为 claude-code 配置登录态或凭据" + statusLineHint);
    }
    EXPECT_EQ(probeRuns(machine), std::vector<std::string>{probeArguments});

    // The time of the run is Tallywick's own state; under ~/.claude there is only the bridge.
    EXPECT_TRUE(fs::exists(state / "tallywick/claude-code-probe.json"));
    EXPECT_EQ(fs::status(state / "tallywick").permissions(), fs::perms::owner_all);
    std::vector<std::string> claudeFiles;
    for (const auto& entry : fs::recursive_directory_iterator(machine.home() / ".claude")) {
        claudeFiles.push_back(fs::relative(entry.path(), machine.home() / ".claude").string());
    }
    std::sort(claudeFiles.begin(), claudeFiles.end());
    EXPECT_EQ(claudeFiles, (std::vector<std::string>{"settings.json", "tallywick-statusline.sh"}));
}

// --- a home without Claude Code ------------------------------------------------------------

TEST(ClaudeCodeToday, AHomeWithoutClaudeCodeGetsNothingWrittenUntilItIsInstalled) {
    for (const char* systemWide : {"/usr/local/bin/claude", "/usr/bin/claude"}) {
        if (fs::exists(systemWide)) GTEST_SKIP() << "this machine has a system-wide claude";
    }
    StandInMachine machine;
    fs::remove(machine.home() / ".local/bin/claude");
    fs::remove(machine.statusLineSnapshot());

    const StatusRun run = status(machine);
    EXPECT_FALSE(fs::exists(machine.home() / ".claude"));
    ASSERT_TRUE(run.claude) << run.document.dump(2);
    EXPECT_FALSE(run.claudeError);
    EXPECT_EQ((*run.claude)["authState"], (json{{"case", "needsLogin"}, {"preferred", "localCLI"}}));
    EXPECT_EQ((*run.claude)["windows"], json::array());
    EXPECT_EQ((*run.claude)["notes"][0], "未找到 Claude Code：没有 ~/.claude，也没有找到 claude 程序。");
    EXPECT_EQ((*run.claude)["notes"][1],
              "下一步：安装 Claude Code 后运行一次 claude 登录；下次刷新会自动接入，无需其它设置。");
    EXPECT_EQ(probeRuns(machine), std::vector<std::string>{});
    EXPECT_EQ(machine.vendor(hosts::anthropic).requestCount(), 0u);

    // Installed later: the next refresh puts the bridge in place.
    machine.installClaude("exit 0");
    status(machine);
    ASSERT_TRUE(fs::exists(machine.claudeSettings()));
    EXPECT_EQ(json::parse(readFile(machine.claudeSettings()))["statusLine"]["command"],
              (machine.home() / ".claude/tallywick-statusline.sh").string());
}

}  // namespace
}  // namespace tallywick::test
