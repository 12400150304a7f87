// `tallywick status --json` as a separate process on a machine where all nine products are in
// use (StandInMachine): first with every source working, then with one source broken at a
// time, where that product must show its own error or guidance and the other eight must not
// change at all.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/StandInMachine.h"
#include "support/TempDirectory.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

const std::vector<std::string> productOrder{"claude-code", "codex",   "gemini-antigravity", "cursor", "kimi", "grok",
                                            "zhipu",       "minimax", "xiaomi-mimo"};

// What the probe of a missing statusLine snapshot runs `claude` with.
const std::string probeArguments =
    "-p --output-format json --no-session-persistence --max-budget-usd 0.05 "
    "Reply with exactly OK. Do not inspect files or use tools.";

// ---------------------------------------------------------------------------------------------
// Running the program

struct StatusDocument {
    json document;
    std::map<std::string, json> products;  // by id
    std::vector<std::string> order;
    std::map<std::string, std::string> errors;  // product -> message
    std::string standardError;

    bool has(const std::string& id) const { return products.count(id) > 0; }
};

// Runs `status --json` and reads its document; a failed run or a document that is not JSON
// fails the test here.
StatusDocument runStatus(const StandInMachine& machine) {
    auto result = machine.run({"status", "--json"});
    EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    EXPECT_FALSE(result.timedOut);
    StatusDocument status;
    status.standardError = result.standardError;
    status.document = json::parse(result.standardOutput, nullptr, false);
    if (!status.document.is_object()) {
        ADD_FAILURE() << "standard output is not a JSON object:\n"
                      << result.standardOutput << "\n"
                      << result.standardError;
        return status;
    }
    // The products with a snapshot (those that failed are listed too, without one).
    for (const auto& product : status.document["products"]) {
        if (!product.contains("planName")) continue;
        status.order.push_back(product["id"]);
        status.products[product["id"]] = product;
    }
    for (const auto& error : status.document["errors"]) status.errors[error["product"]] = error["message"];
    return status;
}

// A product's snapshot without the time of the fetch, which differs from run to run. Claude
// Code's (from the statusLine snapshot) and Codex's (from the rollout) come from the sources
// and stay.
// A product without what depends on the moment of the run: the time of its fetch and each
// window's pace forecast (the pace itself has tests of its own with a fixed clock).
json withoutFetchTime(json product) {
    if (product["id"] != "claude-code" && product["id"] != "codex") product.erase("lastUpdated");
    product.erase("fetchedAt");
    product.erase("nextAttemptAt");
    if (product.contains("windows")) {
        for (auto& window : product["windows"]) window.erase("pace");
    }
    return product;
}

// ---------------------------------------------------------------------------------------------
// What the working machine shows

struct Window {
    std::string kind;
    std::string title;
    std::int64_t limit, used, remaining;
    std::string unit;
    std::string state;
    std::optional<std::string> resetDate;
    std::optional<std::int64_t> lengthMinutes;  // when the vendor states the window's length
};

struct Product {
    std::string id;
    std::string planName;
    std::string subscriptionStatus;
    json authState;
    std::string source;
    std::vector<Window> windows;
    std::optional<std::string> mostConstrainedWindowId;
};

json authenticated(const std::string& method) { return {{"case", "authenticated"}, {"method", method}}; }
json needsLogin(const std::string& preferred) { return {{"case", "needsLogin"}, {"preferred", preferred}}; }
json needsAPIKey() { return {{"case", "needsAPIKey"}}; }

void expectProduct(const json& actual, const Product& expected) {
    SCOPED_TRACE(expected.id);
    EXPECT_EQ(actual["id"], expected.id);
    EXPECT_EQ(actual["planName"], expected.planName);
    EXPECT_EQ(actual["subscriptionStatus"], expected.subscriptionStatus);
    EXPECT_EQ(actual["authState"], expected.authState);
    EXPECT_EQ(actual["source"], expected.source);
    const json& windows = actual["windows"];
    ASSERT_EQ(windows.size(), expected.windows.size()) << windows.dump(2);
    std::optional<double> smallestRatio;
    for (std::size_t i = 0; i < expected.windows.size(); ++i) {
        const Window& w = expected.windows[i];
        json wanted{{"kind", w.kind},           {"title", w.title}, {"limit", w.limit}, {"used", w.used},
                    {"remaining", w.remaining}, {"unit", w.unit},   {"state", w.state}};
        if (w.resetDate) wanted["resetDate"] = *w.resetDate;
        if (w.lengthMinutes) wanted["lengthMinutes"] = *w.lengthMinutes;
        json shown = windows[i];
        // Every window has an identifier of its own, the product's id first.
        ASSERT_TRUE(shown.contains("id") && shown["id"].is_string()) << shown.dump();
        EXPECT_EQ(shown["id"].get<std::string>().rfind(expected.id + ":", 0), 0u) << shown.dump();
        shown.erase("id");
        ASSERT_TRUE(shown.contains("remainingRatio")) << shown.dump();
        const double ratio = shown["remainingRatio"];
        EXPECT_DOUBLE_EQ(ratio, static_cast<double>(w.remaining) / static_cast<double>(w.limit)) << w.title;
        smallestRatio = smallestRatio ? std::min(*smallestRatio, ratio) : ratio;
        shown.erase("remainingRatio");
        shown.erase("pace");
        EXPECT_EQ(shown.value("resetsAt", json()), shown.value("resetDate", json()));
        shown.erase("resetsAt");
        EXPECT_EQ(shown, wanted);
    }
    // The tightest window (named here by its kind and title) is named by its identifier.
    json tightest = nullptr;
    for (const auto& window : windows) {
        if (expected.mostConstrainedWindowId &&
            window["kind"].get<std::string>() + "-" + window["title"].get<std::string>() ==
                *expected.mostConstrainedWindowId) {
            tightest = window["id"];
            break;
        }
    }
    EXPECT_EQ(actual["mostConstrainedWindowId"], tightest);
    if (expected.mostConstrainedWindowId) EXPECT_FALSE(tightest.is_null()) << *expected.mostConstrainedWindowId;
    EXPECT_EQ(actual["summaryRemainingRatio"], smallestRatio ? json(*smallestRatio) : json(nullptr));
}

const std::vector<Product>& workingProducts() {
    static const std::vector<Product> products{
        {"claude-code",
         "Claude Pro/Max",
         "active",
         authenticated("localCLI"),
         "statusLine",
         {{"rolling5Hours", "5 小时额度", 100, 38, 62, "percent", "available", "2026-12-13T18:00:00Z"},
          {"weekly", "周额度", 100, 80, 20, "percent", "low", "2026-12-18T00:00:00Z"}},
         "weekly-周额度"},
        {"codex",
         "ChatGPT Codex · plus",
         "active",
         authenticated("localCLI"),
         "localCLI",
         {{"rolling5Hours", "5 小时额度", 100, 13, 87, "percent", "available", "2026-12-13T20:00:00Z", 300},
          {"weekly", "周额度", 100, 41, 59, "percent", "available", "2026-12-18T00:00:00Z", 10080}},
         "weekly-周额度"},
        {"gemini-antigravity",
         "Google AI Pro",
         "active",
         authenticated("systemSession"),
         "systemSession",
         {{"rolling5Hours", "Gemini 3 Pro (High)", 100, 62, 38, "percent", "available", "2026-12-13T22:00:00Z"},
          {"rolling5Hours", "Claude Sonnet 4.5", 100, 95, 5, "percent", "constrained", "2026-12-14T00:00:00Z"},
          {"rolling5Hours", "GPT-OSS 120B", 100, 0, 100, "percent", "available", std::nullopt}},
         "rolling5Hours-Claude Sonnet 4.5"},
        {"cursor",
         "Pro · $20/mo",
         "active",
         authenticated("systemSession"),
         "systemSession",
         {{"billingCycle", "Cursor 模型", 100, 40, 60, "percent", "available", "2027-01-01T00:00:00Z"},
          {"billingCycle", "其他模型", 100, 35, 65, "percent", "available", "2027-01-01T00:00:00Z"},
          {"custom", "按需预算", 5000, 1200, 3800, "credits", "available", "2027-01-01T00:00:00Z"}},
         "billingCycle-Cursor 模型"},
        {"kimi",
         "Kimi Code · 标准",
         "active",
         authenticated("apiKey"),
         "officialAPI",
         {{"weekly", "周额度", 100, 63, 37, "requests", "available", "2026-12-20T00:00:00Z"},
          {"rolling5Hours", "5 小时频控", 50, 5, 45, "requests", "available", "2026-12-13T20:00:00Z", 300}},
         "weekly-周额度"},
        {"grok",
         "SuperGrok",
         "unknown",
         {{"case", "unavailable"}, {"reason", "SuperGrok 暂无稳定的本地剩余额度 API"}},
         "officialDashboard",
         {},
         std::nullopt},
        {"zhipu",
         "GLM Coding Pro",
         "active",
         authenticated("apiKey"),
         "officialAPI",
         {{"rolling5Hours", "5 小时 Token 窗口", 40000000, 16800000, 23200000, "tokens", "available",
           "2026-12-13T18:00:00Z"},
          {"weekly", "每周 Token 窗口", 100, 7, 93, "percent", "available", "2026-12-18T00:00:00Z"},
          {"monthly", "MCP / 搜索月度", 1000, 120, 880, "requests", "available", "2027-01-01T00:00:00Z"}},
         "rolling5Hours-5 小时 Token 窗口"},
        {"minimax",
         "Plus",
         "active",
         authenticated("apiKey"),
         "officialAPI",
         {{"rolling5Hours", "MiniMax-M2", 1500, 1380, 120, "requests", "constrained", "2026-12-13T18:00:00Z"}},
         "rolling5Hours-MiniMax-M2"},
        {"xiaomi-mimo",
         "MiMo Token Plan",
         "active",
         authenticated("webOAuth"),
         "officialAPI",
         {{"monthly", "套餐 Credits", 5000, 1200, 3800, "credits", "available", std::nullopt},
          {"monthly", "补偿 Credits", 1000, 0, 1000, "credits", "available", std::nullopt}},
         "monthly-套餐 Credits"},
    };
    return products;
}

// The working machine's document, read once and compared with by every broken-source case.
const StatusDocument& workingDocument() {
    static const StatusDocument document = [] {
        StandInMachine machine;
        return runStatus(machine);
    }();
    return document;
}

TEST(StatusJsonEndToEnd, EveryProductShowsItsWindowsWhenEverySourceWorks) {
    StandInMachine machine;
    const StatusDocument status = runStatus(machine);

    EXPECT_EQ(status.order, productOrder);
    EXPECT_TRUE(status.errors.empty()) << status.document["errors"].dump(2);
    EXPECT_EQ(status.standardError, "");
    EXPECT_TRUE(status.document["lastRefreshFinishedAt"].is_string());
    for (const auto& expected : workingProducts()) {
        ASSERT_TRUE(status.has(expected.id)) << expected.id;
        expectProduct(status.products.at(expected.id), expected);
    }
    // Times that come from the sources themselves, not from the fetch.
    EXPECT_EQ(status.products.at("claude-code")["lastUpdated"], "2026-12-13T17:00:00Z");  // the snapshot's date
    EXPECT_EQ(status.products.at("codex")["lastUpdated"], "2026-12-13T17:58:02Z");        // the rollout line's

    // The snapshot was there, so Claude Code was not run and its OAuth fallback not asked.
    EXPECT_FALSE(fs::exists(machine.claudeProbeLog()));
    EXPECT_EQ(machine.vendor(hosts::anthropic).requestCount(), 0u);
    // The statusLine bridge is in place for Claude Code's next response.
    const json settings = json::parse(readFile(machine.claudeSettings()));
    EXPECT_EQ(settings["statusLine"]["command"], (machine.home() / ".claude/tallywick-statusline.sh").string());
    // Cursor's token was fresh: nothing was refreshed, and all five endpoints were asked.
    EXPECT_EQ(machine.vendor(hosts::cursorApi).requestCount(), 2u);
    EXPECT_EQ(machine.vendor(hosts::cursorWeb).requestCount(), 3u);
    for (const auto& request : machine.vendor(hosts::cursorApi).requests()) {
        EXPECT_EQ(request.header("Authorization"), "Bearer " + credentials::cursorAccessToken()) << request.path;
    }
    for (const auto& request : machine.vendor(hosts::cursorWeb).requests()) {
        EXPECT_EQ(request.header("Cookie"), credentials::cursorSessionCookie(credentials::cursorAccessToken()))
            << request.path;
        if (request.path == "/api/usage") {
            EXPECT_EQ(request.target, "/api/usage?user=auth0%7Cuser_01E2ETESTUSER");
        }
    }
}

TEST(StatusJsonEndToEnd, TheWorkingDocumentIsTheSameOnEveryRun) {
    // The broken-source cases compare the untouched products with one working run; that only
    // means something when a working run gives the same document every time.
    StandInMachine machine;
    const StatusDocument again = runStatus(machine);
    ASSERT_EQ(again.order, workingDocument().order);
    for (const auto& id : productOrder) {
        EXPECT_EQ(withoutFetchTime(again.products.at(id)), withoutFetchTime(workingDocument().products.at(id))) << id;
    }
}

// ---------------------------------------------------------------------------------------------
// One source broken at a time

// What the broken product shows.
struct Outcome {
    enum class Kind { error, errorStartingWith, guidance, snapshot, unchanged };
    Kind kind;
    std::string message;  // error: the whole message, or its beginning
    // guidance: a snapshot without windows telling the user what to do
    std::string planName;
    json authState;
    std::string source;
    std::vector<std::string> notes;
    std::optional<Product> product;  // snapshot
};

Outcome failsWith(std::string message) { return {Outcome::Kind::error, std::move(message), {}, {}, {}, {}, {}}; }
Outcome failsWithMessageStarting(std::string start) {
    return {Outcome::Kind::errorStartingWith, std::move(start), {}, {}, {}, {}, {}};
}
Outcome guides(std::string planName, json authState, std::string source, std::vector<std::string> notes) {
    return {Outcome::Kind::guidance, {}, std::move(planName), std::move(authState), std::move(source),
            std::move(notes),        {}};
}
Outcome shows(Product product) { return {Outcome::Kind::snapshot, {}, {}, {}, {}, {}, std::move(product)}; }
// The product recovers on its own (a fallback source, a token refresh) and shows what it
// shows on the working machine.
Outcome recovers() { return {Outcome::Kind::unchanged, {}, {}, {}, {}, {}, {}}; }

struct BrokenSource {
    std::string name;
    std::string product;
    std::function<void(StandInMachine&)> breakSource;
    Outcome outcome;
    std::function<void(const StandInMachine&)> alsoCheck = {};
};

void PrintTo(const BrokenSource& c, std::ostream* out) { *out << c.name; }

std::string refusedConnection(const std::string& host) {
    return "无法连接到 " + host + ":443（连接被拒绝），请检查网络连接或服务是否正在运行";
}

// The stand-in `claude` fails the way Claude Code does without a login.
const std::string claudeWithoutLogin = "echo 'Invalid API key · Please run /login' >&2\nexit 1";

// Added to the OAuth fallback's error when the statusLine side has nothing yet.
const std::string statusLineHint = "；statusLine 额度会在交互式 Claude Code 会话的下一次回答后出现";

// The stand-in `claude` does what Claude Code does after a response: it pipes the session's
// statusLine JSON to the command configured in its settings.
std::string claudeThatRunsTheStatusLine() {
    return "settings=\"${CLAUDE_CONFIG_DIR:-$HOME/.claude}/settings.json\"\n"
           "command=$(sed -n 's/^ *\"command\": \"\\(.*\\)\",\\{0,1\\}$/\\1/p' \"$settings\")\n"
           "sh -c \"$command\" < '" +
           e2eFixturePath("claude-code/statusline.json").string() + "' > /dev/null\n";
}

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> result;
    if (!fs::exists(file)) return result;
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

void expectProbedOnce(const StandInMachine& machine) {
    EXPECT_EQ(lines(machine.claudeProbeLog()), std::vector<std::string>{probeArguments});
}

void expectNotProbed(const StandInMachine& machine) { EXPECT_FALSE(fs::exists(machine.claudeProbeLog())); }

std::function<void(const StandInMachine&)> expectNoRequestTo(std::vector<std::string> hosts) {
    return [hosts = std::move(hosts)](const StandInMachine& machine) {
        for (const auto& host : hosts) {
            EXPECT_EQ(machine.vendor(host).requestCount(), 0u) << host;
        }
    };
}

std::string rolloutLine(const std::string& payloadRateLimits, const std::string& timestamp = "2026-12-13T18:30:00Z") {
    json line{{"type", "event_msg"},
              {"payload", {{"type", "token_count"}, {"rate_limits", json::parse(payloadRateLimits)}}}};
    if (!timestamp.empty()) line["timestamp"] = timestamp;
    return line.dump();
}

// Appends a later rate-limit line to the rollout: the last such line is the one that counts.
void appendToRollout(const StandInMachine& machine, const std::string& line) {
    std::ofstream(machine.codexRollout(), std::ios::app) << line << "\n";
}

std::vector<BrokenSource> brokenSources() {
    const std::string htmlLoginPage = "<!DOCTYPE html><html><body>请先登录</body></html>";
    return {
        // --- Claude Code: the statusLine snapshot, the CLI probe, the OAuth fallback
        {"ClaudeCodeSnapshotMissing", "claude-code", [](StandInMachine& m) { fs::remove(m.statusLineSnapshot()); },
         failsWith("需要为 claude-code 配置登录态或凭据" + statusLineHint),
         [](const StandInMachine& m) {
             expectProbedOnce(m);
             // Without a token the OAuth fallback has nothing to ask with.
             expectNoRequestTo({hosts::anthropic})(m);
         }},
        {"ClaudeCodeSnapshotMissingAndClaudeNotLoggedIn", "claude-code",
         [](StandInMachine& m) {
             fs::remove(m.statusLineSnapshot());
             m.installClaude(claudeWithoutLogin);
         },
         failsWith("需要为 claude-code 配置登录态或凭据" + statusLineHint), expectProbedOnce},
        {"ClaudeCodeSnapshotMissingUntilTheProbeMakesClaudeCodeWriteIt", "claude-code",
         [](StandInMachine& m) {
             fs::remove(m.statusLineSnapshot());
             m.installClaude(claudeThatRunsTheStatusLine());
         },
         recovers(),
         [](const StandInMachine& m) {
             expectProbedOnce(m);
             // Written through the bridge script: what Claude Code piped to it.
             EXPECT_EQ(json::parse(readFile(m.statusLineSnapshot())),
                       json::parse(e2eFixture("claude-code/statusline.json")));
         }},
        {"ClaudeCodeSnapshotWithWrongType", "claude-code",
         [](StandInMachine& m) {
             m.writeStatusLineSnapshot(R"({"rate_limits":{"five_hour":{"used_percentage":"37.5%"}}})");
         },
         failsWith(
             "claude-code 解析失败：Claude Code statusLine 没有 rate_limits 或 context_window 可用数据；请在 Claude "
             "Code 会话完成首次响应后刷新"),
         expectProbedOnce},
        {"ClaudeCodeSnapshotNotJson", "claude-code",
         [](StandInMachine& m) { m.writeStatusLineSnapshot(R"({"session_id":"5b0e4c2a",)"); },
         failsWith("内容不是有效的 JSON"), expectProbedOnce},
        {"ClaudeCodeSnapshotWithoutUsableData", "claude-code",
         [](StandInMachine& m) {
             m.writeStatusLineSnapshot(
                 R"({"session_id":"5b0e4c2a","model":{"id":"claude-opus-4-1"},"rate_limits":{}})");
         },
         failsWith("claude-code 解析失败：Claude Code statusLine 没有 rate_limits 或 context_window 可用数据；请在 "
                   "Claude Code 会话完成首次响应后刷新"),
         expectProbedOnce},
        {"ClaudeCodeSettingsHoldAnotherStatusLine", "claude-code",
         [](StandInMachine& m) {
             fs::create_directories(m.claudeSettings().parent_path());
             std::ofstream(m.claudeSettings())
                 << R"({"model":"opus","statusLine":{"type":"command","command":"/usr/local/bin/ccstatusline"}})";
         },
         failsWith("Claude Code 已配置其它 statusLine：/usr/local/bin/ccstatusline。为避免覆盖，请先手动合并 "
                   "statusLine 脚本。"),
         [](const StandInMachine& m) {
             expectNotProbed(m);
             EXPECT_EQ(readFile(m.claudeSettings()),
                       R"({"model":"opus","statusLine":{"type":"command","command":"/usr/local/bin/ccstatusline"}})");
         }},
        {"ClaudeCodeSnapshotMissingButOAuthTokenSet", "claude-code",
         [](StandInMachine& m) {
             fs::remove(m.statusLineSnapshot());
             m.installClaude(claudeWithoutLogin);
             m.variables["CLAUDE_CODE_OAUTH_TOKEN"] = credentials::claudeOAuthToken;
         },
         shows({"claude-code",
                "Claude Pro/Max",
                "active",
                authenticated("localCLI"),
                "claudeCodeOAuth",
                {{"rolling5Hours", "5 小时额度", 100, 12, 88, "percent", "available", "2026-12-13T20:00:00Z"},
                 {"weekly", "周额度", 100, 56, 44, "percent", "available", "2026-12-18T00:00:00Z"},
                 {"monthly", "月度额外额度", 100, 25, 75, "percent", "available", std::nullopt}},
                "weekly-周额度"}),
         [](const StandInMachine& m) {
             // With a token the paid probe is never started.
             expectNotProbed(m);
             auto request = m.vendor(hosts::anthropic).lastRequest();
             EXPECT_EQ(request.header("anthropic-beta"), "oauth-2025-04-20");
             EXPECT_EQ(request.header("User-Agent"), "claude-cli/2.1.169 (external, cli)");
         }},
        {"ClaudeCodeSnapshotMissingAndOAuthTokenRevoked", "claude-code",
         [](StandInMachine& m) {
             fs::remove(m.statusLineSnapshot());
             m.installClaude(claudeWithoutLogin);
             m.variables["CLAUDE_CODE_OAUTH_TOKEN"] = "sk-ant-oat01-revoked";
         },
         // Both failed and the statusLine side had nothing yet: the fallback's HTTP 401 is the one shown.
         failsWith("claude-code 请求失败：Claude Code OAuth usage API 返回 HTTP 401" + statusLineHint),
         [](const StandInMachine& m) {
             expectNotProbed(m);
             EXPECT_EQ(m.vendor(hosts::anthropic).requestCount(), 1u);
         }},
        {"ClaudeCodeSnapshotMissingAndOAuthServerError", "claude-code",
         [](StandInMachine& m) {
             fs::remove(m.statusLineSnapshot());
             m.variables["CLAUDE_CODE_OAUTH_TOKEN"] = credentials::claudeOAuthToken;
             m.respond(hosts::anthropic, "GET", "/api/oauth/usage", 500, R"({"error":"internal"})");
         },
         failsWith("claude-code 请求失败：Claude Code OAuth usage API 返回 HTTP 500" + statusLineHint),
         [](const StandInMachine& m) { EXPECT_EQ(m.vendor(hosts::anthropic).requestCount(), 1u); }},

        // --- Codex: the rollout files
        {"CodexSessionsMissing", "codex", [](StandInMachine& m) { fs::remove_all(m.home() / ".codex"); },
         failsWith("需要为 codex 配置登录态或凭据")},
        {"CodexRolloutWithoutRateLimits", "codex",
         [](StandInMachine& m) {
             std::ofstream(m.codexRollout()) << R"({"timestamp":"2026-12-13T17:40:00.000Z","type":"session_meta",)"
                                             << R"("payload":{"id":"0199b1c2","cwd":"/home/dev/shop"}})"
                                             << "\n";
         },
         failsWith("需要为 codex 配置登录态或凭据")},
        {"CodexRateLimitLineWithWrongType", "codex",
         [](StandInMachine& m) {
             appendToRollout(m, rolloutLine(R"({"primary":{"used_percent":"12%","window_minutes":300}})"));
         },
         failsWith("codex 解析失败：rollout 记录解析失败：字段 “used_percent” 应为数字")},
        {"CodexRateLimitsNull", "codex", [](StandInMachine& m) { appendToRollout(m, rolloutLine("null")); },
         failsWith("codex 解析失败：rollout 记录缺少可解析的 rate_limits")},
        {"CodexRateLimitLineWithoutTimestamp", "codex",
         [](StandInMachine& m) {
             appendToRollout(m, rolloutLine(R"({"primary":{"used_percent":20,"window_minutes":300}})", ""));
         },
         failsWith("codex 解析失败：rollout 记录缺少可解析的 timestamp")},
        {"CodexRateLimitsWithoutWindows", "codex",
         // A line whose only window is switched off decides, and shows nothing (a line that says
         // nothing at all would leave the earlier reading in place).
         [](StandInMachine& m) {
             appendToRollout(
                 m, rolloutLine(
                        R"({"primary":{"used_percent":0,"window_minutes":0,"resets_at":null},"plan_type":"team"})"));
         },
         failsWith("codex 解析失败：rate_limits 没有可展示的额度窗口")},
        {"CodexHomeSetToAnotherDirectory", "codex",
         [](StandInMachine& m) {
             fs::create_directories(m.home() / "codex-elsewhere/sessions");
             m.variables["CODEX_HOME"] = (m.home() / "codex-elsewhere").string();
         },
         failsWith("需要为 codex 配置登录态或凭据")},
        {"CodexHomeHoldsTheRollout", "codex",
         [](StandInMachine& m) {
             fs::rename(m.home() / ".codex", m.home() / "codex-elsewhere");
             m.variables["CODEX_HOME"] = (m.home() / "codex-elsewhere").string();
         },
         recovers()},

        // --- Cursor: the state database, the two hosts
        {"CursorDatabaseMissing", "cursor", [](StandInMachine& m) { fs::remove(m.cursorDatabase()); },
         guides("Cursor", needsLogin("systemSession"), "systemSession",
                {"未在本机 Cursor 数据目录找到登录态。请先在 Cursor Desktop 完成登录。",
                 "读取路径：~/.config/Cursor/User/globalStorage/state.vscdb"}),
         expectNoRequestTo({hosts::cursorApi, hosts::cursorWeb})},
        {"CursorLoggedOut", "cursor",
         [](StandInMachine& m) {
             auto items = StandInMachine::loggedInCursorItems();
             items["cursorAuth/accessToken"] = " \n";
             m.writeCursorDatabase(items);
         },
         guides("Cursor", needsLogin("systemSession"), "systemSession",
                {"未在本机 Cursor 数据目录找到登录态。请先在 Cursor Desktop 完成登录。",
                 "读取路径：~/.config/Cursor/User/globalStorage/state.vscdb"}),
         expectNoRequestTo({hosts::cursorApi, hosts::cursorWeb})},
        {"CursorDatabaseNotSQLite", "cursor",
         [](StandInMachine& m) {
             fs::remove(m.cursorDatabase());
             std::ofstream(m.cursorDatabase()) << "this is not an SQLite database, just some text\n";
         },
         failsWith("cursor 请求失败：读取 Cursor 本地数据库失败"),
         expectNoRequestTo({hosts::cursorApi, hosts::cursorWeb})},
        {"CursorTokenRejected", "cursor",
         [](StandInMachine& m) {
             auto items = StandInMachine::loggedInCursorItems();
             items["cursorAuth/accessToken"] = credentials::cursorAccessToken() + "revoked";
             m.writeCursorDatabase(items);
         },
         failsWith("需要为 cursor 配置登录态或凭据")},
        {"CursorStripeProfileServerError", "cursor",
         [](StandInMachine& m) { m.respond(hosts::cursorWeb, "GET", "/api/auth/stripe", 500, "{}"); },
         failsWith("cursor 请求失败：Cursor 用量接口返回 HTTP 500")},
        // A member of an unexpected type costs that member alone: the other answers still show.
        {"CursorCurrentPeriodWithWrongType", "cursor",
         [](StandInMachine& m) {
             m.respond(hosts::cursorApi, "POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage", 200,
                       R"({"planUsage":{"limit":"2000","remaining":500}})");
         },
         shows({"cursor",
                "Pro · $20/mo",
                "active",
                authenticated("systemSession"),
                "systemSession",
                {{"billingCycle", "Cursor 模型", 100, 40, 60, "percent", "available", "2027-01-01T00:00:00Z"},
                 {"billingCycle", "其他模型", 100, 35, 65, "percent", "available", "2027-01-01T00:00:00Z"},
                 {"custom", "按需用量", 5000, 1200, 3800, "credits", "available", "2027-01-01T00:00:00Z"}},
                "billingCycle-Cursor 模型"})},
        {"CursorWebHostUnreachable", "cursor", [](StandInMachine& m) { m.refuseConnections(hosts::cursorWeb); },
         failsWith(refusedConnection(hosts::cursorWeb))},
        {"CursorTokenExpiredAndRefreshed", "cursor",
         [](StandInMachine& m) {
             auto items = StandInMachine::loggedInCursorItems();
             items["cursorAuth/accessToken"] = credentials::expiredCursorAccessToken();
             m.writeCursorDatabase(items);
         },
         recovers(),
         [](const StandInMachine& m) {
             auto& api = m.vendor(hosts::cursorApi);
             std::size_t refreshes = 0;
             for (const auto& request : api.requests()) {
                 if (request.path == "/oauth/token") {
                     ++refreshes;
                     const json body = json::parse(request.body);
                     EXPECT_EQ(body["client_id"], "Qm7TxLp2Wd9RfH4sNv8YbK3cJz6GaE1u");
                 } else {
                     EXPECT_EQ(request.header("Authorization"), "Bearer " + credentials::refreshedCursorAccessToken());
                 }
             }
             EXPECT_EQ(refreshes, 1u);
         }},
        {"CursorTokenExpiredAndRefreshRefused", "cursor",
         [](StandInMachine& m) {
             auto items = StandInMachine::loggedInCursorItems();
             items["cursorAuth/accessToken"] = credentials::expiredCursorAccessToken();
             m.writeCursorDatabase(items);
             m.respond(hosts::cursorApi, "POST", "/oauth/token", 401, R"({"error":"invalid_grant"})");
         },
         failsWith("需要为 cursor 配置登录态或凭据"),
         [](const StandInMachine& m) {
             EXPECT_EQ(m.vendor(hosts::cursorApi).requestCount(), 1u);  // the refresh only
             EXPECT_EQ(m.vendor(hosts::cursorWeb).requestCount(), 0u);
         }},

        // --- Antigravity: the running language server
        {"AntigravityNotRunning", "gemini-antigravity", [](StandInMachine& m) { m.stopLanguageServer(); },
         guides("Antigravity", needsLogin("systemSession"), "systemSession",
                {"未发现正在运行的 Antigravity 语言服务。请先启动 Antigravity 并完成登录。",
                 "额度来自本机语言服务（loopback），端口与 CSRF token 每次重启 IDE 都会变化。"})},
        {"AntigravityAnswersNotJson", "gemini-antigravity",
         [](StandInMachine& m) {
             m.writeLanguageServerAnswer("RetrieveUserQuotaSummary", "<html>");
             m.writeLanguageServerAnswer("GetUserStatus", "<html>");
         },
         failsWith("需要为 gemini-antigravity 配置登录态或凭据")},
        {"AntigravityMethodsUnknown", "gemini-antigravity",
         [](StandInMachine& m) {
             m.removeLanguageServerAnswer("RetrieveUserQuotaSummary");
             m.removeLanguageServerAnswer("GetUserStatus");
         },
         failsWith("需要为 gemini-antigravity 配置登录态或凭据")},
        {"AntigravityAnswersWithoutQuota", "gemini-antigravity",
         [](StandInMachine& m) {
             m.writeLanguageServerAnswer("RetrieveUserQuotaSummary",
                                         R"({"groups":[{"displayName":"Gemini","buckets":[]}]})");
             m.writeLanguageServerAnswer("GetUserStatus", R"({"userStatus":{"planName":"Google AI Pro"}})");
         },
         failsWith("需要为 gemini-antigravity 配置登录态或凭据")},
        {"AntigravityWithoutQuotaSummary", "gemini-antigravity",
         [](StandInMachine& m) { m.removeLanguageServerAnswer("RetrieveUserQuotaSummary"); }, recovers()},

        // --- Kimi Code
        {"KimiKeyMissing", "kimi", [](StandInMachine& m) { m.variables.erase("KIMI_CODING_API_KEY"); },
         guides("Kimi Code", needsAPIKey(), "apiKey",
                {"在 Kimi Code 控制台创建 API Key，并设置环境变量 KIMI_CODING_API_KEY。",
                 "这是 Kimi Code Token Plan 配额，不是 Kimi 开放平台按量余额。"}),
         expectNoRequestTo({hosts::kimi})},
        {"KimiKeyRejected", "kimi", [](StandInMachine& m) { m.variables["KIMI_CODING_API_KEY"] = "sk-kimi-revoked"; },
         failsWith("需要为 kimi 配置登录态或凭据")},
        {"KimiServerError", "kimi",
         [](StandInMachine& m) { m.respond(hosts::kimi, "GET", "/coding/v1/usages", 500, R"({"error":"internal"})"); },
         failsWith("kimi 请求失败：Kimi Code 用量接口返回 HTTP 500")},
        {"KimiAnswerWithWrongType", "kimi",
         [](StandInMachine& m) {
             m.respond(hosts::kimi, "GET", "/coding/v1/usages", 200,
                       R"({"limits":[{"window":{"duration":"300","timeUnit":"TIME_UNIT_MINUTE"}}]})");
         },
         failsWith("kimi 解析失败：Kimi Code 用量接口 JSON 解析失败: 字段 “duration” 应为整数")},
        {"KimiAnswerEmpty", "kimi",
         [](StandInMachine& m) { m.respond(hosts::kimi, "GET", "/coding/v1/usages", 200, ""); },
         failsWith("kimi 解析失败：Kimi Code 用量接口返回空响应")},
        {"KimiUnreachable", "kimi", [](StandInMachine& m) { m.refuseConnections(hosts::kimi); },
         failsWith("kimi 请求失败：Kimi Code 用量接口请求失败: " + refusedConnection(hosts::kimi))},
        {"KimiCertificateUntrusted", "kimi", [](StandInMachine& m) { m.presentUntrustedCertificate(hosts::kimi); },
         failsWithMessageStarting("kimi 请求失败：Kimi Code 用量接口请求失败: 无法验证 api.kimi.com 的服务器证书")},

        // --- Zhipu GLM Coding Plan
        {"ZhipuKeyMissing", "zhipu", [](StandInMachine& m) { m.variables.erase("ZHIPU_API_KEY"); },
         guides("GLM Coding Plan", needsAPIKey(), "apiKey",
                {"设置环境变量 ZHIPU_API_KEY（GLM Coding Plan 控制台创建的 API Key）。",
                 "国内 monitor 接口对非浏览器请求不稳定，失败时请查看控制台用量统计。"}),
         expectNoRequestTo({hosts::zhipu})},
        {"ZhipuKeyRejected", "zhipu", [](StandInMachine& m) { m.variables["ZHIPU_API_KEY"] = "revoked.key"; },
         failsWith("需要为 zhipu 配置登录态或凭据")},
        {"ZhipuQuotaAnswerEmpty", "zhipu",
         [](StandInMachine& m) { m.respond(hosts::zhipu, "GET", "/api/monitor/usage/quota/limit", 200, ""); },
         failsWith("zhipu 解析失败：智谱 Coding Plan 返回空响应（国内接口常需浏览器 Cookie）")},
        {"ZhipuQuotaAnswerIsALoginPage", "zhipu",
         [htmlLoginPage](StandInMachine& m) {
             m.respond(hosts::zhipu, "GET", "/api/monitor/usage/quota/limit", 200, htmlLoginPage);
         },
         failsWith("zhipu 解析失败：智谱 Coding Plan JSON 解析失败: 内容不是有效的 JSON")},
        {"ZhipuQuotaWithoutLimits", "zhipu",
         [](StandInMachine& m) {
             m.respond(hosts::zhipu, "GET", "/api/monitor/usage/quota/limit", 200,
                       R"({"code":1001,"msg":"令牌已过期","success":false})");
         },
         failsWith("智谱 Coding Plan 响应未包含可展示的额度窗口")},
        {"ZhipuSubscriptionServerError", "zhipu",
         [](StandInMachine& m) { m.respond(hosts::zhipu, "GET", "/api/biz/subscription/list", 500, "{}"); },
         failsWith("zhipu 请求失败：智谱 Coding Plan 返回 HTTP 500")},
        {"ZhipuUnreachable", "zhipu", [](StandInMachine& m) { m.refuseConnections(hosts::zhipu); },
         failsWith("zhipu 请求失败：智谱 Coding Plan 请求失败: " + refusedConnection(hosts::zhipu))},

        // --- MiniMax Token Plan
        {"MiniMaxKeyMissing", "minimax", [](StandInMachine& m) { m.variables.erase("MINIMAX_CN_SUBSCRIPTION_KEY"); },
         guides("MiniMax Token Plan", needsAPIKey(), "apiKey",
                {"在 MiniMax 控制台复制订阅 Key，并设置环境变量 MINIMAX_CN_SUBSCRIPTION_KEY。",
                 "订阅 Key 用于 Token Plan 套餐额度，不是按量计费 API Key。"}),
         expectNoRequestTo({hosts::minimax})},
        {"MiniMaxKeyRejected", "minimax",
         [](StandInMachine& m) { m.variables["MINIMAX_CN_SUBSCRIPTION_KEY"] = "sk-cp-revoked"; },
         failsWith("需要为 minimax 配置登录态或凭据")},
        {"MiniMaxSubscriptionLoggedOut", "minimax",
         [](StandInMachine& m) {
             m.respond(hosts::minimax, "GET", "/v1/token_plan/remains", 200,
                       R"({"base_resp":{"status_code":1004,"status_msg":"cookie is missing, log in again"}})");
         },
         failsWith("MiniMax：此 Key 没有生效中的 Token Plan。请在 MiniMax 控制台（platform.minimaxi.com）查看订阅；"
                   "国际站（minimax.io）的 Key 在这里无法读取。")},
        {"MiniMaxApplicationError", "minimax",
         [](StandInMachine& m) {
             m.respond(hosts::minimax, "GET", "/v1/token_plan/remains", 200,
                       R"({"base_resp":{"status_code":2013,"status_msg":"invalid params"}})");
         },
         failsWith("minimax 请求失败：MiniMax API 错误: invalid params")},
        {"MiniMaxServerError", "minimax",
         [](StandInMachine& m) { m.respond(hosts::minimax, "GET", "/v1/token_plan/remains", 500, "{}"); },
         failsWith("minimax 请求失败：MiniMax Token Plan 接口返回 HTTP 500")},
        {"MiniMaxAnswerWithWrongType", "minimax",
         [](StandInMachine& m) {
             m.respond(hosts::minimax, "GET", "/v1/token_plan/remains", 200,
                       R"({"model_remains":{"model_name":"MiniMax-M2"},"base_resp":{"status_code":0}})");
         },
         // A member of another type costs itself: the answer is read, with no window to show.
         shows({"minimax", "MiniMax Token Plan", "active", authenticated("apiKey"), "officialAPI", {}, std::nullopt})},
        {"MiniMaxUnreachable", "minimax", [](StandInMachine& m) { m.refuseConnections(hosts::minimax); },
         failsWith("minimax 请求失败：MiniMax Token Plan 接口请求失败: " + refusedConnection(hosts::minimax))},

        // --- Xiaomi MiMo Token Plan
        {"MiMoTokenMissing", "xiaomi-mimo", [](StandInMachine& m) { m.variables.erase("MIMO_PLATFORM_SERVICE_TOKEN"); },
         guides(
             "MiMo Token Plan", needsLogin("webOAuth"), "officialDashboard",
             {"MiMo Token Plan 暂无公开 Key 查询接口。",
              "请登录控制台，在开发者工具 Network 中复制 api-platform_serviceToken 到 MIMO_PLATFORM_SERVICE_TOKEN。"}),
         expectNoRequestTo({hosts::mimo})},
        {"MiMoCookieExpired", "xiaomi-mimo",
         [](StandInMachine& m) { m.variables["MIMO_PLATFORM_SERVICE_TOKEN"] = "expired-service-token"; },
         failsWith("MiMo 登录 Cookie 已失效，请重新从控制台复制。")},
        {"MiMoAnswerWithoutCreditItems", "xiaomi-mimo",
         [](StandInMachine& m) {
             m.respond(hosts::mimo, "GET", "/api/v1/tokenPlan/usage", 200, R"({"data":{"usage":{"percent":12}}})");
         },
         failsWith("MiMo Token Plan 响应未包含可解析的 Credits 项")},
        {"MiMoAnswerIsALoginPage", "xiaomi-mimo",
         [htmlLoginPage](StandInMachine& m) {
             m.respond(hosts::mimo, "GET", "/api/v1/tokenPlan/usage", 200, htmlLoginPage);
         },
         failsWith("xiaomi-mimo 解析失败：MiMo Token Plan JSON 解析失败: 内容不是有效的 JSON")},
        {"MiMoServerError", "xiaomi-mimo",
         [](StandInMachine& m) { m.respond(hosts::mimo, "GET", "/api/v1/tokenPlan/usage", 500, "{}"); },
         failsWith("xiaomi-mimo 请求失败：MiMo Token Plan 返回 HTTP 500")},
        {"MiMoUnreachable", "xiaomi-mimo", [](StandInMachine& m) { m.refuseConnections(hosts::mimo); },
         failsWith("xiaomi-mimo 请求失败：MiMo Token Plan 请求失败: " + refusedConnection(hosts::mimo))},
    };
}

class OneSourceBroken : public testing::TestWithParam<BrokenSource> {};

TEST_P(OneSourceBroken, ThatProductShowsItsErrorOrGuidanceAndTheOthersStayAsTheyWere) {
    const BrokenSource& c = GetParam();
    const StatusDocument& working = workingDocument();
    ASSERT_EQ(working.order, productOrder) << "the working machine's run failed; see its own test";

    StandInMachine machine;
    c.breakSource(machine);
    const StatusDocument status = runStatus(machine);

    // The broken product.
    const Outcome& outcome = c.outcome;
    switch (outcome.kind) {
        case Outcome::Kind::error:
        case Outcome::Kind::errorStartingWith: {
            // A failed first refresh leaves no snapshot to keep, only the error.
            EXPECT_FALSE(status.has(c.product)) << status.products.at(c.product).dump(2);
            ASSERT_EQ(status.errors.count(c.product), 1u) << status.document["errors"].dump(2);
            const std::string& message = status.errors.at(c.product);
            if (outcome.kind == Outcome::Kind::error) {
                EXPECT_EQ(message, outcome.message);
            } else {
                EXPECT_EQ(message.substr(0, outcome.message.size()), outcome.message) << message;
            }
            break;
        }
        case Outcome::Kind::guidance: {
            ASSERT_TRUE(status.has(c.product)) << status.document.dump(2);
            const json& product = status.products.at(c.product);
            EXPECT_EQ(product["planName"], outcome.planName);
            EXPECT_EQ(product["subscriptionStatus"], "unknown");
            EXPECT_EQ(product["authState"], outcome.authState);
            EXPECT_EQ(product["source"], outcome.source);
            EXPECT_EQ(product["notes"], json(outcome.notes));
            EXPECT_EQ(product["windows"], json::array());
            EXPECT_EQ(product["summaryRemainingRatio"], nullptr);
            EXPECT_EQ(product["mostConstrainedWindowId"], nullptr);
            // Guidance, not an error.
            EXPECT_EQ(status.errors.count(c.product), 0u) << status.document["errors"].dump(2);
            break;
        }
        case Outcome::Kind::snapshot:
            ASSERT_TRUE(status.has(c.product)) << status.document["errors"].dump(2);
            expectProduct(status.products.at(c.product), *outcome.product);
            EXPECT_EQ(status.errors.count(c.product), 0u) << status.document["errors"].dump(2);
            break;
        case Outcome::Kind::unchanged: {
            ASSERT_TRUE(status.has(c.product)) << status.document["errors"].dump(2);
            // A source that had to be made anew (a statusLine snapshot the probe got written)
            // is dated now; everything else is as on the working machine.
            json shown = withoutFetchTime(status.products.at(c.product));
            json usual = withoutFetchTime(working.products.at(c.product));
            shown.erase("lastUpdated");
            usual.erase("lastUpdated");
            EXPECT_EQ(shown, usual);
            EXPECT_EQ(status.errors.count(c.product), 0u) << status.document["errors"].dump(2);
            break;
        }
    }

    // The other eight: in their places, exactly as on the working machine, without errors.
    std::vector<std::string> expectedOrder;
    for (const auto& id : productOrder) {
        if (id != c.product || status.has(id)) expectedOrder.push_back(id);
    }
    EXPECT_EQ(status.order, expectedOrder);
    for (const auto& id : productOrder) {
        if (id == c.product) continue;
        ASSERT_TRUE(status.has(id)) << id << ": " << status.document["errors"].dump(2);
        EXPECT_EQ(withoutFetchTime(status.products.at(id)), withoutFetchTime(working.products.at(id))) << id;
        EXPECT_EQ(status.errors.count(id), 0u) << id << ": " << status.errors.at(id);
    }

    if (c.alsoCheck) c.alsoCheck(machine);
}

INSTANTIATE_TEST_SUITE_P(StatusJsonEndToEnd, OneSourceBroken, testing::ValuesIn(brokenSources()),
                         [](const testing::TestParamInfo<BrokenSource>& info) { return info.param.name; });

}  // namespace
}  // namespace tallywick::test
