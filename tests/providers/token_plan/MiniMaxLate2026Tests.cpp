// MiniMax's answers of late 2026 over HTTPS: each window's own status (1 limited, 2 used up,
// 3 no cap), "not in the plan" only with zeros on both windows, the chat entry named after a
// model, the boost, credit and package beside the windows, and 1004 for a key without a plan.
#include <gtest/gtest.h>

#include "TokenPlanTestSupport.h"
#include "model/ProviderError.h"
#include "providers/token_plan/TokenPlanWiring.h"

namespace tallywick {
namespace {

using test::ExactCredential;
using test::HttpsTestServer;
using K = QuotaWindowKind;
using U = MetricUnit;

const std::string kPath = "/v1/token_plan/remains";
const TimePoint intervalEnd = TimePoint{} + Seconds(1'800'018'000);
const TimePoint weekEnd = TimePoint{} + Seconds(1'800'200'000);

QuotaWindow window(K kind, std::string title, std::int64_t limit, std::int64_t used, std::int64_t remaining, U unit,
                   std::optional<TimePoint> reset, std::string key) {
    return {kind, std::move(title), limit, used, remaining, unit, reset, {}, std::move(key)};
}

// One model's entry with both windows: percents left and statuses, the interval and the week
// ending at intervalEnd and weekEnd.
std::string entry(const std::string& name, int intervalLeft, int intervalStatus, int weekLeft, int weekStatus) {
    return R"({"model_name":")" + name + R"(","current_interval_remaining_percent":)" + std::to_string(intervalLeft) +
           R"(,"current_interval_status":)" + std::to_string(intervalStatus) +
           R"(,"start_time":1799982000000,"end_time":1800018000000,"remains_time":18000000,)" +
           R"("current_weekly_remaining_percent":)" + std::to_string(weekLeft) + R"(,"current_weekly_status":)" +
           std::to_string(weekStatus) +
           R"(,"weekly_start_time":1799600000000,"weekly_end_time":1800200000000,"weekly_remains_time":200000000})";
}

std::string answer(const std::string& entries, const std::string& extra = "") {
    return R"({"base_resp":{"status_code":0,"status_msg":"success"},"current_subscribe_title":"Plus",)" + extra +
           R"("model_remains":[)" + entries + "]}";
}

struct ShapeCase {
    const char* name;
    std::string body;
    std::vector<QuotaWindow> windows;
    // The rows of the "Models" group: what the windows leave unsaid.
    std::vector<UsageDetailItem> models;
};

class MiniMaxLate2026 : public testing::TestWithParam<ShapeCase> {};

TEST_P(MiniMaxLate2026, ShowsEachWindowByItsStatus) {
    HttpsTestServer server{{"api.minimaxi.com"}};
    server.respond("GET", kPath, 200, GetParam().body);
    const auto provider =
        makeDefaultMiniMaxProvider(std::make_shared<ExactCredential>("mm-sub-key"), test::transportTo(server),
                                   std::make_shared<FixedClock>(test::kNow));

    const auto snapshot = test::drawn(provider->fetchUsage());

    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::apiKey));
    EXPECT_EQ(textOf(snapshot.planName), "Plus");
    EXPECT_EQ(snapshot.windows, GetParam().windows);
    std::vector<UsageDetailItem> models;
    for (const auto& group : snapshot.detailGroups) {
        if (textOf(group.title) == "模型") models = group.items;
    }
    EXPECT_EQ(models, GetParam().models);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MiniMaxLate2026,
    testing::Values(
        // Status 3 on one window: that window has no cap and is no window; the other stays.
        ShapeCase{"NoCapOnOneWindow",
                  answer(entry("general", 100, 3, 70, 1) + "," + entry("speech-02", 40, 1, 0, 3)),
                  {window(K::weekly, "general 周额度", 100, 30, 70, U::percent, weekEnd, ""),
                   window(K::rolling5Hours, "speech-02", 100, 60, 40, U::percent, intervalEnd, "")},
                  {{"general", "5 小时窗口无上限"}, {"speech-02", "周窗口无上限"}}},
        // Status 2: used up, whatever figure came beside it.
        ShapeCase{"UsedUp",
                  answer(entry("general", 35, 2, 80, 1) +
                         R"(,{"model_name":"speech-02","current_interval_total_count":1500,
                            "current_interval_remaining_count":200,"current_interval_status":2,
                            "current_weekly_status":2,"weekly_end_time":1800200000000})"),
                  {window(K::rolling5Hours, "general", 100, 100, 0, U::percent, intervalEnd, "general"),
                   window(K::weekly, "general 周额度", 100, 20, 80, U::percent, weekEnd, "general"),
                   window(K::rolling5Hours, "speech-02", 1500, 1500, 0, U::requests, std::nullopt, "speech-02"),
                   window(K::weekly, "speech-02 周额度", 100, 100, 0, U::percent, weekEnd, "speech-02")},
                  {}},
        // Not in the plan only with no cap and zeros on both windows; no cap with figures is
        // no cap.
        ShapeCase{"NotInThePlanOnlyWithZeros",
                  answer(entry("general", 64, 1, 80, 1) + "," + entry("video-01", 0, 3, 0, 3) + "," +
                         entry("image-01", 100, 3, 100, 3)),
                  {window(K::rolling5Hours, "general", 100, 36, 64, U::percent, intervalEnd, ""),
                   window(K::weekly, "general 周额度", 100, 20, 80, U::percent, weekEnd, "")},
                  {{"video-01", "不在套餐内"}, {"image-01", "无上限"}}},
        // The chat entry named after a model or the plan leads, whatever its place.
        ShapeCase{"ChatEntryNamedAfterAModel",
                  answer(entry("speech-02", 50, 1, 90, 1) + "," + entry("MiniMax-M3", 64, 1, 80, 1)),
                  {window(K::rolling5Hours, "MiniMax-M3", 100, 36, 64, U::percent, intervalEnd, "minimax-m3"),
                   window(K::weekly, "MiniMax-M3 周额度", 100, 20, 80, U::percent, weekEnd, "minimax-m3"),
                   window(K::rolling5Hours, "speech-02", 100, 50, 50, U::percent, intervalEnd, "speech-02"),
                   window(K::weekly, "speech-02 周额度", 100, 10, 90, U::percent, weekEnd, "speech-02")},
                  {}},
        ShapeCase{"ChatEntryNamedAfterThePlan",
                  answer(entry("video-01", 0, 3, 0, 3) + "," + entry("coding-plan-plus", 10, 1, 5, 1)),
                  {window(K::rolling5Hours, "coding-plan-plus", 100, 90, 10, U::percent, intervalEnd, ""),
                   window(K::weekly, "coding-plan-plus 周额度", 100, 95, 5, U::percent, weekEnd, "")},
                  {{"video-01", "不在套餐内"}}},
        // The week's end from the time left (milliseconds) when the answer has no end time.
        ShapeCase{"WeekEndFromTheTimeLeft",
                  answer(R"({"model_name":"general","current_interval_remaining_percent":64,"current_interval_status":1,
                            "current_weekly_remaining_percent":80,"current_weekly_status":1,"weekly_remains_time":86400000})"),
                  {window(K::rolling5Hours, "general", 100, 36, 64, U::percent, std::nullopt, ""),
                   window(K::weekly, "general 周额度", 100, 20, 80, U::percent, test::kNow + Seconds(86400), "")},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MiniMaxLate2026Plan, TheBoostTheCreditAndThePackageAreDetailsThatBreakNothing) {
    HttpsTestServer server{{"api.minimaxi.com"}};
    server.respond("GET", kPath, 200,
                   answer(entry("general", 64, 1, 80, 1),
                          R"("boost_permille":1500,"token_plan_credit":{"total":500,"used":"120","remaining":380},
                             "cycle_resource_package":{"title":" Plus 资源包 ","expire_time":1800200000000},)"));
    const auto provider =
        makeDefaultMiniMaxProvider(std::make_shared<ExactCredential>("mm-sub-key"), test::transportTo(server),
                                   std::make_shared<FixedClock>(test::kNow));

    const auto snapshot = test::drawn(provider->fetchUsage());

    ASSERT_EQ(snapshot.windows.size(), 2u);
    ASSERT_FALSE(snapshot.detailGroups.empty());
    EXPECT_EQ(snapshot.detailGroups.front(),
              (UsageDetailGroup{"套餐",
                                {{"额度加成", "平时额度的 1.5 倍"},
                                 {"Token Plan 点额度", "已用 120 点额度，共 500 点额度，剩余 380 点额度"},
                                 {"资源包", "Plus 资源包"}}}));

    // Members of other types are left out with everything that needs them.
    server.respond("GET", kPath, 200,
                   answer(entry("general", 64, 1, 80, 1),
                          R"("boost_permille":"2x","token_plan_credit":[500],"cycle_resource_package":"Plus",)"));
    const auto plain = test::drawn(provider->fetchUsage());
    EXPECT_EQ(plain.windows, snapshot.windows);
    EXPECT_EQ(textOf(plain.detailGroups.front().title), "获取方式");
}

}  // namespace
}  // namespace tallywick
