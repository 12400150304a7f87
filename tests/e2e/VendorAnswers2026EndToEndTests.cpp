// `tallywick status --json` (and `settings`, `doctor`) against the answers vendors sent in the
// second half of 2026: Antigravity's per-window quota summary, used-up and unmetered models and
// another IDE's language server of the same name; Zhipu's credit windows, its plan level and
// Z.ai's international host; Codex's disabled windows, windowless buckets and banked resets;
// unknown members beside Claude Code's windows; MiMo's ambiguous 429.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/StandInMachine.h"

extern char** environ;

namespace tallywick::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The same path is used on the mainland and the Z.ai host; only the host registered with respond()
// differs.
const std::string zhipuQuotaPath = "/api/monitor/usage/quota/limit";
// Requested beside the quota on each zhipu refresh; the Z.ai test counts two requests per run.
const std::string zhipuSubscriptionPath = "/api/biz/subscription/list";

// Keeps the whole document so windowsOf can print every error when a snapshot is missing. products
// holds only entries with a planName; errors holds only each error's message.
struct Status {
    json document;
    std::map<std::string, json> products;
    std::map<std::string, std::string> errors;
};

// Each name in products becomes one --product pair. An empty list adds none.
Status runStatus(const StandInMachine& machine, const std::vector<std::string>& products) {
    std::vector<std::string> arguments{"status", "--json"};
    for (const auto& product : products) arguments.insert(arguments.end(), {"--product", product});
    auto result = machine.run(arguments);
    // The expected exit status is derived from the output itself rather than fixed at 0, so a run
    // in which a product fails, as in the refused-host case, passes this check.
    EXPECT_EQ(result.exitStatus, std::optional<int>(refreshExitStatus(result.standardOutput))) << result.standardError;
    Status status;
    // Non-throwing parse; a non-object result fails the test and returns an empty Status.
    status.document = json::parse(result.standardOutput, nullptr, false);
    if (!status.document.is_object()) {
        ADD_FAILURE() << "standard output is not a JSON object:\n" << result.standardOutput << result.standardError;
        return status;
    }
    // The products with a snapshot (those that failed are listed too, without one).
    for (const auto& product : status.document["products"]) {
        // A failed product is listed without a planName and is left out here, so tests find it
        // only in errors.
        if (product.contains("planName")) status.products[product["id"]] = product;
    }
    // Only the message is kept. Tests that call operator[] on a non-const Status get an empty
    // string for a product without an error, so their find() checks fail rather than throw.
    for (const auto& error : status.document["errors"]) status.errors[error["product"]] = error["message"];
    return status;
}

// What a window shows: kind, title, used, remaining, unit and reset ("-" when there is none).
using Shown = std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::string, std::string>;

// Unlike the late-2026 file, this tuple leaves out the window id and limit; only kind, title,
// counts, unit and reset are compared.
std::vector<Shown> windowsOf(const Status& status, const std::string& id) {
    std::vector<Shown> shown;
    if (!status.products.count(id)) {
        // The whole errors array is printed, since a missing snapshot usually comes with an error.
        ADD_FAILURE() << id << " has no snapshot; errors: " << status.document["errors"].dump();
        return shown;
    }
    for (const auto& w : status.products.at(id)["windows"]) {
        shown.emplace_back(w["kind"], w["title"], w["used"], w["remaining"], w["unit"],
                           w.contains("resetDate") ? w["resetDate"].get<std::string>() : "-");
    }
    return shown;
}

// Returns the value of the first item with that title among groups with that title. nullopt means
// absent, as the Codex test asserts for a disabled window.
std::optional<std::string> detailValue(const json& product, const std::string& group, const std::string& item) {
    for (const auto& g : product["detailGroups"]) {
        if (g["title"] != group) continue;
        for (const auto& i : g["items"]) {
            if (i["title"] == item) return i["value"].get<std::string>();
        }
    }
    return std::nullopt;
}

// Creates the parent directories first. trunc replaces any earlier content, and binary keeps line
// endings exactly as given.
void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// --- Antigravity -------------------------------------------------------------------------

// Another IDE's language server under the same executable name, started for its own data
// directory, with "antigravity" elsewhere in its command line (the workspace it has open). A
// shell script that waits on its standard input: it listens on nothing, so taking it for
// Antigravity's server would end in a failure, not in figures.
class OtherIdesLanguageServer {
public:
    OtherIdesLanguageServer() {
        // Ends in the same executable name the program looks for, but lies in a fresh temporary
        // directory owned by this object.
        const fs::path executable = directory_.path() / "windsurf/bin/language_server_linux_x64";
        // The script blocks on read until its standard input reaches end of file. It stays running
        // for the whole test and exits when the destructor closes the pipe.
        writeFile(executable, "#!/bin/sh\nread line\n");
        // owner_all includes execute, which posix_spawn needs to run the script.
        fs::permissions(executable, fs::perms::owner_all);
        // It carries a csrf token, a port and a data directory like a language server, and the
        // word antigravity only inside its workspace id.
        std::vector<std::string> arguments{
            executable.string(), "--csrf_token", "windsurf-token", "--extension_server_port",        "1",
            "--app_data_dir",    "windsurf",     "--workspace_id", "file_home_dev_antigravity_notes"};
        // The pointers come from the strings in arguments, which outlive the spawn call; the null
        // entry ends argv as exec requires.
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int input[2];
        // O_CLOEXEC keeps both ends out of the child except the read end that dup2 puts on its
        // standard input. Only the test holds the write end, so the child's read ends only when
        // the destructor closes it.
        if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        // posix_spawn returns an error number instead of setting errno. The file actions are
        // destroyed whether or not it succeeded.
        const int rc = ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        input_ = input[1];
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start the other IDE's stand-in");
        }
    }
    // Closing the write end gives the script end of file, so it exits and waitpid reaps it. The
    // wait is retried only when a signal interrupts it.
    ~OtherIdesLanguageServer() {
        ::close(input_);
        int status = 0;
        while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // A copy would close the same pipe and wait on the same child a second time.
    OtherIdesLanguageServer(const OtherIdesLanguageServer&) = delete;
    OtherIdesLanguageServer& operator=(const OtherIdesLanguageServer&) = delete;

private:
    // Outlives the destructor body, so the executable stays on disk until its process has been
    // reaped.
    TempDirectory directory_;
    pid_t pid_ = -1;
    int input_ = -1;
};

// The other IDE's server starts first, so the process list shows it before Antigravity's.
struct MachineWithTwoLanguageServers {
    // Declared before machine, so it is constructed first and destroyed last, after the machine.
    OtherIdesLanguageServer otherIde;
    StandInMachine machine;
};

TEST(VendorAnswers2026, AntigravitysSummaryWindowsWithTheModelsInTheDetails) {
    MachineWithTwoLanguageServers m;
    // Here each bucket's window member names its window in four spellings, and the summary sits
    // under response instead of quotaSummary. Fraction 1.0 gives 0 used and 100 left; 0.88 gives
    // 12 and 88.
    m.machine.writeLanguageServerAnswer("RetrieveUserQuotaSummary", R"json({"response":{"groups":[
        {"displayName":"Gemini Models","buckets":[
          {"bucketId":"gemini-5h","window":"5h","remainingFraction":1.0,"resetTime":"2100-01-01T05:00:00Z"},
          {"bucketId":"gemini-weekly","window":"WEEKLY","remaining":{"remainingFraction":0.88},"resetTime":"2100-01-05T00:00:00Z"}]},
        {"displayName":"Claude and GPT models","buckets":[
          {"bucketId":"3p-5h","window":"FIVE_HOUR","resetTime":"2100-01-01T03:00:00Z"},
          {"bucketId":"3p-weekly","window":"weekly","disabled":true}]}]}})json");
    // The first two models share fraction and reset and are grouped in the details as one entry
    // with a count. The model with only a reset time shows 0 % left. The label without quotaInfo
    // is unmetered.
    m.machine.writeLanguageServerAnswer("GetUserStatus", R"json({"userStatus":{"accountEmail":"dev@example.com",
        "planName":"Google AI Pro","cascadeModelConfigData":{"clientModelConfigs":[
          {"label":"Gemini 3 Pro (High)","quotaInfo":{"remainingFraction":0.88,"resetTime":"2100-01-05T00:00:00Z"}},
          {"label":"Gemini 3 Flash","quotaInfo":{"remainingFraction":0.88,"resetTime":"2100-01-05T00:00:00Z"}},
          {"label":"Claude Sonnet 4.5","quotaInfo":{"resetTime":"2100-01-01T03:00:00Z"}},
          {"label":"Tab completion"}]}}})json");

    const Status status = runStatus(m.machine, {"gemini-antigravity"});

    EXPECT_EQ(windowsOf(status, "gemini-antigravity"),
              (std::vector<Shown>{
                  {"rolling5Hours", "Gemini Models · 5 小时额度", 0, 100, "percent", "2100-01-01T05:00:00Z"},
                  {"weekly", "Gemini Models · 周额度", 12, 88, "percent", "2100-01-05T00:00:00Z"},
                  // A reset time without a fraction: nothing left.
                  {"rolling5Hours", "Claude and GPT models · 5 小时额度", 100, 0, "percent", "2100-01-01T03:00:00Z"}}));
    const json& product = status.products.at("gemini-antigravity");
    // The method is systemSession, not apiKey as for the key-based products.
    EXPECT_EQ(product["authState"], json({{"case", "authenticated"}, {"method", "systemSession"}}));
    EXPECT_EQ(product["planName"], "Google AI Pro");
    EXPECT_EQ(detailValue(product, "模型额度", "Gemini 3 Pro (High) 等 2 个模型"), "88% 剩余");
    EXPECT_EQ(detailValue(product, "模型额度", "Claude Sonnet 4.5"), "0% 剩余");
    EXPECT_EQ(detailValue(product, "模型额度", "Tab completion"), "不计量");
}

TEST(VendorAnswers2026, EveryAntigravityModelUsedUpKeepsTheSignedInState) {
    MachineWithTwoLanguageServers m;
    // Without the summary, windows come from the per-model configs; none sends a fraction, so each
    // is used up.
    m.machine.removeLanguageServerAnswer("RetrieveUserQuotaSummary");
    m.machine.writeLanguageServerAnswer("GetUserStatus", R"json({"userStatus":{"accountEmail":"dev@example.com",
        "planName":"Google AI Pro","cascadeModelConfigData":{"clientModelConfigs":[
          {"label":"Gemini 3 Pro (High)","quotaInfo":{"resetTime":"2100-01-05T00:00:00Z"}},
          {"label":"Gemini 3 Flash","quotaInfo":{"resetTime":"2100-01-05T00:00:00Z"}},
          {"label":"Claude Sonnet 4.5","quotaInfo":{"resetTime":"2100-01-06T00:00:00Z"}},
          {"label":"Tab completion"}]}}})json");

    const Status status = runStatus(m.machine, {"gemini-antigravity"});

    ASSERT_EQ(status.errors.count("gemini-antigravity"), 0u) << status.errors.at("gemini-antigravity");
    const json& product = status.products.at("gemini-antigravity");
    // Every model used up still leaves the product signed in, not in an error.
    EXPECT_EQ(product["authState"], json({{"case", "authenticated"}, {"method", "systemSession"}}));
    // Each group once; a reset days away is the weekly window's.
    EXPECT_EQ(
        windowsOf(status, "gemini-antigravity"),
        (std::vector<Shown>{{"weekly", "Gemini 3 Pro (High) 等 2 个模型", 100, 0, "percent", "2100-01-05T00:00:00Z"},
                            {"weekly", "Claude Sonnet 4.5", 100, 0, "percent", "2100-01-06T00:00:00Z"}}));
    // 0 left gives the state depleted.
    EXPECT_EQ(product["windows"][0]["state"], "depleted");
}

// --- Zhipu / Z.ai ------------------------------------------------------------------------

const std::string creditAnswer = R"json({"code":200,"msg":"Operation successful","data":{"limits":[
    {"type":"CREDIT_LIMIT","unit":3,"number":5,"usage":28000,"currentValue":5184,"remaining":22815,"percentage":18,"nextResetTime":4102462800000},
    {"type":"CREDIT_LIMIT","unit":6,"number":1,"usage":140000,"currentValue":36192,"remaining":103807,"percentage":25,"nextResetTime":4103049600000},
    {"type":"TIME_LIMIT","unit":5,"number":1,"usage":4000,"currentValue":350,"remaining":3650,"percentage":9}],
    "level":"max"},"success":true})json";

// Expected windows for creditAnswer. Counts are taken as sent, even though 5184 + 22815 is 27999,
// one short of the 28000 usage. The TIME_LIMIT entry becomes the monthly requests window and has
// reset "-" because it sends no nextResetTime.
const std::vector<Shown> creditWindows{
    {"rolling5Hours", "5 小时 Credits 窗口", 5184, 22815, "credits", "2100-01-01T05:00:00Z"},
    {"weekly", "每周 Credits 窗口", 36192, 103807, "credits", "2100-01-08T00:00:00Z"},
    {"monthly", "MCP / 搜索月度", 350, 3650, "requests", "-"}};

TEST(VendorAnswers2026, ZhipusCreditWindowsAndItsLevelAsThePlanName) {
    StandInMachine machine;
    machine.respond(hosts::zhipu, "GET", zhipuQuotaPath, 200, creditAnswer);

    const Status status = runStatus(machine, {"zhipu"});

    EXPECT_EQ(windowsOf(status, "zhipu"), creditWindows);
    // The answer's level "max" becomes the plan name "GLM Coding Max".
    EXPECT_EQ(status.products.at("zhipu")["planName"], "GLM Coding Max");
}

TEST(VendorAnswers2026, AZaiKeyIsSentToApiZaiByTheEnvironmentOrTheSetting) {
    StandInMachine machine;
    // Registered on the Z.ai host only; any request to the mainland host shows up in its own
    // count, checked to stay 0.
    machine.respond(hosts::zai, "GET", zhipuQuotaPath, 200, creditAnswer);
    machine.respond(hosts::zai, "GET", zhipuSubscriptionPath, 200, R"({"code":200,"data":[]})");
    // Every run asks: Z.ai's host is spaced like the mainland one, and this test follows the
    // requests of each run (the spacing itself is held in the shared-refresh tests).
    machine.variables["TALLYWICK_TEST_SPACING"] = "0";

    // By the environment variable.
    machine.variables["ZHIPU_API_HOST"] = "api.z.ai";
    Status status = runStatus(machine, {"zhipu"});
    EXPECT_EQ(windowsOf(status, "zhipu"), creditWindows);
    // The detail also names where the host came from: here, the environment variable.
    EXPECT_EQ(detailValue(status.products.at("zhipu"), "获取方式", "接口主机"), "api.z.ai（环境变量 ZHIPU_API_HOST）");
    // Two requests per run: the quota and the subscription list.
    EXPECT_EQ(machine.vendor(hosts::zai).requestCount(), 2u);
    EXPECT_EQ(machine.vendor(hosts::zhipu).requestCount(), 0u);

    // By the setting, which `doctor` names as well.
    machine.variables.erase("ZHIPU_API_HOST");
    // Stores the host as the zhipu-host setting, so it applies to runs that no longer set the
    // variable.
    auto set = machine.run({"settings", "zhipu-host", "api.z.ai"});
    ASSERT_EQ(set.exitStatus, std::optional<int>(0)) << set.standardError;
    EXPECT_NE(set.standardOutput.find("接口主机：api.z.ai（设置 zhipu-host）"), std::string::npos)
        << set.standardOutput;
    // ZHIPU_API_HOST was erased, so the host now comes from the setting alone.
    status = runStatus(machine, {"zhipu"});
    EXPECT_EQ(windowsOf(status, "zhipu"), creditWindows);
    // 4 = two from the environment run plus two from this one; spacing 0 keeps this run from
    // reusing the first reading.
    EXPECT_EQ(machine.vendor(hosts::zai).requestCount(), 4u);
    EXPECT_EQ(machine.vendor(hosts::zhipu).requestCount(), 0u);

    auto doctor = machine.run({"doctor", "--json", "zhipu"});
    ASSERT_EQ(doctor.exitStatus, std::optional<int>(0)) << doctor.standardError;
    // A missing checks member gives null, which the ASSERT below rejects.
    const json records = json::parse(doctor.standardOutput, nullptr, false).value("checks", json());
    ASSERT_TRUE(records.is_array()) << doctor.standardOutput;
    bool named = false;
    for (const auto& record : records) {
        // Only the zhipu record decides named; other records leave it unchanged.
        if (record["id"] == "zhipu") {
            named =
                record["found"].get<std::string>().find("接口主机 api.z.ai（设置 zhipu-host）") != std::string::npos;
        }
    }
    EXPECT_TRUE(named) << records.dump(2);
    // Taken after doctor, so the next check counts only the requests of the refused run.
    const auto asked = machine.vendor(hosts::zai).requestCount();  // the doctor's own refresh asked too

    // A host that is neither is refused before the key goes anywhere (an earlier reading may
    // still be shown beside the message).
    machine.variables["ZHIPU_API_HOST"] = "zhipu.example.com";
    status = runStatus(machine, {"zhipu"});
    EXPECT_NE(status.errors["zhipu"].find("zhipu 请求失败：环境变量 ZHIPU_API_HOST "
                                          "的值无效，可选：open.bigmodel.cn（国内）或 api.z.ai（Z.ai 国际版）"),
              std::string::npos)
        << status.errors["zhipu"];
    // Unchanged: the refused host sends nothing to Z.ai, and nothing to the mainland host either.
    EXPECT_EQ(machine.vendor(hosts::zai).requestCount(), asked);
    EXPECT_EQ(machine.vendor(hosts::zhipu).requestCount(), 0u);
}

// --- Codex -------------------------------------------------------------------------------

std::string rolloutLine(const std::string& time, const std::string& rateLimits) {
    // One JSON line of a rollout file; time fills in the minutes and seconds. rateLimits is
    // spliced in raw, so it must itself be valid JSON, and the line ends in a newline so lines can
    // be joined.
    return R"({"timestamp":"2026-12-13T17:)" + time +
           R"(Z","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":)" + rateLimits + "}}\n";
}

TEST(VendorAnswers2026, CodexsDisabledWindowIsNoWindowAndAWindowlessBucketReplacesNothing) {
    StandInMachine machine;
    // The first line has a weekly window and a primary with window_minutes 0, which gives no
    // window. The later line is a windowless premium bucket that does not replace the first line's
    // figures. used_percent 61.5 shows as 62 used, 38 left.
    writeFile(machine.codexRollout(),
              rolloutLine("50:00",
                          R"({"limit_id":"codex","limit_name":null,)"
                          R"("primary":{"used_percent":0.0,"window_minutes":0,"resets_at":null},)"
                          R"("secondary":{"used_percent":61.5,"window_minutes":10080,"resets_at":4103049600},)"
                          R"("credits":{"has_credits":false,"unlimited":false,"balance":null},"plan_type":"team"})") +
                  rolloutLine("58:02", R"({"limit_id":"premium","limit_name":null,"primary":null,"secondary":null,)"
                                       R"("credits":null,"plan_type":"team"})"));

    const Status status = runStatus(machine, {"codex"});

    EXPECT_EQ(windowsOf(status, "codex"),
              (std::vector<Shown>{{"weekly", "周额度", 62, 38, "percent", "2100-01-08T00:00:00Z"}}));
    // The plan name carries the rollout's plan_type.
    EXPECT_EQ(status.products.at("codex")["planName"], "ChatGPT Codex · team");
    // nullopt: no 5-hour reset item, since that window was disabled.
    EXPECT_EQ(detailValue(status.products.at("codex"), "本地额度快照", "5 小时刷新"), std::nullopt);
    // The figures come from the rollout alone; the live endpoint is never asked in this run.
    EXPECT_EQ(machine.vendor(hosts::chatGPT).requestCount(), 0u);
}

TEST(VendorAnswers2026, CodexsLiveAnswerWithADisabledWindowAndBankedResets) {
    StandInMachine machine;
    writeFile(machine.codexRollout(), e2eFixture("codex/rollout-exec.jsonl"));
    writeFile(machine.codexAuthFile(), e2eFixture("codex/auth-chatgpt.json"));
    ::chmod(machine.codexAuthFile().c_str(), 0600);
    // The primary window with limit_window_seconds 0 is disabled. The secondary's 61 used leaves
    // 39. The premium limit has no windows. available_count 1 becomes the reset-count detail.
    machine.respond(hosts::chatGPT, "GET", "/backend-api/wham/usage", 200, R"json({"plan_type":"team",
        "rate_limit":{"allowed":true,"limit_reached":false,
          "primary_window":{"used_percent":0,"limit_window_seconds":0,"reset_after_seconds":0,"reset_at":0},
          "secondary_window":{"used_percent":61,"limit_window_seconds":604800,"reset_after_seconds":300000,"reset_at":4103049600}},
        "credits":{"has_credits":false,"unlimited":false,"balance":null},
        "additional_rate_limits":[{"limit_name":"premium","metered_feature":"premium","rate_limit":{"primary_window":null,"secondary_window":null}}],
        "rate_limit_reset_credits":{"available_count":1}})json");

    const Status status = runStatus(machine, {"codex"});

    EXPECT_EQ(windowsOf(status, "codex"),
              (std::vector<Shown>{{"weekly", "周额度", 61, 39, "percent", "2100-01-08T00:00:00Z"}}));
    EXPECT_EQ(detailValue(status.products.at("codex"), "实时额度", "可用重置次数"), "1");
}

// --- Claude Code and MiMo ----------------------------------------------------------------

TEST(VendorAnswers2026, ClaudeCodesUnknownMembersAreIgnoredAndOverdrawnWindowsAreUsedUp) {
    StandInMachine machine;
    // A five_hour value just over 130 is capped at 100 used and 0 left. spend_limit is not a
    // window and is ignored. 40.5 rounds to 41.
    machine.writeStatusLineSnapshot(
        R"({"rate_limits":{"five_hour":{"used_percentage":130.00000000000003,"resets_at":4102462800},)"
        R"("spend_limit":{"amount":5000,"currency":"USD","used":1200},)"
        R"("seven_day":{"used_percentage":40.5,"resets_at":4103049600}}})");
    Status status = runStatus(machine, {"claude-code"});
    EXPECT_EQ(windowsOf(status, "claude-code"),
              (std::vector<Shown>{{"rolling5Hours", "5 小时额度", 100, 0, "percent", "2100-01-01T05:00:00Z"},
                                  {"weekly", "周额度", 41, 59, "percent", "2100-01-08T00:00:00Z"}}));

    // With the status-line snapshot gone, the next run's figures come from the usage endpoint
    // answered below.
    fs::remove(machine.statusLineSnapshot());
    machine.variables["CLAUDE_CODE_OAUTH_TOKEN"] = credentials::claudeOAuthToken;
    // resets_at values with fractional seconds and a +00:00 offset come back as whole-second UTC.
    // Null and unknown members beside the two windows add no window.
    machine.respond(hosts::anthropic, "GET", "/api/oauth/usage", 200, R"json({
        "five_hour":{"utilization":12.0,"resets_at":"2100-01-01T05:00:00.512301+00:00"},
        "seven_day":{"utilization":40.0,"resets_at":"2100-01-08T00:00:00.000000+00:00"},
        "seven_day_oauth_apps":null,"seven_day_opus":null,"seven_day_sonnet":null,"iguana_necktie":null,
        "extra_usage":{"is_enabled":false,"monthly_limit":null,"used_credits":null,"utilization":null},
        "spend":{"amount_minor":1234,"currency":"USD","limit_minor":null},"tangelo":null})json");
    status = runStatus(machine, {"claude-code"});
    EXPECT_EQ(windowsOf(status, "claude-code"),
              (std::vector<Shown>{{"rolling5Hours", "5 小时额度", 12, 88, "percent", "2100-01-01T05:00:00Z"},
                                  {"weekly", "周额度", 40, 60, "percent", "2100-01-08T00:00:00Z"}}));
}

TEST(VendorAnswers2026, MiMosTooManyRequestsMayAlsoMeanThePlanIsUsedUp) {
    StandInMachine machine;
    // A 429 whose body says only too many requests, without naming the plan.
    machine.respond(hosts::mimo, "GET", "/api/v1/tokenPlan/usage", 429,
                    R"({"error":{"code":"429","message":"Too many requests","type":"limitation"}})");
    Status status = runStatus(machine, {"xiaomi-mimo"});
    // Whatever else the message says (when to try again), it must not hide the second reading.
    EXPECT_NE(status.errors["xiaomi-mimo"].find("请求过于频繁，或套餐额度已用完"), std::string::npos)
        << status.errors["xiaomi-mimo"];
}

}  // namespace
}  // namespace tallywick::test

namespace tallywick::test {
namespace {

// Requests to Z.ai count as the vendor's, like the mainland host's: a second run within the
// spacing answers from the shared readings instead of asking again.
TEST(VendorAnswers2026, ZaiRequestsAreSpacedLikeTheMainlandHosts) {
    StandInMachine machine;
    machine.respond(hosts::zai, "GET", zhipuQuotaPath, 200, creditAnswer);
    machine.respond(hosts::zai, "GET", zhipuSubscriptionPath, 200, R"({"code":200,"data":[]})");
    // Unlike the earlier Z.ai test, TALLYWICK_TEST_SPACING is not set, so the runs are spaced as
    // they would be by default.
    machine.variables["ZHIPU_API_HOST"] = "api.z.ai";
    for (int run = 0; run < 3; ++run) {
        // Each of the three runs must succeed, including those answered from the shared readings.
        auto result = machine.run({"status", "--json", "--product", "zhipu"});
        ASSERT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    }
    EXPECT_EQ(machine.vendor(hosts::zai).requestCount(), 2u);  // one refresh: the quota and the plan
}

}  // namespace
}  // namespace tallywick::test
