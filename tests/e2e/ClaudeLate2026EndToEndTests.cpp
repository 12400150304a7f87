// `tallywick status --json` against the OAuth usage answers Claude Code's endpoint sends since
// late 2026, in English and in Chinese: the limit marked active decides the headline, the
// "limits" list and the older members give one window each, an idle window is an unused one,
// and usage credits read as money in the answer's currency.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/StandInMachine.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The texts a viewer of each language reads.
struct Language {
    std::string name;  // LANGUAGE
    std::string fiveHour, weekly, weeklyFable, monthly;
    std::string status, on, usageCredits;
    std::string noCapSpent, cappedSpent;
};

// The machine's locale is C.UTF-8, whose money format puts a no-break space after the sign.
const Language languages[] = {
    {"en", "5-hour limit", "Weekly limit", "Weekly Fable", "Monthly extra usage", "Status", "On", "Usage credits",
     "€\u00a00.35 spent · no monthly cap", "€\u00a012.50 spent · €\u00a050.00 monthly cap"},
    {"zh_CN", "5 小时额度", "周额度", "本周 Fable", "月度额外额度", "状态", "已启用", "用量额度",
     "已花费 €\u00a00.35 · 无每月上限", "已花费 €\u00a012.50 · 每月上限 €\u00a050.00"},
};

// A machine whose Claude Code has no statusLine reading yet and answers through the OAuth
// endpoint with this body.
json claudeStatus(const Language& language, const std::string& answer) {
    StandInMachine machine;
    machine.variables["LANGUAGE"] = language.name;
    fs::remove(machine.statusLineSnapshot());
    machine.variables["CLAUDE_CODE_OAUTH_TOKEN"] = credentials::claudeOAuthToken;
    machine.respond(hosts::anthropic, "GET", "/api/oauth/usage", 200, answer);
    auto result = machine.run({"status", "--json", "--product", "claude-code"});
    EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    const json document = json::parse(result.standardOutput, nullptr, false);
    if (!document.is_object()) {
        ADD_FAILURE() << "standard output is not a JSON object:\n" << result.standardOutput << result.standardError;
        return json::object();
    }
    EXPECT_EQ(document["errors"], json::array()) << document["errors"].dump();
    for (const auto& product : document["products"]) {
        if (product["id"] == "claude-code") return product;
    }
    ADD_FAILURE() << "no Claude Code reading:\n" << document.dump(2);
    return json::object();
}

// What a window shows: id, title, used, remaining, unit and reset ("-" when there is none).
using Shown = std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::string, std::string>;

std::vector<Shown> windowsOf(const json& product) {
    std::vector<Shown> shown;
    for (const auto& w : product.value("windows", json::array())) {
        shown.emplace_back(w["id"], w["title"], w["used"], w["remaining"], w["unit"],
                           w.contains("resetDate") ? w["resetDate"].get<std::string>() : "-");
    }
    return shown;
}

std::optional<std::string> detailValue(const json& product, const std::string& group, const std::string& item) {
    for (const auto& g : product.value("detailGroups", json::array())) {
        if (g["title"] != group) continue;
        for (const auto& i : g["items"]) {
            if (i["title"] == item) return i["value"].get<std::string>();
        }
    }
    return std::nullopt;
}

// A model's weekly limit used up while the weekly limit of all models shows 61 %; the 5-hour
// window idle; a code-named member the program does not know; 35 euro cents of usage credits
// spent without a monthly cap, given both as extra_usage and as spend.
TEST(ClaudeLate2026, TheActiveScopedLimitIsTheHeadlineAndCreditsAreEuros) {
    for (const auto& language : languages) {
        SCOPED_TRACE(language.name);
        const json claude = claudeStatus(language, e2eFixture("claude-code/oauth-usage-late-2026.json"));
        EXPECT_EQ(windowsOf(claude),
                  (std::vector<Shown>{
                      {"claude-code:rolling5Hours", language.fiveHour, 0, 100, "percent", "-"},
                      {"claude-code:weekly", language.weekly, 61, 39, "percent", "2100-01-08T00:00:00Z"},
                      {"claude-code:weekly:fable", language.weeklyFable, 100, 0, "percent", "2100-01-05T00:00:00Z"}}));
        EXPECT_EQ(claude["mostConstrainedWindowId"], "claude-code:weekly:fable");
        EXPECT_EQ(claude["summaryRemainingRatio"], 0.0);
        EXPECT_EQ(claude["windows"][0]["state"], "available");  // idle, not missing or failed
        EXPECT_EQ(detailValue(claude, "Extra usage", language.status), language.on);
        EXPECT_EQ(detailValue(claude, "Extra usage", language.usageCredits), language.noCapSpent);
        for (const auto& w : claude["windows"]) EXPECT_EQ(w["unit"], "percent");  // no amount counted in credits
    }
}

// The limits list repeats the older members: one window each. The limit marked active decides
// the headline even where another, unmarked window is tighter. A monthly cap in euros makes the
// usage credits a window of their own.
TEST(ClaudeLate2026, TheLimitsListIsNotDoubledAndTheActiveLimitWinsOverATighterOne) {
    const std::string answer = R"json({
        "five_hour":{"utilization":97.0,"resets_at":"2100-01-01T05:00:00.512301+00:00"},
        "seven_day":{"utilization":50.0,"resets_at":"2100-01-08T00:00:00.000000+00:00"},
        "seven_day_sonnet":null,"seven_day_opus":null,"seven_day_oauth_apps":null,
        "extra_usage":{"is_enabled":true,"monthly_limit":5000.0,"used_credits":1250.0,"utilization":25.0,
                       "currency":"EUR","decimal_places":2},
        "limits":[
          {"kind":"session","group":"session","percent":97,"severity":"warning",
           "resets_at":"2100-01-01T05:00:00.512301+00:00","scope":null,"is_active":false},
          {"kind":"weekly_all","group":"weekly","percent":50,"severity":"normal",
           "resets_at":"2100-01-08T00:00:00+00:00","scope":null,"is_active":false},
          {"kind":"weekly_scoped","group":"weekly","percent":80,"severity":"warning",
           "resets_at":"2100-01-05T00:00:00+00:00",
           "scope":{"model":{"id":null,"display_name":"Fable"},"surface":null},"is_active":true}]})json";
    for (const auto& language : languages) {
        SCOPED_TRACE(language.name);
        const json claude = claudeStatus(language, answer);
        EXPECT_EQ(windowsOf(claude),
                  (std::vector<Shown>{
                      {"claude-code:rolling5Hours", language.fiveHour, 97, 3, "percent", "2100-01-01T05:00:00Z"},
                      {"claude-code:weekly", language.weekly, 50, 50, "percent", "2100-01-08T00:00:00Z"},
                      {"claude-code:weekly:fable", language.weeklyFable, 80, 20, "percent", "2100-01-05T00:00:00Z"},
                      {"claude-code:monthly", language.monthly, 25, 75, "percent", "-"}}));
        EXPECT_EQ(claude["mostConstrainedWindowId"], "claude-code:weekly:fable");
        EXPECT_EQ(claude["summaryRemainingRatio"], 0.2);
        EXPECT_EQ(detailValue(claude, "Extra usage", language.usageCredits), language.cappedSpent);
    }
}

}  // namespace
}  // namespace tallywick::test
