// `tallywick status --json` against what Cursor sends since late 2026, in English and Chinese:
// the two pools Cursor's dashboard shows are the windows (never its blended total), Cursor's own
// sentence comes first, a request-based enterprise answer without planUsage falls back to the
// request counts, and the Cursor agent's own login is read on a machine without the editor,
// read only, never refreshed, its file left exactly as it was.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "e2e/StandInMachine.h"
#include "model/Time.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The current-period call on the Cursor API host; every test here answers it with POST.
const std::string currentPeriodPath = "/aiserver.v1.DashboardService/GetCurrentPeriodUsage";
// Cycle bounds as millisecond strings, spliced in right after the opening brace of each answer
// body, so the rest of each body starts with a comma.
const std::string msCycle = R"("billingCycleStart":"1796083200000","billingCycleEnd":"1798761600000")";

// One language a run is shown in: its name for the test names, its LANGUAGE value and the
// program's wording of each English phrase the checks need.
struct Language {
    std::string name;
    std::string variable;  // LANGUAGE
    // Keyed by the English phrase. text() looks up with at(), so a phrase missing from a language
    // throws and fails the test instead of comparing against nothing.
    std::map<std::string, std::string> text;
};

// Lets GoogleTest print the parameter as its name in failure messages.
void PrintTo(const Language& language, std::ostream* out) { *out << language.name; }

// In English each phrase is its own wording; the "expired" entry is the whole sentence the error
// message must contain.
const Language english{"English",
                       "en",
                       {{"Cursor models", "Cursor models"},
                        {"Other models", "Other models"},
                        {"Usage", "Usage"},
                        {"Included usage", "Included usage"},
                        {"Fast requests", "Fast requests"},
                        {"Where to look", "Where to look"},
                        {"Credential source", "Credential source"},
                        {"Cursor agent login", "Cursor agent login"},
                        {"Login file", "Login file"},
                        {"expired",
                         "The Cursor agent's token has expired; the Cursor agent login refreshes when you "
                         "next use cursor-agent"}}};
const Language chinese{
    "Chinese",
    "zh_CN",
    {{"Cursor models", "Cursor 模型"},
     {"Other models", "其他模型"},
     {"Usage", "用量"},
     {"Included usage", "包含额度"},
     {"Fast requests", "快速请求"},
     {"Where to look", "获取方式"},
     {"Credential source", "凭据来源"},
     {"Cursor agent login", "Cursor agent 登录态"},
     {"Login file", "登录文件"},
     {"expired", "Cursor agent 的令牌已过期；下次使用 cursor-agent 时，Cursor agent 会自行刷新登录"}}};

// 2026-12-13T18:00:00Z plus the offset: each run's own moment, so that runs are not spaced out.
std::string at(std::chrono::seconds offset) {
    // The epoch plus a fixed count of seconds gives the base moment; formatting it lets
    // TALLYWICK_TEST_NOW carry it to the program.
    return formatInternetDateTime(tallywick::TimePoint{} + std::chrono::seconds(1797199200) + offset);
}

class CursorLate2026 : public testing::TestWithParam<Language> {
protected:
    const Language& language() const { return GetParam(); }
    std::string text(const std::string& english) const { return language().text.at(english); }

    StandInMachine machine;

    void SetUp() override {
        // Chooses the language of titles and messages; the checks then compare against text() in
        // the same language.
        machine.variables["LANGUAGE"] = language().variable;
        machine.variables["LC_ALL"] = "en_US.UTF-8";  // dollar amounts as a US user reads them
    }

    // Cursor's product in `status --json` at the moment `offset`.
    json cursorAt(std::chrono::seconds offset = 0s) {
        // The program takes its clock from this variable, so two calls with different offsets are
        // two separate moments to it.
        machine.variables["TALLYWICK_TEST_NOW"] = at(offset);
        auto result = machine.run({"status", "--json", "--product", "cursor"});
        const json document = json::parse(result.standardOutput, nullptr, false);
        EXPECT_TRUE(document.is_object()) << result.standardOutput << result.standardError;
        // Both streams are kept so that a test can check afterwards that no token was written out.
        lastOutput = result.standardOutput + result.standardError;
        // An unparsable answer, or one without exactly one product, gives an empty object, so
        // later field checks fail instead of indexing out of range.
        if (!document.is_object() || document["products"].size() != 1) return json::object();
        return document["products"][0];
    }

    std::string lastOutput;
};

// Reduces each window to the five fields the tests compare; a missing used or remaining becomes
// null, so its absence is compared too.
json windowsOf(const json& product) {
    json windows = json::array();
    for (const auto& window : product["windows"]) {
        windows.push_back({{"id", window["id"]},
                           {"title", window["title"]},
                           {"used", window.value("used", json())},
                           {"remaining", window.value("remaining", json())},
                           {"state", window["state"]}});
    }
    return windows;
}

// Finds a detail group by its translated title; with no such group, the empty array makes
// contains() fail.
json itemsOf(const json& product, const std::string& groupTitle) {
    for (const auto& group : product["detailGroups"]) {
        if (group["title"] == groupTitle) return group["items"];
    }
    return json::array();
}

json item(const std::string& title, const std::string& value) { return {{"title", title}, {"value", value}}; }

// Matches a whole {title, value} object exactly within an array of items.
bool contains(const json& items, const json& wanted) {
    return std::find(items.begin(), items.end(), wanted) != items.end();
}

TEST_P(CursorLate2026, TheTwoPoolsCursorShowsAreTheWindowsAndItsSentenceComesFirst) {
    machine.respond(hosts::cursorApi, "POST", currentPeriodPath, 200,
                    "{" + msCycle +
                        R"(,"planUsage":{"totalSpend":1500,"includedSpend":1500,"limit":2000,"remaining":500,
                        "autoPercentUsed":40.2,"apiPercentUsed":34.8,"totalPercentUsed":75},
                        "displayMessage":"You've used 75% of your included usage"})");
    json cursor = cursorAt();
    EXPECT_FALSE(cursor.contains("error")) << cursor.dump(2);
    // Percentages become whole numbers: autoPercentUsed 40.2 gives used 40, remaining 60, and
    // apiPercentUsed 34.8 gives used 35, remaining 65. totalPercentUsed 75 appears in no window.
    // The third window's title is taken from the answer itself.
    EXPECT_EQ(windowsOf(cursor), (json{{{"id", "cursor:billingCycle:auto"},
                                        {"title", text("Cursor models")},
                                        {"used", 40},
                                        {"remaining", 60},
                                        {"state", "available"}},
                                       {{"id", "cursor:billingCycle:api"},
                                        {"title", text("Other models")},
                                        {"used", 35},
                                        {"remaining", 65},
                                        {"state", "available"}},
                                       {{"id", "cursor:custom"},
                                        {"title", cursor["windows"][2]["title"]},
                                        {"used", 1200},
                                        {"remaining", 3800},
                                        {"state", "available"}}}));
    // The displayMessage comes first among the notes, word for word in either language.
    EXPECT_EQ(cursor["notes"][0], "You've used 75% of your included usage");
    // Spends are in cents: includedSpend 1500 and limit 2000 are shown as $15.00 / $20.00, in US
    // format because of LC_ALL.
    EXPECT_TRUE(contains(itemsOf(cursor, text("Usage")), item(text("Included usage"), "$15.00 / $20.00")))
        << cursor["detailGroups"].dump(2);
}

// Here the API pool is at 100 percent while the blended total is only 18.
TEST_P(CursorLate2026, AUserCursorToldHitTheLimitSeesAPoolUsedUpNotTheBlendedShareLeft) {
    machine.respond(hosts::cursorApi, "POST", currentPeriodPath, 200,
                    "{" + msCycle +
                        R"(,"planUsage":{"totalSpend":2000,"includedSpend":2000,"limit":2000,"autoPercentUsed":64,
                        "apiPercentUsed":100,"totalPercentUsed":18},"spendLimitUsage":{"limitType":"user"},
                        "displayMessage":"You've hit your usage limit"})");
    json cursor = cursorAt();
    EXPECT_EQ(cursor["notes"][0], "You've hit your usage limit");
    // The used-up API pool, not the blended share, is the window that constrains.
    EXPECT_EQ(cursor["mostConstrainedWindowId"], "cursor:billingCycle:api");
    const json windows = windowsOf(cursor);
    ASSERT_GE(windows.size(), 2u) << cursor.dump(2);
    EXPECT_EQ(windows[1], (json{{"id", "cursor:billingCycle:api"},
                                {"title", text("Other models")},
                                {"used", 100},
                                {"remaining", 0},
                                {"state", "depleted"}}));
    // 82 is 100 minus totalPercentUsed 18; no window may show it as what remains.
    for (const auto& window : windows) EXPECT_NE(window["remaining"], 82) << window.dump();  // the blended total
    // includedSpend 2000 of a limit of 2000 cents reads $20.00 / $20.00.
    EXPECT_TRUE(contains(itemsOf(cursor, text("Usage")), item(text("Included usage"), "$20.00 / $20.00")));
}

TEST_P(CursorLate2026, AnEnterpriseAnswerWithoutPlanUsageFallsBackToTheRequestCounts) {
    // No planUsage, and a cycle whose start and end are the same moment.
    machine.respond(
        hosts::cursorApi, "POST", currentPeriodPath, 200,
        R"({"billingCycleStart":"1797206400000","billingCycleEnd":"1797206400000","displayThreshold":100})");
    // An empty planInfo names no plan.
    machine.respond(hosts::cursorApi, "POST", "/aiserver.v1.DashboardService/GetPlanInfo", 200, R"({"planInfo":{}})");
    machine.respond(hosts::cursorWeb, "GET", "/api/usage-summary", 200,
                    R"({"billingCycleEnd":"2027-01-01T00:00:00.000Z","membershipType":"enterprise"})");
    // 42 requests of maxRequestUsage 500 leave 458; that gpt-4 entry becomes the only window, with
    // a monthly id.
    machine.respond(hosts::cursorWeb, "GET", "/api/usage", 200,
                    R"({"gpt-4":{"numRequests":42,"numRequestsTotal":42,"maxRequestUsage":500},
                        "startOfMonth":"2026-12-01T00:00:00.000Z"})");
    json cursor = cursorAt();
    EXPECT_FALSE(cursor.contains("error")) << cursor.dump(2);
    EXPECT_EQ(windowsOf(cursor), (json{{{"id", "cursor:monthly:gpt-4"},
                                        {"title", text("Fast requests")},
                                        {"used", 42},
                                        {"remaining", 458},
                                        {"state", "available"}}}));
    // The answer's single moment is no cycle end; the summary's is.
    EXPECT_EQ(cursor["windows"][0]["resetDate"], "2027-01-01T00:00:00Z");
}

// The agent's login file, written long ago so that any write shows in its time.
struct AgentLoginFile {
    fs::path path;
    std::string bytes;
    timespec modified{};

    // Writes the login JSON with both tokens, sets both file times to a fixed past moment, then
    // records the modification time as stat reports it, for expectUntouched to compare against.
    AgentLoginFile(const fs::path& file, const std::string& accessToken) : path(file) {
        bytes = json{{"version", 1},
                     {"permissions", {{"allow", json::array({"Shell(git)"})}}},
                     {"authInfo", {{"accessToken", accessToken}, {"refreshToken", credentials::cursorRefreshToken}}}}
                    .dump(2);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        // 1'700'000'000 seconds after the epoch for both access and modification time; any later
        // write by the program would move the modification time away from it.
        timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        struct stat info {};
        ::stat(path.c_str(), &info);
        modified = info.st_mtim;
    }
    // Passes only if the bytes are exactly those written and the modification time matches to the
    // nanosecond.
    void expectUntouched() const {
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mtim.tv_sec, modified.tv_sec);
        EXPECT_EQ(info.st_mtim.tv_nsec, modified.tv_nsec);
    }
};

// Requests to both Cursor hosts together, so a call to either one shows.
std::size_t cursorRequests(const StandInMachine& machine) {
    return machine.vendor(hosts::cursorApi).requestCount() + machine.vendor(hosts::cursorWeb).requestCount();
}

TEST_P(CursorLate2026, TheAgentsLoginReadsCursorWithoutTheEditorAndIsLeftAsItWas) {
    // Without the editor's database, the agent's login file is the only credential the program can
    // find.
    fs::remove(machine.cursorDatabase());
    const AgentLoginFile login(machine.home() / ".cursor/cli-config.json", credentials::cursorAccessToken());
    json cursor = cursorAt();
    EXPECT_FALSE(cursor.contains("error")) << cursor.dump(2);
    // The agent's login is reported as a system session.
    EXPECT_EQ(cursor["authState"], json({{"case", "authenticated"}, {"method", "systemSession"}}));
    EXPECT_EQ(windowsOf(cursor)[0]["title"], text("Cursor models"));
    const json source = itemsOf(cursor, text("Where to look"));
    EXPECT_TRUE(contains(source, item(text("Credential source"), text("Cursor agent login")))) << source.dump(2);
    EXPECT_TRUE(contains(source, item(text("Login file"), "~/.cursor/cli-config.json"))) << source.dump(2);

    // Asked with the agent's token as it is, never refreshed.
    const auto requests = machine.vendor(hosts::cursorApi).requests();
    // Keeps the loop below from passing with no request made at all.
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        // A refresh would show as a call to the token path.
        EXPECT_NE(request.path, "/oauth/token");
        EXPECT_EQ(request.header("Authorization"), "Bearer " + credentials::cursorAccessToken()) << request.path;
    }
    // Reading must not rewrite the file, not even with the same bytes.
    login.expectUntouched();
    // No token in the output or in any file of Tallywick's.
    for (const auto& secret : {credentials::cursorAccessToken(), credentials::cursorRefreshToken}) {
        EXPECT_EQ(lastOutput.find(secret), std::string::npos);
        for (const auto& entry : fs::recursive_directory_iterator(machine.home())) {
            // The login file itself is skipped, since it holds both tokens.
            if (!entry.is_regular_file() || entry.path() == login.path) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string content{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(content.find(secret), std::string::npos) << entry.path();
        }
    }
}

TEST_P(CursorLate2026, AnExpiredAgentTokenKeepsTheLastNumbersAsksNothingAndSaysTheAgentRenewsIt) {
    fs::remove(machine.cursorDatabase());
    const fs::path file = machine.home() / ".cursor/cli-config.json";
    // The valid file object lives only inside the lambda, but the file stays on disk; the run at
    // offset 0 gives the numbers to fall back on.
    json good = [&] {
        const AgentLoginFile valid(file, credentials::cursorAccessToken());
        return cursorAt(0s);
    }();
    ASSERT_FALSE(good.contains("error")) << good.dump(2);

    // Overwrites the same path with an expired token and resets its time to the past moment again.
    const AgentLoginFile expired(file, credentials::expiredCursorAccessToken());
    const std::size_t asked = cursorRequests(machine);
    // Ten minutes later: a new moment for the program.
    json kept = cursorAt(10min);
    // Not one request is made with the expired token.
    EXPECT_EQ(cursorRequests(machine), asked);
    EXPECT_EQ(kept["stale"], true) << kept.dump(2);
    // The windows stay those of the good run, marked stale, beside an authRequired error.
    EXPECT_EQ(windowsOf(kept), windowsOf(good));
    ASSERT_TRUE(kept.contains("error")) << kept.dump(2);
    EXPECT_EQ(kept["error"]["code"], "authRequired") << kept.dump(2);
    // The message holds the translated sentence that the agent renews its own login.
    EXPECT_NE(kept["error"]["message"].get<std::string>().find(text("expired")), std::string::npos)
        << kept["error"].dump();
    expired.expectUntouched();
    EXPECT_EQ(lastOutput.find(credentials::expiredCursorAccessToken()), std::string::npos);
}

// Test names end in English or Chinese, taken from each parameter's name.
INSTANTIATE_TEST_SUITE_P(CursorLate2026EndToEnd, CursorLate2026, testing::Values(english, chinese),
                         [](const testing::TestParamInfo<Language>& info) { return info.param.name; });

}  // namespace
}  // namespace tallywick::test
