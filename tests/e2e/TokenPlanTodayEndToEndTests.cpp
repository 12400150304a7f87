// `tallywick status --json` against the answers Kimi Code, MiniMax and Zhipu send today: the
// count buckets with "used", the ratio map in both spellings, the envelope, MiniMax's week and
// its models outside the plan, Zhipu's week as unit 6; and answers these products cannot be
// read from, where only that product shows an error and no key appears anywhere.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/StandInMachine.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;

const std::vector<std::string> productOrder{"claude-code", "codex",   "gemini-antigravity", "cursor", "kimi", "grok",
                                            "zhipu",       "minimax", "xiaomi-mimo"};
const std::string kimiPath = "/coding/v1/usages";
const std::string minimaxPath = "/v1/token_plan/remains";
const std::string zhipuQuotaPath = "/api/monitor/usage/quota/limit";

// A machine whose token-plan stand-ins, like the services, also answer 400 to a request
// without the headers each one expects.
struct StrictMachine {
    StandInMachine machine;
    StrictMachine() {
        machine.requireHeaders(hosts::kimi, {{"Accept", "application/json"}});
        machine.requireHeaders(hosts::minimax, {{"Accept", "application/json"}, {"Content-Type", "application/json"}});
        machine.requireHeaders(hosts::zhipu, {{"Accept", "application/json"}, {"Accept-Language", "zh-CN,zh;q=0.9"}});
    }
};

struct Status {
    std::string output;  // standard output and standard error, for the secret check
    std::vector<std::string> order;
    std::map<std::string, json> products;
    std::map<std::string, std::string> errors;
};

Status runStatus(const StandInMachine& machine) {
    auto result = machine.run({"status", "--json"});
    EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    Status status;
    status.output = result.standardOutput + result.standardError;
    const json document = json::parse(result.standardOutput, nullptr, false);
    if (!document.is_object()) {
        ADD_FAILURE() << "standard output is not a JSON object:\n" << status.output;
        return status;
    }
    // The products with a snapshot (those that failed are listed too, without one).
    for (const auto& product : document["products"]) {
        if (!product.contains("planName")) continue;
        status.order.push_back(product["id"]);
        status.products[product["id"]] = product;
    }
    for (const auto& error : document["errors"]) status.errors[error["product"]] = error["message"];
    return status;
}

struct Window {
    std::string kind;
    std::string title;
    std::int64_t limit, used, remaining;
    std::string unit;
    std::string state;
    std::optional<std::string> resetDate;
    std::optional<std::int64_t> lengthMinutes;
};

void expectWindows(const Status& status, const std::string& id, const std::string& planName,
                   const std::vector<Window>& expected) {
    SCOPED_TRACE(id);
    ASSERT_EQ(status.errors.count(id), 0u) << status.errors.at(id);
    ASSERT_EQ(status.products.count(id), 1u);
    const json& product = status.products.at(id);
    EXPECT_EQ(product["planName"], planName);
    EXPECT_EQ(product["authState"], json({{"case", "authenticated"}, {"method", "apiKey"}}));
    const json& windows = product["windows"];
    ASSERT_EQ(windows.size(), expected.size()) << windows.dump(2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Window& w = expected[i];
        json wanted{{"kind", w.kind},           {"title", w.title}, {"limit", w.limit}, {"used", w.used},
                    {"remaining", w.remaining}, {"unit", w.unit},   {"state", w.state}};
        if (w.resetDate) wanted["resetDate"] = *w.resetDate;
        if (w.lengthMinutes) wanted["lengthMinutes"] = *w.lengthMinutes;
        json shown = windows[i];
        shown.erase("remainingRatio");
        shown.erase("pace");  // a forecast that depends on the time of the run
        EXPECT_EQ(shown.value("resetsAt", json()), shown.value("resetDate", json()));
        shown.erase("resetsAt");
        // Each window has an identifier of its own; the figures are what is checked here.
        EXPECT_TRUE(shown.contains("id")) << shown.dump();
        shown.erase("id");
        EXPECT_EQ(shown, wanted);
    }
}

// Every other product is there and without an error, and no key of the machine shows.
void expectOnlyThisProductAffected(const Status& status, const std::string& id) {
    for (const auto& other : productOrder) {
        if (other == id) continue;
        EXPECT_EQ(status.products.count(other), 1u) << other;
        EXPECT_EQ(status.errors.count(other), 0u) << other << ": " << status.errors.at(other);
    }
    for (const auto& secret : {credentials::kimiKey, credentials::minimaxKey, credentials::zhipuKey,
                               credentials::mimoServiceToken, credentials::claudeOAuthToken}) {
        EXPECT_EQ(status.output.find(secret), std::string::npos) << secret;
    }
}

const Window kimiFiveHoursCounted{"rolling5Hours", "5 小时频控",           200, 12, 188, "requests",
                                  "available",     "2026-12-13T20:00:00Z", 300};

TEST(TokenPlanTodayEndToEnd, CountsWithUsedTheMiniMaxWeekAndZhipusWeeklyUnit) {
    StrictMachine strict;
    StandInMachine& machine = strict.machine;
    machine.respond(hosts::kimi, "GET", kimiPath, 200, e2eFixture("kimi/usages-used-counts.json"));
    machine.respond(hosts::minimax, "GET", minimaxPath, 200, e2eFixture("minimax/remains-with-week.json"));
    machine.respond(hosts::zhipu, "GET", zhipuQuotaPath, 200, e2eFixture("zhipu/quota-limit-weekly-unit.json"));
    const Status status = runStatus(machine);

    EXPECT_EQ(status.order, productOrder);
    EXPECT_TRUE(status.errors.empty());
    expectWindows(
        status, "kimi", "Kimi Code · Basic",
        {{"weekly", "周额度", 2000, 1240, 760, "requests", "available", "2026-12-20T00:00:00Z", {}},
         {"rolling5Hours", "5 小时频控", 200, 31, 169, "requests", "available", "2026-12-13T20:00:00Z", 300}});
    // The model outside the plan (status 3, all zeros) shows nothing rather than an empty quota.
    expectWindows(status, "minimax", "Plus",
                  {{"rolling5Hours", "general", 100, 36, 64, "percent", "available", "2026-12-13T18:00:00Z", {}},
                   {"weekly", "general 周额度", 100, 80, 20, "percent", "low", "2026-12-18T00:00:00Z", {}}});
    expectWindows(
        status, "zhipu", "GLM Coding Pro",
        {{"rolling5Hours", "5 小时 Token 窗口", 100, 27, 73, "percent", "available", "2026-12-13T18:00:00Z", {}},
         {"weekly", "每周 Token 窗口", 100, 64, 36, "percent", "available", "2026-12-18T00:00:00Z", {}},
         {"monthly", "MCP / 搜索月度", 4000, 350, 3650, "requests", "available", "2027-01-01T00:00:00Z", {}}});
    expectOnlyThisProductAffected(status, "");
    EXPECT_EQ(machine.vendor(hosts::kimi).requestCount(), 1u);
    EXPECT_EQ(machine.vendor(hosts::minimax).requestCount(), 1u);
}

TEST(TokenPlanTodayEndToEnd, KimisRatioMapBesideTheLimitsKeepsTheCountsForTheirPeriod) {
    StrictMachine strict;
    strict.machine.respond(hosts::kimi, "GET", kimiPath, 200, e2eFixture("kimi/usages-ratio-map.json"));
    const Status status = runStatus(strict.machine);
    expectWindows(status, "kimi", "Kimi Code · 标准",
                  {kimiFiveHoursCounted,
                   {"monthly", "月度总额度", 100, 30, 70, "percent", "available", "2027-01-01T00:00:00Z", {}},
                   {"monthly", "月度 Code 额度", 100, 82, 18, "percent", "low", "2027-01-01T00:00:00Z", {}}});
    expectOnlyThisProductAffected(status, "kimi");
}

TEST(TokenPlanTodayEndToEnd, KimisEnvelopeWithCamelCaseRatios) {
    StrictMachine strict;
    strict.machine.respond(hosts::kimi, "GET", kimiPath, 200, e2eFixture("kimi/usages-envelope.json"));
    const Status status = runStatus(strict.machine);
    expectWindows(status, "kimi", "Kimi Code",
                  {{"rolling5Hours", "5 小时频控", 100, 12, 88, "percent", "available", "2026-12-13T20:00:00Z", 300},
                   {"weekly", "周额度", 100, 93, 7, "percent", "constrained", "2026-12-20T00:00:00Z", 10080}});
    expectOnlyThisProductAffected(status, "kimi");
}

// ---------------------------------------------------------------------------------------------
// Answers that cannot be read

struct BadAnswer {
    std::string name;
    std::string product;
    std::string host, path, body;
    std::string shown;  // the product's error, or (Zhipu) the first note of its guidance
};

void PrintTo(const BadAnswer& c, std::ostream* out) { *out << c.name; }

class UnreadableAnswer : public testing::TestWithParam<BadAnswer> {};

TEST_P(UnreadableAnswer, ThatProductAloneSaysSoWithoutAnyKey) {
    const BadAnswer& c = GetParam();
    StrictMachine strict;
    strict.machine.respond(c.host, "GET", c.path, 200, c.body);
    const Status status = runStatus(strict.machine);

    EXPECT_EQ(status.products.count(c.product), 0u);
    ASSERT_EQ(status.errors.count(c.product), 1u);
    EXPECT_EQ(status.errors.at(c.product), c.shown);
    expectOnlyThisProductAffected(status, c.product);
}

std::vector<BadAnswer> badAnswers() {
    const std::string kimiParsing = "kimi 解析失败：Kimi Code 用量接口 JSON 解析失败: ";
    return {
        {"KimiRatioBeyondOne", "kimi", hosts::kimi, kimiPath,
         R"({"limits":[],"usages":{"limit_5h":{"used_ratio":1.4,"reset_time":"2026-12-13T20:00:00Z"}}})",
         kimiParsing + "字段 “used_ratio” 应为 0 到 1 之间的数字"},
        {"KimiRatioAsAPercent", "kimi", hosts::kimi, kimiPath,
         R"({"code":0,"data":{"quota":{"usages":{"limit7d":{"usedRatio":93}}}}})",
         kimiParsing + "字段 “usedRatio” 应为 0 到 1 之间的数字"},
        {"KimiRatioAsText", "kimi", hosts::kimi, kimiPath,
         R"({"code":0,"data":{"quota":{"usages":{"limit5h":{"usedRatio":"12%"}}}}})",
         kimiParsing + "字段 “usedRatio” 应为 0 到 1 之间的数字"},
        {"KimiRatioMapOfWrongType", "kimi", hosts::kimi, kimiPath, R"({"usages":[0.12]})",
         kimiParsing + "字段 “usages” 应为对象"},
        {"KimiEnvelopeErrorEchoingTheKey", "kimi", hosts::kimi, kimiPath,
         R"({"code":40100,"message":"invalid api key: )" + credentials::kimiKey + R"(","data":null})",
         "kimi 请求失败：Kimi Code 用量接口返回错误（code=40100）: invalid api key: ***"},
        // A member of another type costs itself: without it, nothing is left to show. (MiniMax's
        // members of other types are read in TokenPlansLate2026EndToEndTests.)
        {"ZhipuPercentageAsText", "zhipu", hosts::zhipu, zhipuQuotaPath,
         R"({"code":200,"success":true,"data":{"limits":[{"type":"TOKENS_LIMIT","unit":3,"number":5,"percentage":"27%"}]}})",
         "智谱 Coding Plan 响应未包含可展示的额度窗口"},
    };
}

INSTANTIATE_TEST_SUITE_P(TokenPlanTodayEndToEnd, UnreadableAnswer, testing::ValuesIn(badAnswers()),
                         [](const testing::TestParamInfo<BadAnswer>& info) { return info.param.name; });

}  // namespace
}  // namespace tallywick::test
