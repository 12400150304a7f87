// `tallywick doctor` as a separate process on a StandInMachine: first with nothing set up, then
// with one product connected at a time, then with one failing; the text and the JSON say the
// same, name no secret, and never start Claude Code's paid probe.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/StandInMachine.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The order in which the doctor lists products when no ids are given; the tests compare it whole.
// Its nine entries are the nine counted in the summary lines below.
const std::vector<std::string> productOrder{"claude-code", "codex",   "gemini-antigravity", "cursor", "kimi", "grok",
                                            "zhipu",       "minimax", "xiaomi-mimo"};

// The environment variable from which each token-plan product reads its key. Erasing one leaves
// that product with no key on a machine whose keyring holds none.
const std::map<std::string, std::string> tokenPlanVariables{{"kimi", "KIMI_CODING_API_KEY"},
                                                            {"zhipu", "ZHIPU_API_KEY"},
                                                            {"minimax", "MINIMAX_CN_SUBSCRIPTION_KEY"},
                                                            {"xiaomi-mimo", "MIMO_PLATFORM_SERVICE_TOKEN"}};

// Takes away every product's source but `keep`'s: the machine of a new user who has (at most)
// that one product.
void disconnectAllBut(StandInMachine& machine, const std::string& keep = {}) {
    // Claude Code is found through its statusLine snapshot or its `claude` command, so both go;
    // leaving either one would still count as found.
    if (keep != "claude-code") {
        fs::remove(machine.statusLineSnapshot());
        fs::remove(machine.home() / ".local/bin/claude");
    }
    if (keep != "codex") fs::remove_all(machine.home() / ".codex");
    // Antigravity is detected by its running language server, not by a file, so stopping the
    // server is what disconnects it.
    if (keep != "gemini-antigravity") machine.stopLanguageServer();
    if (keep != "cursor") fs::remove(machine.cursorDatabase());
    for (const auto& [id, variable] : tokenPlanVariables) {
        if (keep != id) machine.variables.erase(variable);
    }
}

// Splits on newlines with getline, so a trailing newline yields no empty last element.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A product line begins with one of the three marks and a space; `rfind(x, 0) == 0` is a prefix
// test. The summary and any other lines fail it and are dropped.
bool startsWithMark(const std::string& line) {
    return line.rfind("✓ ", 0) == 0 || line.rfind("○ ", 0) == 0 || line.rfind("✗ ", 0) == 0;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Holds one doctor run: `lines` and `records` in the same order, so index i of each describes one
// product; `byID` indexes the records for lookups by id.
struct Doctor {
    std::vector<std::string> lines;  // the product lines
    std::string text;
    json records;
    std::map<std::string, json> byID;
};

// Runs `doctor --no-color` and `doctor --json` with the same arguments and checks that they
// say the same: per product, the text line holds the record's mark, name, findings and step.
Doctor runDoctor(const StandInMachine& machine, std::vector<std::string> arguments = {}) {
    Doctor d;
    auto textArguments = arguments;
    // The command and flag go in front, so any product ids given as arguments follow them.
    textArguments.insert(textArguments.begin(), {"doctor", "--no-color"});
    auto text = machine.run(textArguments);
    // EXPECT rather than ASSERT, so a bad exit still lets the output be checked and shown.
    EXPECT_EQ(text.exitStatus, std::optional<int>(0)) << text.standardError;
    d.text = text.standardOutput;
    for (const auto& line : linesOf(d.text)) {
        if (startsWithMark(line)) d.lines.push_back(line);
    }

    auto jsonArguments = arguments;
    jsonArguments.insert(jsonArguments.begin(), {"doctor", "--json"});
    auto result = machine.run(jsonArguments);
    EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    // Parsing without exceptions yields a discarded value on bad JSON. That is not an object, so
    // `records` stays null and the check below reports the raw output.
    const json document = json::parse(result.standardOutput, nullptr, false);
    if (document.is_object() && document.contains("checks")) d.records = document["checks"];
    if (!d.records.is_array()) {
        ADD_FAILURE() << "no list of checks:\n" << result.standardOutput << result.standardError;
        return d;
    }
    // The loop also stops at the shorter of the two lists, so a count mismatch is reported here
    // without indexing past either vector.
    EXPECT_EQ(d.records.size(), d.lines.size()) << d.text;
    for (size_t i = 0; i < d.records.size() && i < d.lines.size(); ++i) {
        const json& r = d.records[i];
        // Keyed by id; a repeated id would keep only the later record.
        d.byID[r["id"]] = r;
        std::string expected = r["mark"].get<std::string>() + " " + r["displayName"].get<std::string>();
        // A hidden product's marker comes right after its name and before the findings.
        if (r["hidden"].get<bool>()) expected += "（已隐藏）";
        EXPECT_EQ(d.lines[i].rfind(expected, 0), 0u) << d.lines[i];
        EXPECT_TRUE(contains(d.lines[i], r["found"].get<std::string>())) << d.lines[i];
        if (r["nextStep"].is_string()) {
            // The next step, when there is one, ends the line after an arrow. With a null step the
            // arrow must not appear anywhere on the line.
            EXPECT_TRUE(d.lines[i].ends_with("→ " + r["nextStep"].get<std::string>())) << d.lines[i];
        } else {
            EXPECT_FALSE(contains(d.lines[i], "→")) << d.lines[i];
        }
        const std::string state = r["state"];
        // The mark follows from the state: "connected" gives ✓, "failing" gives ✗, and any other
        // state, such as "notSetUp", gives ○.
        EXPECT_EQ(r["mark"], state == "connected" ? "✓" : state == "failing" ? "✗" : "○") << r.dump();
    }
    return d;
}

// Ids in the order of the JSON records, which the run above matched line for line with the text.
std::vector<std::string> idsOf(const Doctor& d) {
    std::vector<std::string> ids;
    for (const auto& r : d.records) ids.push_back(r["id"]);
    return ids;
}

TEST(DoctorEndToEnd, NothingSetUpGivesEveryProductItsFirstStepAndCreatesNothing) {
    StandInMachine machine;
    disconnectAllBut(machine);
    const Doctor d = runDoctor(machine);

    // ASSERT, since the `byID.at` lookups below would throw on a missing product.
    ASSERT_EQ(d.lines.size(), 9u) << d.text;
    EXPECT_EQ(idsOf(d), productOrder);
    const std::map<std::string, std::pair<std::string, std::string>> expected{
        {"claude-code",
         {"未找到 Claude Code（没有 ~/.claude，也没有 claude 命令）", "安装 Claude Code 后运行一次 claude 登录"}},
        {"codex",
         {"未找到 Codex 会话目录 ~/.codex/sessions；未找到 ~/.codex/auth.json", "在终端运行 codex 登录并完成一次对话"}},
        {"gemini-antigravity", {"Antigravity 未在运行", "启动 Antigravity 并登录"}},
        {"cursor", {"未找到 Cursor 本机数据库 ~/.config/Cursor/User/globalStorage/state.vscdb", "在 Cursor 中登录"}},
        {"kimi",
         {"未找到 Kimi Code API Key（密钥环、环境变量 KIMI_CODING_API_KEY / KIMI_API_KEY）",
          "tallywick credentials set kimi"}},
        {"grok", {"未找到 ~/.grok/auth.json", "安装 Grok 命令行程序并运行 grok 登录"}},
        {"zhipu",
         {"未找到 GLM Coding Plan API Key（密钥环、环境变量 ZHIPU_API_KEY / GLM_API_KEY）",
          "tallywick credentials set zhipu"}},
        {"minimax",
         {"未找到 MiniMax 订阅 Key（密钥环、环境变量 MINIMAX_CN_SUBSCRIPTION_KEY / MINIMAX_CN_API_KEY）",
          "tallywick credentials set minimax"}},
        {"xiaomi-mimo",
         {"未找到 MiMo 控制台 Service Token（密钥环、环境变量 MIMO_PLATFORM_SERVICE_TOKEN / "
          "XIAOMI_MIMO_SERVICE_TOKEN）",
          "tallywick credentials set xiaomi-mimo"}},
    };
    // `found` only has to contain the expected text, but `nextStep` must match exactly.
    for (const auto& [id, foundAndStep] : expected) {
        SCOPED_TRACE(id);
        const json& r = d.byID.at(id);
        EXPECT_EQ(r["state"], "notSetUp");
        EXPECT_EQ(r["hidden"], false);
        EXPECT_TRUE(contains(r["found"], foundAndStep.first)) << r["found"];
        EXPECT_EQ(r["nextStep"], foundAndStep.second);
    }
    // 0 + 9 + 0 = 9: every product is counted, and each falls in exactly one group.
    EXPECT_TRUE(contains(d.text, "0 个已接入 · 9 个未设置 · 0 个失败")) << d.text;

    // A user without Claude Code gets no Claude Code directory and no bridge script, and
    // nothing asked a vendor anything.
    EXPECT_FALSE(fs::exists(machine.home() / ".claude")) << "created by the refresh the doctor runs";
    for (const auto& host : {hosts::anthropic, hosts::cursorApi, hosts::cursorWeb, hosts::kimi, hosts::zhipu,
                             hosts::minimax, hosts::mimo}) {
        EXPECT_EQ(machine.vendor(host).requestCount(), 0u) << host;
    }
}

TEST(DoctorEndToEnd, HiddenProductsAreMarkedAndIDsChooseTheLines) {
    StandInMachine machine;
    disconnectAllBut(machine);
    // Disabling the product through settings is what makes the doctor mark it hidden.
    ASSERT_EQ(machine.run({"settings", "disable", "grok"}).exitStatus, std::optional<int>(0));
    const Doctor d = runDoctor(machine, {"grok", "kimi"});
    // The ids pick the lines but not their order: given "grok kimi", the records come out as kimi
    // then grok, which is their order in `productOrder`.
    ASSERT_EQ(idsOf(d), (std::vector<std::string>{"kimi", "grok"}));  // the user's order
    EXPECT_EQ(d.byID.at("grok")["hidden"], true);
    // A hidden product's step is to enable it again, whatever else the doctor finds for it.
    EXPECT_EQ(d.byID.at("grok")["nextStep"], "tallywick settings enable grok");
    EXPECT_EQ(d.byID.at("kimi")["hidden"], false);

    // Ids are matched exactly, so "Kimi" is unknown, and `--demo` is refused with the doctor. Both
    // exit with 2, give a message on standard error and write nothing to standard output.
    for (const auto& [arguments, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"doctor", "Kimi"}, "未知的产品标识“Kimi”"}, {{"doctor", "--demo"}, "不能与 --demo 一起使用"}}) {
        auto wrong = machine.run(arguments);
        EXPECT_EQ(wrong.exitStatus, std::optional<int>(2)) << arguments.back();
        EXPECT_TRUE(contains(wrong.standardError, message)) << wrong.standardError;
        EXPECT_EQ(wrong.standardOutput, "");
    }
}

// ---------------------------------------------------------------------------------------------
// One product connected at a time

struct Connected {
    std::string id;
    std::string found;  // part of what the doctor finds for it
};

// gtest prints a parameter with this, so failure messages name only the product id.
void PrintTo(const Connected& c, std::ostream* out) { *out << c.id; }

class OneProductConnected : public testing::TestWithParam<Connected> {};

TEST_P(OneProductConnected, OnlyThatOneIsConnectedAndItSaysWhy) {
    const Connected& c = GetParam();
    StandInMachine machine;
    // Every other product loses its source, so exactly one can be connected.
    disconnectAllBut(machine, c.id);
    const Doctor d = runDoctor(machine);

    ASSERT_EQ(idsOf(d), productOrder) << d.text;
    for (const auto& id : productOrder) {
        SCOPED_TRACE(id);
        const json& r = d.byID.at(id);
        if (id == c.id) {
            EXPECT_EQ(r["state"], "connected") << r.dump(2);
            EXPECT_TRUE(r["nextStep"].is_null());
            EXPECT_TRUE(contains(r["found"], c.found)) << r["found"];
            // Being connected also means a quota reading was made, not only that a source was
            // found.
            EXPECT_TRUE(contains(r["found"], "已读取额度（")) << r["found"];
        } else {
            EXPECT_EQ(r["state"], "notSetUp") << r.dump(2);
            EXPECT_TRUE(r["nextStep"].is_string());
        }
    }
    // 1 connected + 8 not set up: the eight listed products are disconnected, plus Grok, which
    // this machine never connects.
    EXPECT_TRUE(contains(d.text, "1 个已接入 · 8 个未设置 · 0 个失败")) << d.text;
}

// Eight parameters; Grok has no entry because `disconnectAllBut` gives it no source to keep.
INSTANTIATE_TEST_SUITE_P(
    DoctorEndToEnd, OneProductConnected,
    testing::Values(
        Connected{"claude-code", "找到 statusLine 快照 ~/.local/share/Tallywick/ClaudeCode/latest-statusline.json"},
        Connected{"codex", "找到 ~/.codex/sessions（1 个会话记录）"},
        Connected{"gemini-antigravity", "Antigravity 语言服务在运行"},
        Connected{"cursor", "找到 Cursor 本机数据库 ~/.config/Cursor/User/globalStorage/state.vscdb（已登录，pro）"},
        Connected{"kimi", "环境变量 KIMI_CODING_API_KEY"}, Connected{"zhipu", "环境变量 ZHIPU_API_KEY"},
        Connected{"minimax", "环境变量 MINIMAX_CN_SUBSCRIPTION_KEY"},
        Connected{"xiaomi-mimo", "环境变量 MIMO_PLATFORM_SERVICE_TOKEN"}),
    [](const testing::TestParamInfo<Connected>& info) {
        // gtest allows only letters, digits and underscores in parameter names, so "xiaomi-mimo"
        // becomes "xiaomi_mimo".
        std::string name;
        for (char ch : info.param.id) name += ch == '-' ? '_' : ch;
        return name;
    });

// ---------------------------------------------------------------------------------------------
// Failures, secrets and the probe

TEST(DoctorEndToEnd, AFailingProductShowsItsMessageAndTheStepThatFitsIt) {
    StandInMachine machine;
    machine.respond(hosts::kimi, "GET", "/coding/v1/usages", 500, R"({"error":"internal"})");
    machine.variables["MINIMAX_CN_SUBSCRIPTION_KEY"] = "sk-cp-revoked";
    const Doctor d = runDoctor(machine);

    const json& kimi = d.byID.at("kimi");
    EXPECT_EQ(kimi["state"], "failing");
    EXPECT_TRUE(contains(kimi["found"], "刷新失败：kimi 请求失败：Kimi Code 用量接口返回 HTTP 500")) << kimi["found"];
    // The step follows the kind of failure: a server error suggests retrying the doctor for that
    // product, while the credential failure below points at `credentials set`.
    EXPECT_EQ(kimi["nextStep"], "检查网络或服务状态后重试：tallywick doctor kimi");
    const json& minimax = d.byID.at("minimax");
    EXPECT_EQ(minimax["state"], "failing");
    EXPECT_TRUE(
        contains(minimax["found"], "环境变量 MINIMAX_CN_SUBSCRIPTION_KEY；刷新失败：需要为 minimax 配置登录态或凭据"))
        << minimax["found"];
    EXPECT_EQ(minimax["nextStep"], "tallywick credentials set minimax");
    // The rest of the working machine is connected; Grok has nothing to connect.
    for (const auto& id : productOrder) {
        if (id == "kimi" || id == "minimax") continue;
        // Every product other than the two failing ones is expected to be connected, except Grok.
        EXPECT_EQ(d.byID.at(id)["state"], id == "grok" ? "notSetUp" : "connected") << d.byID.at(id).dump(2);
    }
    // 6 + 1 + 2 = 9, the two failures counted apart from the not-set-up product.
    EXPECT_TRUE(contains(d.text, "6 个已接入 · 1 个未设置 · 2 个失败")) << d.text;

    // The terminal panel lists both failures with their messages, and points at the doctor.
    auto status = machine.run({"status", "--no-color"});
    ASSERT_EQ(status.exitStatus, std::optional<int>(0)) << status.standardError;
    EXPECT_TRUE(contains(status.standardOutput, "⚠ 2 个产品刷新失败\n")) << status.standardOutput;
    EXPECT_TRUE(contains(status.standardOutput, "\n  Kimi：kimi 请求失败：Kimi Code 用量接口返回 HTTP 500\n"))
        << status.standardOutput;
    // The refused key is not tried again automatically, and the panel says so.
    EXPECT_TRUE(
        contains(status.standardOutput,
                 "\n  MiniMax：需要为 minimax 配置登录态或凭据（已暂停自动查询，更换登录凭据或手动刷新后再试）\n"))
        << status.standardOutput;
    EXPECT_TRUE(contains(status.standardOutput, "tallywick doctor")) << status.standardOutput;
}

TEST(DoctorEndToEnd, NoSecretAppearsInTheTextOrTheJson) {
    StandInMachine machine;
    // One key from the keyring, one token in the environment, the rest as the machine has them.
    machine.variables.erase("ZHIPU_API_KEY");
    // Run through Subprocess directly so the key can be piped to the program on standard input.
    Subprocess::Options options;
    options.arguments = {"credentials", "set", "zhipu"};
    options.environment = machine.programEnvironment();
    options.standardInput = credentials::zhipuKey + "\n";
    options.timeout = std::chrono::seconds(60);
    ASSERT_EQ(Subprocess::run(TALLYWICK_EXECUTABLE, options).exitStatus, std::optional<int>(0));
    // The keyring outlives the machine: every test after this one would find the key.
    struct ClearedAfterwards {
        const StandInMachine& machine;
        ~ClearedAfterwards() { machine.run({"credentials", "clear", "zhipu"}); }
    } clearKey{machine};
    machine.variables["CLAUDE_CODE_OAUTH_TOKEN"] = credentials::claudeOAuthToken;
    fs::create_directories(machine.home() / ".codex");
    std::ofstream(machine.home() / ".codex/auth.json")
        << R"({"tokens":{"id_token":"e2e-codex-id-token","access_token":"e2e-codex-access-token",)"
        << R"("refresh_token":"e2e-codex-refresh-token","account_id":"acct-e2e"}})";

    const Doctor d = runDoctor(machine);
    EXPECT_TRUE(contains(d.byID.at("zhipu")["found"], "已保存 GLM Coding Plan API Key（密钥环）")) << d.text;
    EXPECT_TRUE(contains(d.byID.at("claude-code")["found"], "环境变量 CLAUDE_CODE_OAUTH_TOKEN")) << d.text;
    EXPECT_TRUE(contains(d.byID.at("codex")["found"], "找到 ~/.codex/auth.json（ChatGPT 登录）")) << d.text;
    // Text and JSON joined, so one search per secret covers both outputs.
    const std::string everything = d.text + d.records.dump();
    for (const std::string& secret :
         {credentials::kimiKey, credentials::zhipuKey, credentials::minimaxKey, credentials::mimoServiceToken,
          credentials::claudeOAuthToken, credentials::cursorAccessToken(), credentials::cursorRefreshToken,
          std::string("e2e-codex-access-token"), std::string("e2e-codex-refresh-token"),
          std::string("e2e-codex-id-token"), std::string("e2e-csrf-")}) {
        EXPECT_FALSE(contains(everything, secret)) << secret;
    }
}

TEST(DoctorEndToEnd, NeverStartsTheClaudeCodeProbe) {
    StandInMachine machine;
    // Claude Code installed, no snapshot and no token: the case in which a refresh may probe.
    fs::remove(machine.statusLineSnapshot());
    const Doctor d = runDoctor(machine);
    // The log exists only if the probe ran, so its content is read and shown only when the check
    // fails.
    EXPECT_FALSE(fs::exists(machine.claudeProbeLog())) << test::readFile(machine.claudeProbeLog());
    const json& claude = d.byID.at("claude-code");
    EXPECT_EQ(claude["state"], "notSetUp") << claude.dump(2);
    EXPECT_TRUE(contains(claude["found"], "找到 claude 命令 ~/.local/bin/claude")) << claude["found"];
    // The step when the command is found is shorter than the one for a machine without Claude
    // Code.
    EXPECT_EQ(claude["nextStep"], "运行一次 claude 登录");
}

}  // namespace
}  // namespace tallywick::test
