// `tallywick status --json` against the answers of Cursor's plans since usage-based pricing:
// an Ultra account drawing bonus usage (its two pools the windows, not Cursor's blended 40 %),
// Pro without bonus, a free plan whose only figures are percentages, token-based enterprise
// contracts with and without a cap, answers without `remaining` or `used`, and an old request
// plan beside them. Each run goes through the program's own wiring to the stand-ins of both
// Cursor hosts.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/StandInMachine.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;

// Answered with each case's currentPeriod body.
const std::string currentPeriodPath = "/aiserver.v1.DashboardService/GetCurrentPeriodUsage";
const std::string planInfoPath = "/aiserver.v1.DashboardService/GetPlanInfo";
// Every expected window carries this as its resetDate; the program's resetsAt holds the same time
// and is removed before comparing.
const std::string cycleEnd = "2026-09-21T11:34:14Z";  // 1789990454000 ms
// The note must be among the notes exactly when a case sets saysBonus.
const std::string bonusNote = "本期含赠送用量：超出包含额度的部分由 Cursor 赠送，不算用完。";

// One expected window, filled in by each case in the order of its fields: title, limit, used,
// remaining, unit, state, then kind.
struct Window {
    std::string title;
    // An empty value means the field must be absent from the program's window, not zero.
    std::optional<std::int64_t> limit, used, remaining;
    std::string unit;
    std::string state;
    // The default kind; the on-demand budget is "custom" and the old request window is "monthly".
    std::string kind = "billingCycle";
};

// One plan case: the body of each of the three answers, the Stripe membership, and what the
// program must show: plan name, windows in order, the 用量 items in order, and whether the bonus
// note appears.
struct PlanAnswers {
    std::string name;
    std::string currentPeriod;
    std::string usageSummary;
    // The /api/usage body; in noLegacyPlan a null maxRequestUsage gives no request window.
    std::string legacyUsage;
    std::optional<std::string> stripeMembership;  // Stripe's membership type; "pro" when absent
    std::string planName;
    std::vector<Window> windows;
    std::vector<std::pair<std::string, std::string>> usage;  // the "用量" detail group
    bool saysBonus = false;
};

void PrintTo(const PlanAnswers& c, std::ostream* out) { *out << c.name; }

// Builds the expected window. resetDate is always cycleEnd, and an unset optional leaves its key
// out, so a field the program adds or drops fails the comparison.
json windowJson(const Window& w) {
    json window{{"kind", w.kind}, {"title", w.title}, {"unit", w.unit}, {"state", w.state}, {"resetDate", cycleEnd}};
    if (w.limit) window["limit"] = *w.limit;
    if (w.used) window["used"] = *w.used;
    if (w.remaining) window["remaining"] = *w.remaining;
    return window;
}

class CursorPlan : public testing::TestWithParam<PlanAnswers> {};

TEST_P(CursorPlan, ShowsThePlansOwnFiguresWithTheAmountsInTheDetails) {
    const PlanAnswers& c = GetParam();
    StandInMachine machine;
    machine.variables["LC_ALL"] = "en_US.UTF-8";  // dollar amounts as a US user reads them
    machine.respond(hosts::cursorApi, "POST", currentPeriodPath, 200, c.currentPeriod);
    // No prepaid balance, so the amounts shown are the plan's alone.
    machine.respond(
        hosts::cursorWeb, "GET", "/api/auth/stripe", 200,
        json{{"membershipType", c.stripeMembership.value_or("pro")}, {"subscriptionStatus", "active"}}.dump());
    // Plan information names no plan here, so the plan name shows what the answers say.
    machine.respond(hosts::cursorApi, "POST", planInfoPath, 200, R"({"planInfo":{}})");
    // The usage summary comes from the web host, unlike the current-period answer.
    machine.respond(hosts::cursorWeb, "GET", "/api/usage-summary", 200, c.usageSummary);
    machine.respond(hosts::cursorWeb, "GET", "/api/usage", 200, c.legacyUsage);

    auto result = machine.run({"status", "--json", "--product", "cursor"});
    ASSERT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    const json document = json::parse(result.standardOutput, nullptr, false);
    ASSERT_TRUE(document.is_object()) << result.standardOutput << result.standardError;
    // No case may report an error, not even those without percentages or a limit.
    EXPECT_EQ(document["errors"], json::array());
    ASSERT_EQ(document["products"].size(), 1u) << document.dump(2);
    const json& cursor = document["products"][0];
    EXPECT_EQ(cursor["id"], "cursor");
    EXPECT_EQ(cursor["planName"], c.planName);
    EXPECT_EQ(cursor["authState"], json({{"case", "authenticated"}, {"method", "systemSession"}}));

    // A copy of the program's windows, stripped of the fields the expected JSON has no value for:
    // pace, id, remainingRatio and resetsAt.
    json windows = cursor["windows"];
    for (auto& window : windows) {
        window.erase("pace");
        // rfind from position 0 checks only the prefix: every window id must start with "cursor:"
        // before it is dropped.
        EXPECT_EQ(window["id"].get<std::string>().rfind("cursor:", 0), 0u) << window.dump();
        window.erase("id");
        window.erase("remainingRatio");
        window.erase("resetsAt");  // the same time as resetDate
    }
    json expected = json::array();
    for (const auto& w : c.windows) expected.push_back(windowJson(w));
    EXPECT_EQ(windows, expected);

    json usage;
    for (const auto& group : cursor["detailGroups"]) {
        if (group["title"] == "用量") usage = group["items"];
    }
    json expectedUsage = json::array();
    for (const auto& [title, value] : c.usage) expectedUsage.push_back({{"title", title}, {"value", value}});
    EXPECT_EQ(usage, expectedUsage);

    const auto& notes = cursor["notes"];
    // Compares the note's presence with saysBonus, so the note may neither be missing on a bonus
    // plan nor shown without one.
    EXPECT_EQ(std::find(notes.begin(), notes.end(), json(bonusNote)) != notes.end(), c.saysBonus) << notes.dump();

    // Neither token may appear in either stream.
    const std::string output = result.standardOutput + result.standardError;
    for (const auto& secret : {credentials::cursorAccessToken(), credentials::cursorRefreshToken}) {
        EXPECT_EQ(output.find(secret), std::string::npos);
    }
}

// A null maxRequestUsage marks no request plan, so the cases using this expect no monthly window.
const std::string noLegacyPlan =
    R"({"gpt-4":{"numRequests":0,"numRequestsTotal":0,"maxRequestUsage":null},"startOfMonth":"2026-08-21T11:34:14.000Z"})";
// The cycle written the way the usage summary gives it, as ISO strings.
const std::string isoCycle =
    R"("billingCycleStart":"2026-08-21T11:34:14.000Z","billingCycleEnd":"2026-09-21T11:34:14.000Z")";
// The current-period answer's cycle as millisecond strings; its end is cycleEnd.
const std::string msCycle = R"("billingCycleStart":"1787312054000","billingCycleEnd":"1789990454000")";

std::vector<PlanAnswers> planAnswers() {
    // Pro's on-demand 1200 of 5000 leaves 3800 in a custom window, shown as $12.00 / $50.00. The
    // free plan's limit of 0 gives no included-usage item; API at 91 percent leaves 9,
    // constrained. The capped contract's 412500 of 500000 leaves 87500, low; without a cap, limit
    // and remaining are absent and the state is unknown. The old plan counts numRequestsTotal 130,
    // not numRequests 120, so 500 leaves 370, and limit 2000 with remaining 500 reads $15.00 /
    // $20.00.
    return {
        {"UltraDrawingBonusAtFortyPercent",
         "{" + msCycle +
             R"(,"planUsage":{"totalSpend":138473,"includedSpend":40000,"bonusSpend":98473,"limit":40000,"remainingBonus":false,"autoPercentUsed":31.9,"apiPercentUsed":85.6,"totalPercentUsed":39.6},"spendLimitUsage":{"limitType":"user"},"enabled":true})",
         "{" + isoCycle +
             R"(,"membershipType":"ultra","limitType":"user","isUnlimited":false,"individualUsage":{"plan":{"enabled":true,"used":40000,"limit":40000,"remaining":0,"breakdown":{"included":40000,"bonus":98473,"total":138473},"autoPercentUsed":31.9,"apiPercentUsed":85.6,"totalPercentUsed":39.6},"onDemand":{"enabled":false,"used":0,"limit":null,"remaining":null}},"teamUsage":{}})",
         noLegacyPlan,
         "ultra",
         "Ultra",
         {{"Cursor 模型", 100, 32, 68, "percent", "available"}, {"其他模型", 100, 86, 14, "percent", "low"}},
         {{"包含额度", "$400.00 / $400.00"}, {"赠送用量", "$984.73"}, {"本期花费", "$1,384.73"}},
         true},
        {"ProWithoutBonusOrRemaining",
         "{" + msCycle +
             R"(,"planUsage":{"totalSpend":1500,"includedSpend":1500,"bonusSpend":0,"limit":2000,"autoPercentUsed":40.2,"apiPercentUsed":34.8,"totalPercentUsed":75},"spendLimitUsage":{"individualLimit":5000,"individualUsed":1200,"limitType":"user"}})",
         "{" + isoCycle +
             R"(,"membershipType":"pro","individualUsage":{"onDemand":{"enabled":true,"used":1200,"limit":5000}}})",
         noLegacyPlan,
         std::nullopt,
         "Pro",
         {{"Cursor 模型", 100, 40, 60, "percent", "available"},
          {"其他模型", 100, 35, 65, "percent", "available"},
          {"按需预算", 5000, 1200, 3800, "credits", "available", "custom"}},
         {{"包含额度", "$15.00 / $20.00"}, {"本期花费", "$15.00"}, {"按需用量", "$12.00 / $50.00"}}},
        {"BonusWithoutPercentagesRemainingOrUsed",
         "{" + msCycle +
             R"(,"planUsage":{"totalSpend":138473,"includedSpend":40000,"bonusSpend":98473,"limit":40000}})",
         "{" + isoCycle + R"(,"membershipType":"ultra"})",
         noLegacyPlan,
         "ultra",
         "Ultra",
         {{"包含额度", 40000, std::nullopt, std::nullopt, "credits", "unknown"}},
         {{"包含额度", "$400.00 / $400.00"}, {"赠送用量", "$984.73"}, {"本期花费", "$1,384.73"}},
         true},
        {"FreePlanWithALimitOfZero",
         "{" + msCycle +
             R"(,"planUsage":{"totalSpend":0,"includedSpend":0,"limit":0,"autoPercentUsed":12.4,"apiPercentUsed":91,"totalPercentUsed":6}})",
         "{" + isoCycle + R"(,"membershipType":"free","individualUsage":{"plan":{"enabled":true,"limit":0}}})",
         noLegacyPlan,
         "free",
         "Free",
         {{"Cursor 模型", 100, 12, 88, "percent", "available"}, {"其他模型", 100, 91, 9, "percent", "constrained"}},
         {{"本期花费", "$0.00"}}},
        {"EnterpriseContractWithACap",
         "{" + msCycle + "}",
         "{" + isoCycle +
             R"(,"membershipType":"enterprise","limitType":"user","isUnlimited":false,"individualUsage":{"overall":{"enabled":true,"used":412500,"limit":500000}},"teamUsage":{}})",
         noLegacyPlan,
         "enterprise",
         "Enterprise",
         {{"个人用量", 500000, 412500, 87500, "credits", "low"}},
         {{"本期花费", "$4,125.00"}, {"用量上限", "$5,000.00"}}},
        {"EnterpriseContractWithoutACap",
         "{" + msCycle + "}",
         "{" + isoCycle +
             R"(,"membershipType":"enterprise","individualUsage":{"overall":{"enabled":true,"used":412500,"limit":null}},"teamUsage":{}})",
         noLegacyPlan,
         "enterprise",
         "Enterprise",
         {{"个人用量", std::nullopt, 412500, std::nullopt, "credits", "unknown"}},
         {{"本期花费", "$4,125.00"}, {"用量上限", "无上限"}}},
        {"OldRequestPlan",
         "{" + msCycle + R"(,"planUsage":{"limit":2000,"remaining":500,"totalPercentUsed":75}})",
         "{" + isoCycle + R"(,"membershipType":"pro"})",
         R"({"gpt-4":{"numRequests":120,"numRequestsTotal":130,"maxRequestUsage":500},"startOfMonth":"2026-08-21T11:34:14.000Z"})",
         std::nullopt,
         "Pro",
         {{"快速请求", 500, 130, 370, "requests", "available", "monthly"}},
         {{"包含额度", "$15.00 / $20.00"}}},
    };
}

// Test names come from each case's name.
INSTANTIATE_TEST_SUITE_P(CursorPlansEndToEnd, CursorPlan, testing::ValuesIn(planAnswers()),
                         [](const testing::TestParamInfo<PlanAnswers>& info) { return info.param.name; });

}  // namespace
}  // namespace tallywick::test
