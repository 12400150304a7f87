// `tallywick status --json` against what Codex writes and answers today: a rollout whose plan
// line is weekly-only and is followed by another bucket's line, a `codex exec` rollout whose
// rate limits are null with the ChatGPT login in auth.json answered live by the chatgpt.com
// stand-in, an expired login, and login files Tallywick cannot use. auth.json is only read:
// it stays byte for byte as it was, and no token from it appears in any output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/StandInMachine.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

const std::string liveUsagePath = "/backend-api/wham/usage";

struct Status {
    std::string output;  // standard output and standard error, for the secret check
    std::map<std::string, json> products;
    std::map<std::string, std::string> errors;
};

Status runStatus(const StandInMachine& machine, std::vector<std::string> arguments = {"status", "--json"}) {
    auto result = machine.run(std::move(arguments));
    EXPECT_EQ(result.exitStatus, std::optional<int>(refreshExitStatus(result.standardOutput))) << result.standardError;
    Status status;
    status.output = result.standardOutput + result.standardError;
    const json document = json::parse(result.standardOutput, nullptr, false);
    if (!document.is_object()) {
        ADD_FAILURE() << "standard output is not a JSON object:\n" << status.output;
        return status;
    }
    // The products with a snapshot (those that failed are listed too, without one).
    for (const auto& product : document["products"]) {
        if (product.contains("planName")) status.products[product["id"]] = product;
    }
    for (const auto& error : document["errors"]) status.errors[error["product"]] = error["message"];
    return status;
}

// A product's windows without the pace forecast, which depends on the time of the run.
json windowsOf(const json& product) {
    json windows = product["windows"];
    for (auto& window : windows) {
        window.erase("pace");
        // Identifiers are checked where they matter; here the figures are.
        EXPECT_EQ(window["id"].get<std::string>().rfind("codex:", 0), 0u) << window.dump();
        window.erase("id");
    }
    return windows;
}

Status runCodexStatus(const StandInMachine& machine) {
    return runStatus(machine, {"status", "--json", "--product", "codex"});
}

// Every secret of the fixture's login, none of which may ever be shown.
void expectNoSecret(const std::string& output) {
    const json login = json::parse(e2eFixture("codex/auth-chatgpt.json"));
    for (const auto& [name, value] : login["tokens"].items()) {
        EXPECT_EQ(output.find(value.get<std::string>()), std::string::npos) << name << " appears in:\n" << output;
    }
}

// The machine with today's Codex login, its stand-in as strict about headers as the service.
struct CodexMachine {
    StandInMachine machine;
    CodexMachine() {
        machine.requireHeaders(hosts::chatGPT, {{"Accept", "application/json"}});
        writeFile(machine.codexAuthFile(), e2eFixture("codex/auth-chatgpt.json"));
        ::chmod(machine.codexAuthFile().c_str(), 0600);
    }
    void replaceRollout(const std::string& fixture) const { writeFile(machine.codexRollout(), e2eFixture(fixture)); }
    static void writeFile(const fs::path& file, const std::string& content) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    }
};

struct FileState {
    std::string content;
    timespec modified{};
    mode_t mode = 0;
    bool operator==(const FileState& other) const {
        return content == other.content && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && mode == other.mode;
    }
};

FileState fileState(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return {readFile(file), info.st_mtim, info.st_mode};
}

json window(const std::string& kind, const std::string& title, std::int64_t used, const std::string& state,
            const std::optional<std::string>& resetDate, std::optional<std::int64_t> lengthMinutes) {
    json w{{"kind", kind},
           {"title", title},
           {"limit", 100},
           {"used", used},
           {"remaining", 100 - used},
           {"unit", "percent"},
           {"remainingRatio", (100 - used) / 100.0},
           {"state", state}};
    if (resetDate) w["resetDate"] = *resetDate;
    if (lengthMinutes) w["lengthMinutes"] = *lengthMinutes;
    if (resetDate) w["resetsAt"] = *resetDate;
    return w;
}

TEST(CodexTodayEndToEnd, AWeeklyOnlyPlanLineFollowedByAnotherBucketsLine) {
    CodexMachine codex;
    codex.replaceRollout("codex/rollout-today.jsonl");
    const FileState login = fileState(codex.machine.codexAuthFile());

    const Status status = runCodexStatus(codex.machine);

    ASSERT_EQ(status.errors.count("codex"), 0u) << status.errors.at("codex");
    const json& product = status.products.at("codex");
    EXPECT_EQ(product["planName"], "ChatGPT Codex · plus");
    EXPECT_EQ(product["source"], "localCLI");
    EXPECT_EQ(product["lastUpdated"], "2026-12-13T17:58:02Z");  // the plan's line, not the bucket's after it
    // The weekly figure is shown as the weekly window, the other bucket's windows after it.
    EXPECT_EQ(
        windowsOf(product),
        json::array(
            {window("weekly", "周额度", 35, "available", "2100-01-01T00:00:00Z", 10080),
             window("rolling5Hours", "GPT-5.1-Codex-Mini · 5 小时额度", 70, "available", "2100-01-01T00:00:00Z", 300),
             window("weekly", "GPT-5.1-Codex-Mini · 周额度", 12, "available", "2100-01-01T00:00:00Z", 10080)}));
    // A usable rollout needs no live request.
    EXPECT_EQ(codex.machine.vendor(hosts::chatGPT).requestCount(), 0u);
    EXPECT_EQ(fileState(codex.machine.codexAuthFile()), login);
}

TEST(CodexTodayEndToEnd, ANullRolloutIsAnsweredLiveFromTheChatGPTLogin) {
    CodexMachine codex;
    codex.replaceRollout("codex/rollout-exec.jsonl");
    const FileState login = fileState(codex.machine.codexAuthFile());

    const Status status = runCodexStatus(codex.machine);

    ASSERT_EQ(status.errors.count("codex"), 0u) << status.errors.at("codex");
    const json& product = status.products.at("codex");
    EXPECT_EQ(product["planName"], "ChatGPT Codex · pro");
    EXPECT_EQ(product["source"], "officialAPI");
    EXPECT_EQ(product["authState"], json({{"case", "authenticated"}, {"method", "localCLI"}}));
    EXPECT_EQ(windowsOf(product),
              json::array({window("rolling5Hours", "5 小时额度", 8, "available", "2026-12-13T22:00:00Z", 300),
                           window("weekly", "周额度", 61, "available", "2026-12-18T00:00:00Z", 10080),
                           window("rolling5Hours", "GPT-5.1-Codex-Mini · 5 小时额度", 93, "constrained",
                                  "2026-12-13T20:36:40Z", 300)}));
    ASSERT_FALSE(product["notes"].empty());
    EXPECT_EQ(product["notes"][0].get<std::string>().rfind("数据来自 Codex 的 ChatGPT 登录，实时查询于 ", 0), 0u);
    EXPECT_EQ(product["detailGroups"][1], json({{"title", "Credits"},
                                                {"items",
                                                 {{{"title", "有 credits"}, {"value", "否"}},
                                                  {{"title", "不限量"}, {"value", "否"}},
                                                  {{"title", "余额"}, {"value", "无"}}}}}));

    // The stand-in answered only because the token, the account and Accept were all right.
    const auto requests = codex.machine.vendor(hosts::chatGPT).requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, liveUsagePath);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + credentials::codexAccessToken);
    EXPECT_EQ(requests[0].header("ChatGPT-Account-Id"), credentials::codexAccountID);
    EXPECT_EQ(requests[0].header("Accept"), "application/json");

    EXPECT_EQ(fileState(codex.machine.codexAuthFile()), login);
    expectNoSecret(status.output);
}

TEST(CodexTodayEndToEnd, AnExpiredLoginSaysHowToLogInAgain) {
    CodexMachine codex;
    codex.replaceRollout("codex/rollout-exec.jsonl");
    codex.machine.respond(hosts::chatGPT, "GET", liveUsagePath, 401, R"({"detail":"token expired"})");
    const FileState login = fileState(codex.machine.codexAuthFile());

    const Status status = runCodexStatus(codex.machine);

    EXPECT_EQ(status.products.count("codex"), 0u);
    EXPECT_EQ(status.errors.at("codex"),
              "codex 请求失败：Codex 的 ChatGPT 登录已过期（HTTP 401）：在终端运行 codex 重新登录");
    EXPECT_EQ(codex.machine.vendor(hosts::chatGPT).requestCount(), 1u);  // asked once, never refreshed
    EXPECT_EQ(fileState(codex.machine.codexAuthFile()), login);
    expectNoSecret(status.output);
}

TEST(CodexTodayEndToEnd, ALoginFileThatCannotBeUsedIsCodexsErrorAlone) {
    const std::string tokens = e2eFixture("codex/auth-chatgpt.json");
    const std::string prefix = "codex 请求失败：读取 Codex 登录文件 auth.json 失败：";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string problem;
    };
    auto content = [](std::string text) {
        return [text](const fs::path& file) { CodexMachine::writeFile(file, text); };
    };
    const std::vector<Case> cases = {
        {"a directory", [](const fs::path& file) { fs::create_directories(file); }, "auth.json 是一个目录，不是文件"},
        {"empty", content(""), "auth.json 是空文件"},
        {"huge", content(tokens + std::string(300 * 1024, ' ')),
         "auth.json 过大（超过 256 KB），不是 Codex 的登录文件"},
        {"not JSON", content(tokens.substr(0, tokens.find("refresh_token"))), "auth.json 不是有效的 JSON"},
        {"wrong types",
         content(
             R"({"auth_mode":"chatgpt","tokens":{"access_token":["eyJhbGciOiJSUzI1NiJ9.e2eCodexAccessToken.c0dex"]}})"),
         "auth.json 格式不对：字段 “access_token” 应为字符串"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        CodexMachine codex;
        codex.replaceRollout("codex/rollout-exec.jsonl");
        fs::remove(codex.machine.codexAuthFile());
        c.make(codex.machine.codexAuthFile());
        // The first case runs every product: the others are not affected.
        const Status status = i == 0 ? runStatus(codex.machine) : runCodexStatus(codex.machine);
        EXPECT_EQ(status.errors.at("codex"), prefix + c.problem);
        if (i == 0) {
            EXPECT_EQ(status.errors.size(), 1u) << json(status.errors).dump(2);
            EXPECT_EQ(status.products.size(), 8u);
        }
        EXPECT_EQ(codex.machine.vendor(hosts::chatGPT).requestCount(), 0u);
        expectNoSecret(status.output);
    }
}

}  // namespace
}  // namespace tallywick::test
