// Zhipu's answers of the second half of 2026 (credit windows beside or instead of token windows,
// two entries of one type) and the choice between open.bigmodel.cn and Z.ai's api.z.ai.
#include <gtest/gtest.h>

#include <fstream>

#include "TokenPlanTestSupport.h"
#include "platform/JsonFilePreferences.h"
#include "providers/ProviderCatalog.h"
#include "providers/token_plan/TokenPlanWiring.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::ExactCredential;
using test::HttpsTestServer;
using K = QuotaWindowKind;

// The two endpoint paths, requested on whichever host the choice selects.
const std::string kQuota = "/api/monitor/usage/quota/limit";
const std::string kSubscriptions = "/api/biz/subscription/list";

QuotaWindow window(K kind, std::string title, std::int64_t limit, std::int64_t used, std::int64_t remaining,
                   MetricUnit unit, std::optional<TimePoint> reset = std::nullopt, std::string key = {}) {
    return {kind, std::move(title), limit, used, remaining, unit, reset, {}, std::move(key)};
}

// Serves a quota answer and an empty subscription list, then fetches once through a provider built
// for the given host choice with the key "zai.key-0001".
UsageSnapshot fetchFrom(HttpsTestServer& server, ZhipuHostChoice host, const std::string& quota) {
    server.respond("GET", kQuota, 200, quota);
    server.respond("GET", kSubscriptions, 200, R"({"code":200,"data":[]})");
    auto provider =
        makeDefaultZhipuProvider(std::make_shared<ExactCredential>("zai.key-0001"), test::transportTo(server),
                                 std::make_shared<FixedClock>(test::kNow), std::move(host));
    return provider->fetchUsage();
}

TEST(ZhipuCreditWindows, TwoEntriesOfOneTypeAreTheFiveHourAndTheWeeklyWindow) {
    HttpsTestServer server{{"open.bigmodel.cn"}};
    // A value-initialized choice asks the mainland host the server answers for. The fourth entry
    // repeats the type, unit and number of the first and is dropped, so its percentage 99 never
    // shows. The first credit window keeps its reported 22815 left, although 28000 - 5184 is
    // 22816.
    const auto snapshot = fetchFrom(server, {}, R"({"code":200,"msg":"Operation successful","data":{"limits":[
        {"type":"CREDIT_LIMIT","unit":3,"number":5,"usage":28000,"currentValue":5184,"remaining":22815,"percentage":18,"nextResetTime":1800003600000},
        {"type":"CREDIT_LIMIT","unit":6,"number":1,"usage":140000,"currentValue":36192,"remaining":103807,"percentage":25,"nextResetTime":1800432000000},
        {"type":"TOKENS_LIMIT","unit":3,"number":5,"percentage":40,"nextResetTime":1800003600000},
        {"type":"CREDIT_LIMIT","unit":3,"number":5,"percentage":99},
        {"type":"TIME_LIMIT","unit":5,"number":1,"usage":100,"currentValue":3,"remaining":97}],"level":"max"},"success":true})");

    // Level "max" names the plan even though the credit allowances are present.
    EXPECT_EQ(textOf(snapshot.planName), "GLM Coding Max");
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::apiKey));
    // A second entry with the same type, unit and number is the same window: the first one counts.
    // The two 5-hour windows are told apart by their keys; the others are alone of their kind.
    EXPECT_EQ(test::drawn(snapshot.windows),
              (std::vector<QuotaWindow>{window(K::rolling5Hours, "5 小时 Credits 窗口", 28000, 5184, 22815,
                                               MetricUnit::credits, TimePoint{} + Seconds(1'800'003'600), "credits-5h"),
                                        window(K::weekly, "每周 Credits 窗口", 140000, 36192, 103807,
                                               MetricUnit::credits, TimePoint{} + Seconds(1'800'432'000)),
                                        window(K::rolling5Hours, "5 小时 Token 窗口", 100, 40, 60, MetricUnit::percent,
                                               TimePoint{} + Seconds(1'800'003'600), "tokens-5h"),
                                        window(K::monthly, "MCP / 搜索月度", 100, 3, 97, MetricUnit::requests)}));
}

TEST(ZhipuHost, AZaiKeyAsksApiZaiAndTheSnapshotSaysSo) {
    HttpsTestServer server{{"api.z.ai"}};
    // An international choice against a server that answers only api.z.ai: the requests arriving
    // there show both endpoints moved to that host.
    const auto snapshot = fetchFrom(
        server, {ZhipuHost::international, "设置 zhipu-host", std::nullopt},
        R"({"code":200,"data":{"limits":[{"type":"TOKENS_LIMIT","unit":3,"number":5,"percentage":12}],"level":"lite"}})");

    ASSERT_EQ(server.requests().size(), 2u);
    // The same bare key is sent to the international host as to the mainland one.
    for (const auto& request : server.requests()) EXPECT_EQ(request.header("Authorization"), "zai.key-0001");
    const auto drawn = test::drawn(snapshot);
    EXPECT_EQ(textOf(drawn.planName), "GLM Coding Lite");
    EXPECT_EQ(textOf(drawn.notes.front()), "来自 Z.ai（国际版）GLM Coding Plan monitor 接口。");
    ASSERT_EQ(drawn.detailGroups.size(), 1u);
    // The last detail item names the host and where the choice came from, taken from the choice's
    // source text.
    EXPECT_EQ(drawn.detailGroups[0].items.back(), (UsageDetailItem{"接口主机", "api.z.ai（设置 zhipu-host）"}));
    // The console link follows the host, so the international choice points to its own key page.
    EXPECT_EQ(drawn.detailGroups[0].items[2], (UsageDetailItem{"控制台", "https://z.ai/manage-apikey/apikey-list"}));
}

TEST(ZhipuHost, AnUnknownHostIsAClearErrorAndTheKeyGoesNowhere) {
    HttpsTestServer server{{"open.bigmodel.cn"}};
    // An unlisted host in ZHIPU_API_HOST resolves to a choice that carries an error rather than
    // falling back. The provider then fails before making any request.
    const auto choice = ZhipuHostSettings::resolve(MapEnvironment{{"ZHIPU_API_HOST", "evil.example"}}, std::nullopt);
    server.respond("GET", kQuota, 200, "{}");
    auto provider =
        makeDefaultZhipuProvider(std::make_shared<ExactCredential>("zai.key-0001"), test::transportTo(server),
                                 std::make_shared<FixedClock>(test::kNow), choice);

    EXPECT_EQ(test::outcome(*provider),
              "error: zhipu 请求失败：环境变量 ZHIPU_API_HOST 的值无效，可选：open.bigmodel.cn（国内）或 "
              "api.z.ai（Z.ai 国际版）");
    // Zero requests at the test server shows there was no fallback to the mainland host either.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(ZhipuHost, TheEnvironmentWinsOverThePreferenceWhichWinsOverTheDefault) {
    test::TempDirectory directory;
    const auto preferences = directory.path() / "preferences.json";
    struct Case {
        std::map<std::string, std::string> environment;
        // true stores the international host, false the mainland one, and nullopt writes no
        // preferences file.
        std::optional<bool> preference;
        ZhipuHostChoice expected;
    };
    // Environment values are trimmed and case-insensitive, so " API.Z.AI\n" overrides a mainland
    // preference, and "z.ai" also counts as international. A blank value is ignored so the
    // preference decides, and with neither the default is mainland.
    const std::vector<Case> cases = {
        {{}, std::nullopt, {ZhipuHost::mainland, "默认", std::nullopt}},
        {{}, true, {ZhipuHost::international, "设置 zhipu-host", std::nullopt}},
        {{{"ZHIPU_API_HOST", " API.Z.AI\n"}},
         false,
         {ZhipuHost::international, "环境变量 ZHIPU_API_HOST", std::nullopt}},
        {{{"ZHIPU_API_HOST", "open.bigmodel.cn"}},
         true,
         {ZhipuHost::mainland, "环境变量 ZHIPU_API_HOST", std::nullopt}},
        {{{"ZHIPU_API_HOST", "z.ai"}},
         std::nullopt,
         {ZhipuHost::international, "环境变量 ZHIPU_API_HOST", std::nullopt}},
        {{{"ZHIPU_API_HOST", "  "}}, true, {ZhipuHost::international, "设置 zhipu-host", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.preference));
        // Removes the file each round so that a case without a preference starts with no file.
        std::filesystem::remove(preferences);
        if (c.preference) {
            JsonFilePreferences file(preferences);
            // The shared_ptr gets a no-op deleter because file lives on the stack. file goes out
            // of scope at the end of the block, before resolve reads the path.
            ZhipuHostSettings(std::shared_ptr<UserDefaults>(&file, [](UserDefaults*) {
            })).setHost(*c.preference ? ZhipuHost::international : ZhipuHost::mainland);
        }
        // resolve reads the preference from the file path, not from the object that wrote it.
        EXPECT_EQ(ZhipuHostSettings::resolve(MapEnvironment(c.environment), preferences), c.expected);
    }
    // A preferences file that cannot be read is no preference, and stays as it was.
    std::ofstream(preferences, std::ios::binary | std::ios::trunc) << "{not json";
    // The unreadable file counts as no preference, and the check on the next line shows resolve
    // leaves its text unchanged.
    EXPECT_EQ(ZhipuHostSettings::resolve(MapEnvironment(), preferences).source, "默认");
    EXPECT_EQ(test::readFile(preferences), "{not json");
}

}  // namespace
}  // namespace tallywick
