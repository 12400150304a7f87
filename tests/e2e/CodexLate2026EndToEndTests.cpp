// `tallywick status --json` against what Codex wrote and answered from August to December 2026,
// read in English and in Chinese: a rollout window whose length is null, a rollout whose last line
// is an empty snapshot of the plan's bucket, a usage-based workspace's spend limit that stopped the
// user, and a plan without windows of its own whose only bucket is a preview model's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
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

// Creates any missing parent folders and truncates earlier content, so a test can overwrite a
// rollout or login file in place.
void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// Builds one rollout line: a token_count event at the given time of day, with the raw rate_limits
// text spliced in unquoted. Callers therefore pass JSON text, and null is allowed. The trailing
// newline lets several lines be concatenated into one file.
std::string rolloutLine(const std::string& time, const std::string& rateLimits) {
    return R"({"timestamp":"2026-12-13T)" + time +
           R"(Z","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":)" + rateLimits + "}}\n";
}

// Codex's product as `status --json` shows it in that language; fails the test when it is missing.
json codexIn(StandInMachine& machine, const std::string& language) {
    // The language is stored on the machine, so later runs on it keep this value until another
    // call changes it.
    machine.variables["LANGUAGE"] = language;
    const auto result = machine.run({"status", "--json", "--product", "codex"});
    EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    // Parsing without exceptions yields a discarded value on bad output. The is_object check
    // catches that and reports the raw output and error text instead of throwing out of the test.
    const json document = json::parse(result.standardOutput, nullptr, false);
    if (!document.is_object()) {
        ADD_FAILURE() << "standard output is not a JSON object:\n" << result.standardOutput << result.standardError;
        return json::object();
    }
    // Every error entry fails the test, because each case here expects Codex to be read without
    // error.
    for (const auto& error : document["errors"]) ADD_FAILURE() << error.dump();
    // Returns the first product whose id is codex. On a failure an empty object is returned, so
    // the caller's comparisons fail too.
    for (const auto& product : document["products"]) {
        if (product["id"] == "codex") return product;
    }
    ADD_FAILURE() << "no Codex reading:\n" << result.standardOutput;
    return json::object();
}

// What a window shows: "<id> | <title> | <used>/<limit> <unit>".
std::vector<std::string> windowsOf(const json& product) {
    // Each window becomes one line so that a wrong title, figure or unit shows as a single
    // readable difference. get<int64_t> would truncate a fraction, so expecting 62 and 13 for
    // rollout figures of 61.5 and 12.5 shows the program already rounds them.
    std::vector<std::string> windows;
    for (const auto& w : product.value("windows", json::array())) {
        windows.push_back(w["id"].get<std::string>() + " | " + w["title"].get<std::string>() + " | " +
                          std::to_string(w["used"].get<std::int64_t>()) + "/" +
                          std::to_string(w["limit"].get<std::int64_t>()) + " " + w["unit"].get<std::string>());
    }
    return windows;
}

std::vector<std::string> notesOf(const json& product) {
    std::vector<std::string> notes;
    // Notes come back as plain strings, in the order the product lists them.
    for (const auto& note : product.value("notes", json::array())) notes.push_back(note);
    return notes;
}

// Searches every detail group and returns the first item with that title; the group's own title is
// not checked.
std::optional<std::string> detailValue(const json& product, const std::string& item) {
    for (const auto& group : product.value("detailGroups", json::array())) {
        for (const auto& i : group["items"]) {
            if (i["title"] == item) return i["value"].get<std::string>();
        }
    }
    return std::nullopt;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The machine with Codex's ChatGPT login and a `codex exec` rollout (rate limits null), so that
// Codex is asked live; the stand-in answers `answer`.
void answerLive(StandInMachine& machine, const std::string& answer) {
    writeFile(machine.codexRollout(), e2eFixture("codex/rollout-exec.jsonl"));
    writeFile(machine.codexAuthFile(), e2eFixture("codex/auth-chatgpt.json"));
    ::chmod(machine.codexAuthFile().c_str(), 0600);
    // Every later run on this machine gets this answer. The last test registers a new one on the
    // same path and expects the new plan name.
    machine.respond(hosts::chatGPT, "GET", liveUsagePath, 200, answer);
}

TEST(CodexLate2026EndToEnd, ARolloutWindowWithoutALengthIsNeitherFiveHoursNorWeekly) {
    StandInMachine machine;
    // The primary window has a null window_minutes, so it is neither five hours nor weekly. It is
    // expected as codex:custom:primary, of kind custom, with no lengthMinutes. The secondary's
    // 10080 minutes, seven days, make it the weekly window.
    writeFile(machine.codexRollout(),
              rolloutLine("17:50:00.000",
                          R"({"limit_id":"codex","limit_name":null,)"
                          R"("primary":{"used_percent":8.0,"window_minutes":null,"resets_at":4102444800},)"
                          R"("secondary":{"used_percent":61.5,"window_minutes":10080,"resets_at":4103049600},)"
                          R"("credits":null,"plan_type":"plus","rate_limit_reached_type":null})"));

    // Each tuple holds a language and its expected titles. The same machine is read once for each
    // language.
    for (const auto& [language, unknown, weekly] : {std::tuple{"en", "Limit of unknown length", "Weekly limit"},
                                                    std::tuple{"zh_CN", "时长未知的额度", "周额度"}}) {
        SCOPED_TRACE(language);
        const json codex = codexIn(machine, language);
        EXPECT_EQ(windowsOf(codex),
                  (std::vector<std::string>{"codex:custom:primary | " + std::string(unknown) + " | 8/100 percent",
                                            "codex:weekly | " + std::string(weekly) + " | 62/100 percent"}));
        ASSERT_FALSE(codex["windows"].empty());
        EXPECT_EQ(codex["windows"][0]["kind"], "custom");
        EXPECT_EQ(codex["windows"][0]["resetDate"], "2100-01-01T00:00:00Z");
        EXPECT_FALSE(codex["windows"][0].contains("lengthMinutes"));
    }
    // A rollout with figures is enough, so neither run asks the live endpoint.
    EXPECT_EQ(machine.vendor(hosts::chatGPT).requestCount(), 0u);
}

TEST(CodexLate2026EndToEnd, AnEmptyPlanSnapshotOnTheLastLineHidesNothing) {
    StandInMachine machine;
    // Two lines: the first has real windows, and the last, eight minutes later, has both primary
    // and secondary null. The figures must come from the earlier line, and lastUpdated names that
    // line's time.
    writeFile(
        machine.codexRollout(),
        rolloutLine(
            "17:50:00.000",
            R"({"limit_id":"codex","limit_name":null,)"
            R"("primary":{"used_percent":12.5,"window_minutes":300,"resets_at":4102444800},)"
            R"("secondary":{"used_percent":41.0,"window_minutes":10080,"resets_at":4103049600},"plan_type":"plus"})") +
            rolloutLine("17:58:02.000", R"({"limit_id":"codex","limit_name":null,"primary":null,"secondary":null,)"
                                        R"("credits":null,"plan_type":"plus"})"));

    for (const auto& [language, fiveHours, weekly] :
         {std::tuple{"en", "5-hour limit", "Weekly limit"}, std::tuple{"zh_CN", "5 小时额度", "周额度"}}) {
        SCOPED_TRACE(language);
        const json codex = codexIn(machine, language);
        EXPECT_EQ(windowsOf(codex),
                  (std::vector<std::string>{"codex:rolling5Hours | " + std::string(fiveHours) + " | 13/100 percent",
                                            "codex:weekly | " + std::string(weekly) + " | 41/100 percent"}));
        EXPECT_EQ(codex["source"], "localCLI");
        EXPECT_EQ(codex["lastUpdated"], "2026-12-13T17:50:00Z");  // the line that said something
    }
    EXPECT_EQ(machine.vendor(hosts::chatGPT).requestCount(), 0u);
}

TEST(CodexLate2026EndToEnd, ASpendLimitIsAWindowAndTheLimitThatStoppedTheUserIsNamed) {
    StandInMachine machine;
    // No rate_limit, credits used up, and spending stopped by the workspace's shared limit. The
    // individual limit, 5000 of 25000 used, is expected as the only window, while
    // reached_limit_type names the workspace's limit in the note and detail. The answer carries an
    // email so the test can check that it never reaches the product's JSON.
    answerLive(machine, R"json({"plan_type":"self_serve_business_usage_based","rate_limit":null,
        "credits":{"has_credits":true,"unlimited":false,"balance":"0","overage_limit_reached":true},
        "spend_control":{"reached":true,"reached_limit_type":"workspace_shared",
          "individual_limit":{"limit":"25000","used":"5000","remaining":"20000","used_percent":20,"remaining_percent":80,"reset_after_seconds":86400,"reset_at":4102444800},
          "group_default_limit":null,"workspace_default_limit":null,"role_budget_limit":null,"group_shared_limit":null,
          "workspace_shared_limit":{"limit":"100000","used":"100000"}},
        "user_id":"user-e2e","account_id":"e2e0c0de-acc0-4000-8000-000000000001","email":"dev@example.com"})json");

    // The expected texts in one language: the spend window's title, the note that leads the list,
    // the detail item's value and title, and the note that the plan has no windows of its own.
    struct Language {
        const char* code;
        const char* window;
        const char* blockNote;
        const char* blockedBy;
        const char* blockedByTitle;
        const char* noPlanWindows;
    };
    for (const Language& l :
         {Language{"en", "Spend limit", "Codex is blocked by a spend limit: The workspace's shared spend limit.",
                   "The workspace's shared spend limit", "Blocked by",
                   "ChatGPT sets no 5-hour or weekly limit for this plan."},
          Language{"zh_CN", "支出上限", "Codex 已被支出上限拦下：工作区的共享支出上限。", "工作区的共享支出上限",
                   "拦截来源", "ChatGPT 未为此套餐设置 5 小时或每周额度。"}}) {
        SCOPED_TRACE(l.code);
        const json codex = codexIn(machine, l.code);
        // The plan name joins a fixed prefix with the raw plan_type, which stays untranslated in
        // both languages.
        EXPECT_EQ(codex["planName"], "ChatGPT Codex · self_serve_business_usage_based");
        EXPECT_EQ(codex["source"], "officialAPI");
        EXPECT_EQ(windowsOf(codex), (std::vector<std::string>{"codex:custom:spend-limit | " + std::string(l.window) +
                                                              " | 5000/25000 credits"}));
        ASSERT_FALSE(codex["windows"].empty());
        EXPECT_EQ(codex["windows"][0]["resetDate"], "2100-01-01T00:00:00Z");
        const auto notes = notesOf(codex);
        ASSERT_FALSE(notes.empty());
        // The blocking note must come first; the note about missing plan windows may be anywhere
        // in the list.
        EXPECT_EQ(notes.front(), l.blockNote);
        EXPECT_TRUE(contains(notes, l.noPlanWindows)) << json(notes).dump();
        EXPECT_EQ(detailValue(codex, l.blockedByTitle), l.blockedBy);
        EXPECT_EQ(codex.dump().find("example.com"), std::string::npos);
    }
}

TEST(CodexLate2026EndToEnd, APlanWithoutWindowsShowsItsPreviewModelUnderTheModelsName) {
    StandInMachine machine;
    // Only an additional rate limit is present. Its primary window of 18000 seconds, five hours,
    // and its secondary of 604800 seconds, one week, are expected as that model's windows. Their
    // ids end in the model's lowercase name, and their titles put limit_name before the translated
    // window name.
    answerLive(machine, R"json({"plan_type":"business","rate_limit":null,
        "credits":{"has_credits":false,"unlimited":false,"balance":null},
        "additional_rate_limits":[{"limit_name":"GPT-5.3-Codex-Bengalfox","metered_feature":"codex_bengalfox",
          "rate_limit":{"allowed":true,"limit_reached":false,
            "primary_window":{"used_percent":40,"limit_window_seconds":18000,"reset_after_seconds":7200,"reset_at":4102444800},
            "secondary_window":{"used_percent":10,"limit_window_seconds":604800,"reset_at":4103049600}}}],
        "model_usage":{"gpt-5.3-codex-bengalfox":{"available":true}}})json");

    for (const auto& [language, fiveHours, weekly, note] :
         {std::tuple{"en", "5-hour limit", "Weekly limit", "ChatGPT sets no 5-hour or weekly limit for this plan."},
          std::tuple{"zh_CN", "5 小时额度", "周额度", "ChatGPT 未为此套餐设置 5 小时或每周额度。"}}) {
        SCOPED_TRACE(language);
        const json codex = codexIn(machine, language);
        EXPECT_EQ(codex["planName"], "ChatGPT Codex · business");
        EXPECT_EQ(windowsOf(codex),
                  (std::vector<std::string>{"codex:rolling5Hours:gpt-5.3-codex-bengalfox | GPT-5.3-Codex-Bengalfox · " +
                                                std::string(fiveHours) + " | 40/100 percent",
                                            "codex:weekly:gpt-5.3-codex-bengalfox | GPT-5.3-Codex-Bengalfox · " +
                                                std::string(weekly) + " | 10/100 percent"}));
        EXPECT_TRUE(contains(notesOf(codex), note)) << codex["notes"].dump();
    }

    // With nothing but the plan's name, the plan's name is what is shown.
    machine.respond(hosts::chatGPT, "GET", liveUsagePath, 200,
                    R"({"plan_type":"enterprise","rate_limit":null,"credits":null,"additional_rate_limits":[]})");
    machine.variables["LANGUAGE"] = "en";
    // The new answer has a plan name and nothing else: no rate limit, no credits and an empty
    // additional list. It must still give one product with that name, no windows and no error.
    const auto result = machine.run({"status", "--json", "--product", "codex", "--refresh"});
    const json document = json::parse(result.standardOutput, nullptr, false);
    ASSERT_TRUE(document.is_object()) << result.standardOutput << result.standardError;
    ASSERT_EQ(document["products"].size(), 1u) << result.standardOutput;
    EXPECT_EQ(document["products"][0]["planName"], "ChatGPT Codex · enterprise");
    EXPECT_TRUE(document["products"][0]["windows"].empty());
    EXPECT_TRUE(document["errors"].empty()) << document["errors"].dump();
}

}  // namespace
}  // namespace tallywick::test
