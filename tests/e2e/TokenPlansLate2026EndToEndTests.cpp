// `tallywick status --json` against the answers Antigravity, Zhipu, MiniMax and MiMo sent from
// August to December 2026, in English and in Chinese: buckets that name their window only in
// their identifier, Zhipu's counts beside a percentage rounded down, MiniMax's window statuses,
// its chat entry named after a model and the 1004 of a key without a plan, MiMo's percentages
// as objects. Window identifiers are the same in both languages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/StandInMachine.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;

const std::string zhipuQuotaPath = "/api/monitor/usage/quota/limit";
const std::string minimaxPath = "/v1/token_plan/remains";
const std::string mimoPath = "/api/v1/tokenPlan/usage";

// Parameter of every TEST_P in this file: each test runs once per entry of languages. The call
// operator picks the expected text for that run, so one expectation covers both languages.
struct Language {
    // Written into the machine's LANGUAGE variable by runStatus before each run; "zh_CN" is a
    // LANGUAGE value, not a display name.
    const char* name;  // LANGUAGE
    // Chooses which argument operator() returns, and names the instantiation English or Chinese.
    bool english;
    // The text in this language.
    const char* operator()(const char* english, const char* chinese) const { return this->english ? english : chinese; }
};

// Two entries, so every TEST_P here runs twice: once expecting English text, once expecting
// Chinese.
const Language languages[] = {{"en", true}, {"zh_CN", false}};

// Keeps every listed product, even one without a planName, and each whole error object rather than
// its message alone. This lets MiniMax1004 check the error's code as well as its text.
struct Status {
    std::map<std::string, json> products;
    std::map<std::string, json> errors;
};

// The run ends with 0, or 1 when a product failed.
Status runStatus(StandInMachine& machine, const Language& language, const std::string& product, int exitStatus = 0) {
    // The variable stays in the machine after this run, so a later run on the same machine keeps
    // this language unless it is set again.
    machine.variables["LANGUAGE"] = language.name;
    // Restricting the run to the product under test keeps the exit status and the errors about
    // that product alone. MiniMax1004 expects 1 because its only product fails.
    auto result = machine.run({"status", "--json", "--product", product});
    // A wrong exit status is reported with standard error, but the output is still parsed, so the
    // figures are checked as well.
    EXPECT_EQ(result.exitStatus, std::optional<int>(exitStatus)) << result.standardError;
    Status status;
    // With allow_exceptions false, bad JSON yields a discarded value instead of throwing;
    // is_object() then rejects it and the test fails with both streams shown.
    const json document = json::parse(result.standardOutput, nullptr, false);
    if (!document.is_object()) {
        ADD_FAILURE() << "standard output is not a JSON object:\n" << result.standardOutput << result.standardError;
        return status;
    }
    // Keyed by id, so if an id were listed twice only its last entry would be kept.
    for (const auto& p : document["products"]) status.products[p["id"]] = p;
    for (const auto& e : document["errors"]) status.errors[e["product"]] = e;
    return status;
}

// What a window shows: its identifier, kind, title, limit, used, remaining, unit and reset
// ("-" without one).
using Shown = std::tuple<std::string, std::string, std::string, std::int64_t, std::int64_t, std::int64_t, std::string,
                         std::string>;

// Flattens each window into a Shown tuple in the product's own order, so one EXPECT_EQ checks
// order, identifiers and figures together. An error beside a snapshot is reported as a failure,
// but the windows are still returned.
std::vector<Shown> windowsOf(const Status& status, const std::string& id) {
    std::vector<Shown> shown;
    // A product with no entry fails the test and yields an empty list, so the caller's comparison
    // fails too instead of reading a missing key.
    if (!status.products.count(id)) {
        ADD_FAILURE() << id << " has no snapshot";
        return shown;
    }
    if (status.errors.count(id)) ADD_FAILURE() << id << ": " << status.errors.at(id).dump();
    for (const auto& w : status.products.at(id)["windows"]) {
        // resetDate is optional; its absence becomes "-" so the tuple's last member is always a
        // plain string.
        shown.emplace_back(w["id"], w["kind"], w["title"], w["limit"], w["used"], w["remaining"], w["unit"],
                           w.contains("resetDate") ? w["resetDate"].get<std::string>() : "-");
    }
    return shown;
}

// Returns the value of the first item with that title, looking only in groups with that title.
// nullopt means no such item in any such group, which lets a test assert that an item is absent.
std::optional<std::string> detailValue(const json& product, const std::string& group, const std::string& item) {
    for (const auto& g : product["detailGroups"]) {
        if (g["title"] != group) continue;
        for (const auto& i : g["items"]) {
            if (i["title"] == item) return i["value"].get<std::string>();
        }
    }
    return std::nullopt;
}

// Fixture for the language-parameterised tests; GetParam() gives the Language of the current run.
class TokenPlansLate2026 : public testing::TestWithParam<Language> {};

// --- Antigravity -------------------------------------------------------------------------

TEST_P(TokenPlansLate2026, AntigravityBucketsNamingTheirWindowOnlyInTheirIdentifier) {
    const Language& l = GetParam();
    StandInMachine machine;
    // These buckets carry only a bucketId; the expected ids and kinds show the window taken from
    // its -5h or -weekly ending. The first group is named by name and the second by displayName.
    // Worked: fraction 0.75 gives 25 used and 75 left; the nested remaining.remainingFraction 0.5
    // gives 50 and 50.
    machine.writeLanguageServerAnswer("RetrieveUserQuotaSummary", R"json({"quotaSummary":{"groups":[
        {"name":"Gemini Models","buckets":[
          {"bucketId":"gemini-5h","remainingFraction":0.75,"resetTime":"2100-01-01T05:00:00Z"},
          {"bucketId":"gemini-weekly","remaining":{"remainingFraction":0.5},"resetTime":"2100-01-05T00:00:00Z"}]},
        {"displayName":"Claude and GPT models","buckets":[
          {"bucketId":"3p-5h","resetTime":"2100-01-01T03:00:00Z"},
          {"bucketId":"3p-weekly","disabled":true}]}]}})json");
    // Supplies the plan name checked below; the summary answer above carries none.
    machine.writeLanguageServerAnswer("GetUserStatus", R"json({"userStatus":{"accountEmail":"dev@example.com",
        "planName":"Google AI Pro","paidTier":{"id":"g1-pro-tier","name":"Google AI Pro"}}})json");

    const Status status = runStatus(machine, l, "gemini-antigravity");

    // 3p-weekly is disabled and yields no window, so there are three windows, not four. 3p-5h has
    // a reset time but no fraction and shows 100 used, 0 left.
    EXPECT_EQ(windowsOf(status, "gemini-antigravity"),
              (std::vector<Shown>{{"gemini-antigravity:rolling5Hours:gemini-models", "rolling5Hours",
                                   l("Gemini Models · 5-hour limit", "Gemini Models · 5 小时额度"), 100, 25, 75,
                                   "percent", "2100-01-01T05:00:00Z"},
                                  {"gemini-antigravity:weekly:gemini-models", "weekly",
                                   l("Gemini Models · Weekly limit", "Gemini Models · 周额度"), 100, 50, 50, "percent",
                                   "2100-01-05T00:00:00Z"},
                                  {"gemini-antigravity:rolling5Hours:claude-and-gpt-models", "rolling5Hours",
                                   l("Claude and GPT models · 5-hour limit", "Claude and GPT models · 5 小时额度"), 100,
                                   100, 0, "percent", "2100-01-01T03:00:00Z"}}));
    EXPECT_EQ(status.products.at("gemini-antigravity")["planName"], "Google AI Pro");
}

TEST_P(TokenPlansLate2026, AntigravitysFreeTierShowsNoUnusedModelAsUsedUp) {
    const Language& l = GetParam();
    StandInMachine machine;
    // Without the quota summary, windows can come only from the per-model configs in
    // GetUserStatus.
    machine.removeLanguageServerAnswer("RetrieveUserQuotaSummary");
    // Gemini 3 Flash sends fraction 0.6, giving 40 used and 60 left. Gemini 3 Pro (High) sends
    // only a reset time and gets no window at all.
    machine.writeLanguageServerAnswer("GetUserStatus", R"json({"userStatus":{"accountEmail":"dev@example.com",
        "planName":"Free","userTier":{"id":"free-tier","name":"Antigravity Free"},
        "cascadeModelConfigData":{"clientModelConfigs":[
          {"label":"Gemini 3 Flash","quotaInfo":{"remainingFraction":0.6,"resetTime":"2100-01-01T02:00:00Z"}},
          {"label":"Gemini 3 Pro (High)","quotaInfo":{"resetTime":"2100-01-05T00:00:00Z"}}]}}})json");

    const Status status = runStatus(machine, l, "gemini-antigravity");

    // The free tier's one window is the week's, whenever it resets.
    EXPECT_EQ(windowsOf(status, "gemini-antigravity"),
              (std::vector<Shown>{{"gemini-antigravity:weekly:gemini-3-flash", "weekly", "Gemini 3 Flash", 100, 40, 60,
                                   "percent", "2100-01-01T02:00:00Z"}}));
    // On this tier, the model without a fraction is listed as Unknown in the details rather than
    // as used up.
    EXPECT_EQ(
        detailValue(status.products.at("gemini-antigravity"), l("Limits per model", "模型额度"), "Gemini 3 Pro (High)"),
        l("Unknown", "未知"));
}

// --- Zhipu -------------------------------------------------------------------------------

TEST_P(TokenPlansLate2026, ZhipusCountsWinOverThePercentageRoundedDown) {
    const Language& l = GetParam();
    StandInMachine machine;
    // 1438 of 12 000 is sent as 11 %; the week has only what is left.
    machine.respond(hosts::zhipu, "GET", zhipuQuotaPath, 200,
                    R"json({"code":200,"msg":"Operation successful","data":{"limits":[
        {"type":"CREDIT_LIMIT","unit":3,"number":5,"usage":12000,"currentValue":1438,"remaining":10562,"percentage":11,"nextResetTime":4102462800000},
        {"type":"CREDIT_LIMIT","unit":6,"number":1,"usage":60000,"remaining":23808,"percentage":60,"nextResetTime":4103049600000}]},
        "success":true})json");
    // An empty subscription list, so no plan level is available; it is registered so that request
    // of the run is answered.
    machine.respond(hosts::zhipu, "GET", "/api/biz/subscription/list", 200, R"({"code":200,"data":[]})");

    const Status status = runStatus(machine, l, "zhipu");

    EXPECT_EQ(
        windowsOf(status, "zhipu"),
        (std::vector<Shown>{{"zhipu:rolling5Hours", "rolling5Hours", l("5-hour Credits window", "5 小时 Credits 窗口"),
                             12000, 1438, 10562, "credits", "2100-01-01T05:00:00Z"},
                            {"zhipu:weekly", "weekly", l("Weekly Credits window", "每周 Credits 窗口"), 60000, 36192,
                             23808, "credits", "2100-01-08T00:00:00Z"}}));
    // Without a level, the allowances tell the plan.
    EXPECT_EQ(status.products.at("zhipu")["planName"], "GLM Coding Pro");
    // 10562 / 12000 = 0.88016…, checked to four decimals. The ratio follows the counts, not the 11
    // % sent, which would give 0.89.
    EXPECT_EQ(status.products.at("zhipu")["windows"][0]["remainingRatio"], 0.8802);
}

// --- MiniMax -----------------------------------------------------------------------------

TEST_P(TokenPlansLate2026, MiniMaxWindowStatusesAndTheChatEntryNamedAfterAModel) {
    const Language& l = GetParam();
    StandInMachine machine;
    // speech-02's interval status 2 shows as used up (100 used) despite its 35 % left.
    // MiniMax-M3's interval status 3 gives no 5-hour window, though its week does. video-01, with
    // status 3 everywhere, gives none. Weekly 80 left → 20 used; 60 → 40.
    machine.respond(hosts::minimax, "GET", minimaxPath, 200,
                    R"json({"base_resp":{"status_code":0,"status_msg":"success"},
        "current_subscribe_title":"Plus","boost_permille":2000,"model_remains":[
        {"model_name":"speech-02","current_interval_remaining_percent":35,"current_interval_status":2,
         "end_time":4102462800000,"current_weekly_remaining_percent":60,"current_weekly_status":1,"weekly_end_time":4102790400000},
        {"model_name":"MiniMax-M3","current_interval_remaining_percent":100,"current_interval_status":3,
         "end_time":4102462800000,"current_weekly_remaining_percent":80,"current_weekly_status":1,"weekly_end_time":4102790400000},
        {"model_name":"video-01","current_interval_remaining_percent":0,"current_interval_status":3,
         "current_weekly_remaining_percent":0,"current_weekly_status":3}]})json");

    // No exit status is passed, so 0 is expected: the statuses above lose windows, not the
    // product.
    const Status status = runStatus(machine, l, "minimax");

    // The chat entry leads; no cap on its 5-hour window is no window; status 2 is used up.
    EXPECT_EQ(
        windowsOf(status, "minimax"),
        (std::vector<Shown>{
            {"minimax:weekly:minimax-m3", "weekly", l("MiniMax-M3 weekly limit", "MiniMax-M3 周额度"), 100, 20, 80,
             "percent", "2100-01-05T00:00:00Z"},
            {"minimax:rolling5Hours", "rolling5Hours", "speech-02", 100, 100, 0, "percent", "2100-01-01T05:00:00Z"},
            {"minimax:weekly:speech-02", "weekly", l("speech-02 weekly limit", "speech-02 周额度"), 100, 40, 60,
             "percent", "2100-01-05T00:00:00Z"}}));
    const json& product = status.products.at("minimax");
    // Taken from current_subscribe_title.
    EXPECT_EQ(product["planName"], "Plus");
    EXPECT_EQ(detailValue(product, l("Models", "模型"), "MiniMax-M3"),
              l("No cap on the 5-hour window", "5 小时窗口无上限"));
    EXPECT_EQ(detailValue(product, l("Models", "模型"), "video-01"), l("Not in the plan", "不在套餐内"));
    // boost_permille 2000 is read as 2000 / 1000 = 2, shown as "2×" the usual quota.
    EXPECT_EQ(detailValue(product, l("Plan", "套餐"), l("Quota boost", "额度加成")),
              l("2× the usual quota", "平时额度的 2 倍"));
}

// Percents and statuses as decimal text are read; a percent that is no number costs only its
// window, never the answer.
TEST_P(TokenPlansLate2026, MiniMaxMembersOfOtherTypesCostOnlyThemselves) {
    const Language& l = GetParam();
    StandInMachine machine;
    // general: 64 left gives 36 used; its weekly "20%" is not a number and drops only that window.
    // speech-02: "50" and "1" as decimal text are read, and the object {"value":80} drops its
    // week. No end_time is sent, so both resets are "-".
    machine.respond(hosts::minimax, "GET", minimaxPath, 200, R"json({"model_remains":[
        {"model_name":"general","current_interval_remaining_percent":64,"current_weekly_remaining_percent":"20%"},
        {"model_name":"speech-02","current_interval_remaining_percent":"50","current_interval_status":"1",
         "current_weekly_remaining_percent":{"value":80}}]})json");

    const Status status = runStatus(machine, l, "minimax");

    // Two 5-hour windows here, so each id carries its model. In the previous test, the lone 5-hour
    // window's id has none.
    EXPECT_EQ(windowsOf(status, "minimax"),
              (std::vector<Shown>{
                  {"minimax:rolling5Hours:general", "rolling5Hours", "general", 100, 36, 64, "percent", "-"},
                  {"minimax:rolling5Hours:speech-02", "rolling5Hours", "speech-02", 100, 50, 50, "percent", "-"}}));
    // Even with no base_resp in the answer, the product counts as signed in with its key.
    EXPECT_EQ(status.products.at("minimax")["authState"], json({{"case", "authenticated"}, {"method", "apiKey"}}));
}

TEST_P(TokenPlansLate2026, MiniMax1004IsAKeyWithoutAnActivePlan) {
    const Language& l = GetParam();
    StandInMachine machine;
    machine.respond(hosts::minimax, "GET", minimaxPath, 200,
                    R"json({"base_resp":{"status_code":1004,"status_msg":"no active plan"}})json");

    // Exit status 1: the only product asked for fails.
    const Status status = runStatus(machine, l, "minimax", 1);

    ASSERT_EQ(status.errors.count("minimax"), 1u);
    const json& error = status.errors.at("minimax");
    // 1004 is reported as authRequired: the key is read, but it has no plan.
    EXPECT_EQ(error["code"], "authRequired");
    EXPECT_EQ(error["message"],
              l("MiniMax: no active Token Plan for this key. Check the subscription in the MiniMax console "
                "(platform.minimaxi.com); a key of the international site (minimax.io) is not read here.",
                "MiniMax：此 Key 没有生效中的 Token Plan。请在 MiniMax 控制台（platform.minimaxi.com）查看订阅；"
                "国际站（minimax.io）的 Key 在这里无法读取。"));
    // The message is checked not to carry the machine's key for this product.
    EXPECT_EQ(error["message"].get<std::string>().find(credentials::minimaxKey), std::string::npos);
}

// --- MiMo --------------------------------------------------------------------------------

TEST_P(TokenPlansLate2026, MiMosPercentagesAsObjectsWithTheCountsWinning) {
    const Language& l = GetParam();
    StandInMachine machine;
    // The percent arrives as an object holding source text and parsedValue. Plan: 1200 used of
    // 5000 leaves 3800, the counts winning over 0.10. Compensation sends no used, so 0.25 × 1000 =
    // 250 used, 750 left. expired_token, with limit 0, gives no window.
    machine.respond(hosts::mimo, "GET", mimoPath, 200, R"json({"code":0,"message":"","data":{
        "monthUsage":{"percent":0.24},"usage":{"percent":{"source":"0.24","parsedValue":0.24},"items":[
        {"name":"plan_total_token","used":1200,"limit":5000,"percent":{"source":"0.10","parsedValue":0.1}},
        {"name":"compensation_total_token","limit":1000,"percent":{"source":"0.25","parsedValue":0.25}},
        {"name":"expired_token","used":0,"limit":0,"percent":{"source":"0","parsedValue":0}}]}}})json");

    // monthUsage and the overall usage percent add no window of their own: only the two items
    // below are expected.
    const Status status = runStatus(machine, l, "xiaomi-mimo");

    EXPECT_EQ(windowsOf(status, "xiaomi-mimo"),
              (std::vector<Shown>{{"xiaomi-mimo:monthly:plan", "monthly", l("Plan credits", "套餐 Credits"), 5000, 1200,
                                   3800, "credits", "-"},
                                  {"xiaomi-mimo:monthly:compensation", "monthly",
                                   l("Compensation credits", "补偿 Credits"), 1000, 250, 750, "credits", "-"}}));
}

// Test names end in /English or /Chinese instead of a parameter index.
INSTANTIATE_TEST_SUITE_P(Languages, TokenPlansLate2026, testing::ValuesIn(languages),
                         [](const auto& info) { return info.param.english ? "English" : "Chinese"; });

}  // namespace
}  // namespace tallywick::test
