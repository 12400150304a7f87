// The answers of late-2026 language servers: buckets that name their window only in their
// identifier, the "quotaSummary" wrapper and groups named under "name", the free tier (no
// 5-hour window, models without a figure while unused), and members of unexpected types,
// which cost themselves and never the rest of the answer.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "AntigravityTestSupport.h"

#include "model/ProviderError.h"
#include "presentation/MessageText.h"
#include "providers/antigravity/AntigravitySupport.h"
#include "providers/antigravity/AntigravityUsageProvider.h"
#include "support/HttpsTestServer.h"

namespace tallywick {
namespace {

using test::HttpsTestServer;
using Kind = QuotaWindowKind;
using json = nlohmann::json;

const TimePoint now = *parseInternetDateTime("2026-12-13T10:00:00Z");

std::optional<TimePoint> at(const char* text) { return parseInternetDateTime(text); }

QuotaWindow percent(Kind kind, const char* title, const char* key, std::int64_t remaining,
                    std::optional<TimePoint> reset = std::nullopt) {
    QuotaWindow window{kind, title, 100, 100 - remaining, remaining, MetricUnit::percent, reset};
    window.key = key;
    return window;
}

const std::vector<UsageDetailItem>* detailItems(const UsageSnapshot& snapshot, const std::string& title) {
    for (const auto& group : snapshot.detailGroups) {
        if (textOf(group.title) == title) return &group.items;
    }
    return nullptr;
}

const std::string proStatus = R"json({"userStatus":{"planName":"Google AI Pro"}})json";
const std::string freeStatus =
    R"json({"userStatus":{"planName":"Antigravity","userTier":{"id":"free-tier","name":"Free"}}})json";

// --- the shapes, asked of a language server over HTTPS on 127.0.0.1 ----------------------

struct ShapeCase {
    const char* name;
    std::optional<std::string> summary;  // none: the server does not know the method
    std::string status;
    std::vector<QuotaWindow> expected;
};

class Late2026Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Late2026Shapes, GiveTheirWindows) {
    const auto& c = GetParam();
    HttpsTestServer server(std::vector<std::string>{}, HttpsTestServer::Certificate::selfSigned);
    if (c.summary) {
        server.respond("POST", test::antigravitySummaryPath, 200, *c.summary);
    } else {
        server.respond("POST", test::antigravitySummaryPath, 404, "");
    }
    server.respond("POST", test::antigravityStatusPath, 200, c.status);

    const auto snapshot =
        test::drawn(test::makeAntigravityProvider(AntigravityServerHandle{"tok", {server.port()}}, now).fetchUsage());

    EXPECT_EQ(snapshot.windows, c.expected);
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::systemSession));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Late2026Shapes,
    testing::Values(
        // No "window" member: the identifier names it. A reset time alone is a window used up.
        ShapeCase{"BucketIdsNameTheWindows",
                  R"json({"quotaSummary":{"groups":[
                      {"name":"Gemini Models","buckets":[
                        {"bucketId":"gemini-5h","remainingFraction":0.75,"resetTime":"2026-12-13T14:00:00Z"},
                        {"bucketId":"gemini-weekly","remaining":{"remainingFraction":0.5},"resetTime":"2026-12-18T00:00:00Z"}]},
                      {"displayName":"Claude and GPT models","buckets":[
                        {"bucketId":"3p-5h","resetTime":"2026-12-13T11:30:00Z"},
                        {"bucketId":"3p-weekly","disabled":true}]}]}})json",
                  proStatus,
                  {percent(Kind::rolling5Hours, "Gemini Models · 5 小时额度", "gemini-models", 75,
                           at("2026-12-13T14:00:00Z")),
                   percent(Kind::weekly, "Gemini Models · 周额度", "gemini-models", 50, at("2026-12-18T00:00:00Z")),
                   percent(Kind::rolling5Hours, "Claude and GPT models · 5 小时额度", "claude-and-gpt-models", 0,
                           at("2026-12-13T11:30:00Z"))}},
        // Neither "window" nor a telling identifier: the group's name does.
        ShapeCase{"GroupNamesNameTheWindows",
                  R"json({"response":{"quotaSummary":{"groups":[
                      {"name":"Gemini 5-hour","buckets":[{"bucketId":"g1","remainingFraction":0.4}]},
                      {"name":"Gemini weekly","buckets":[{"bucketId":"g2","remainingFraction":0.9}]}]}}})json",
                  proStatus,
                  {percent(Kind::rolling5Hours, "Gemini 5-hour · 5 小时额度", "gemini-5-hour", 40),
                   percent(Kind::weekly, "Gemini weekly · 周额度", "gemini-weekly", 90)}},
        // "window" wins over the identifier; a blank one does not count.
        ShapeCase{"TheWindowMemberWins",
                  R"json({"groups":[{"displayName":"Gemini","buckets":[
                      {"bucketId":"gemini-5h","window":"WEEKLY","remainingFraction":0.3},
                      {"bucketId":"gemini-5h","window":" ","remainingFraction":0.6}]}]})json",
                  proStatus,
                  {percent(Kind::weekly, "Gemini · 周额度", "gemini", 30),
                   percent(Kind::rolling5Hours, "Gemini · 5 小时额度", "gemini", 60)}},
        // The free tier has no 5-hour window: such a bucket without a figure is none. A weekly
        // one with its reset alone is still used up.
        ShapeCase{"FreeTierSummary",
                  R"json({"groups":[{"displayName":"Gemini Models","buckets":[
                      {"bucketId":"gemini-5h","resetTime":"2026-12-13T14:00:00Z"},
                      {"bucketId":"gemini-weekly","resetTime":"2026-12-18T00:00:00Z"}]}]})json",
                  freeStatus,
                  {percent(Kind::weekly, "Gemini Models · 周额度", "gemini-models", 0, at("2026-12-18T00:00:00Z"))}},
        // Free-tier models: a model without a fraction is not used up, and every model's
        // window is the week's, however near its reset.
        ShapeCase{"FreeTierModels",
                  std::nullopt,
                  R"json({"userStatus":{"planName":"Free","cascadeModelConfigData":{"clientModelConfigs":[
                      {"label":"Gemini 3 Flash","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
                      {"label":"Gemini 3 Pro (High)","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}}]}}})json",
                  {percent(Kind::weekly, "Gemini 3 Flash", "gemini-3-flash", 60, at("2026-12-13T12:00:00Z"))}},
        // Members of unexpected types cost themselves only: the element that is no object, the
        // name that is a number (the other name serves), the window that is an object (the
        // identifier serves), the fraction as text, the reset time as a number; a fraction
        // that cannot be read at all is unknown, not zero.
        ShapeCase{"MembersOfUnexpectedTypes",
                  R"json({"groups":[7,{"displayName":5,"name":"Gemini Models","buckets":["x",
                      {"bucketId":"gemini-5h","window":{"hours":5},"remainingFraction":" 0.25 ","resetTime":1},
                      {"bucketId":"gemini-weekly","remainingFraction":{"value":1},"resetTime":"2026-12-18T00:00:00Z"},
                      {"bucketId":"3p-weekly","disabled":"no","remaining":[],"resetTime":"2026-12-18T00:00:00Z"}]}]})json",
                  R"json({"userStatus":{"accountEmail":["x"],"planName":{"a":1},"userTier":7,
                      "cascadeModelConfigData":{"clientModelConfigs":[1,{"label":"Gemini 3 Flash","quotaInfo":"full"}]}}})json",
                  {percent(Kind::rolling5Hours, "Gemini Models · 5 小时额度", "gemini-models", 25)}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the free tier -------------------------------------------------------------------------

TEST(AntigravityFreeTier, IsToldByTheTierOrThePlanNameAndNeverByTheirAbsence) {
    struct Case {
        const char* status;
        bool free;
    };
    for (
        const auto& c : std::vector<Case>{
            {R"({"userStatus":{"userTier":{"id":"free-tier","name":"Antigravity"}}})", true},
            {R"({"userStatus":{"currentTier":{"id":"FREE_TIER"}}})", true},
            {R"({"userStatus":{"planName":" Free "}})", true},
            {R"({"userStatus":{"planName":"Antigravity Free"}})", true},
            // A paid tier wins; a tier of another name is paid whatever the plan's name.
            {R"({"userStatus":{"userTier":{"id":"free-tier"},"paidTier":{"id":"g1-pro-tier","name":"Google AI Pro"}}})",
             false},
            {R"({"userStatus":{"planName":"Free","userTier":{"id":"g1-pro-tier"}}})", false},
            {R"({"userStatus":{"planName":"Freedom Pro"}})", false},
            // Nothing said about the tier is not the free tier: a used-up quota stays used up.
            {R"({"userStatus":{"accountEmail":"dev@example.com"}})", false},
            {R"({"userStatus":{"planName":"Free","paidTier":{"name":"Google AI Ultra"}}})", false},
        }) {
        SCOPED_TRACE(c.status);
        const auto decoded = AntigravityUserStatusResponse::decode(c.status);
        ASSERT_TRUE(decoded.userStatus);
        EXPECT_EQ(decoded.userStatus->onFreeTier(), c.free);
    }
}

TEST(AntigravityFreeTier, ModelsWithoutAFigureAreListedAsUnknown) {
    const auto provider = test::makeAntigravityProvider(std::nullopt, now);
    const auto snapshot = test::drawn(provider.makeSnapshot(test::antigravityReport(
        std::nullopt,
        R"json({"userStatus":{"userTier":{"id":"free-tier"},"cascadeModelConfigData":{"clientModelConfigs":[
            {"label":"Gemini 3 Pro (High)","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}},
            {"label":"Claude Sonnet 4.5","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}},
            {"label":"Tab completion"}]}}})json")));

    EXPECT_TRUE(snapshot.windows.empty());
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::systemSession));
    const auto* models = detailItems(snapshot, "模型额度");
    ASSERT_NE(models, nullptr);
    EXPECT_EQ(*models,
              (std::vector<UsageDetailItem>{
                  {"Gemini 3 Pro (High)", "未知"}, {"Claude Sonnet 4.5", "未知"}, {"Tab completion", "不计量"}}));
}

TEST(AntigravityWindowNames, TellTheFiveHourAndTheWeeklyWindow) {
    using L = antigravity::WindowLength;
    struct Case {
        const char* name;
        std::optional<L> length;
    };
    for (const auto& c : std::vector<Case>{
             {"gemini-5h", L::fiveHours},
             {"3p-5h", L::fiveHours},
             {"FIVE_HOUR", L::fiveHours},
             {"Gemini 5 hours", L::fiveHours},
             {"gemini-weekly", L::week},
             {"3p_WEEKLY", L::week},
             {"7d", L::week},
             {"claude-7-day", L::week},
             {"gemini-pro", std::nullopt},
             {"15h", std::nullopt},
             {"daily", std::nullopt},
             {"weeklyish", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(antigravity::windowLengthNamed(c.name), c.length) << c.name;
    }
}

// --- every member changed in turn ---------------------------------------------------------

// Each variant of `document` with one member or element changed to another type: deleted,
// null, a text or an object for a number (and the number's decimal text), a number or an
// object for a text, a text or an array for an object, a text or an object for an array, a text
// or a number for a truth value.
std::vector<std::pair<std::string, json>> memberVariants(const json& document) {
    std::vector<std::pair<std::string, json>> variants;
    std::function<void(const json::json_pointer&, const json&)> visit = [&](const json::json_pointer& path,
                                                                            const json& value) {
        if (!path.empty()) {
            std::vector<std::pair<std::string, json>> replacements = {{"null", nullptr}};
            const json text = "text", number = 7, object = {{"x", 1}}, array = json::array({1});
            if (value.is_number()) {
                replacements.insert(replacements.end(),
                                    {{"a text", text}, {"an object", object}, {"its text", value.dump()}});
            } else if (value.is_string()) {
                replacements.insert(replacements.end(), {{"a number", number}, {"an object", object}});
            } else if (value.is_object()) {
                replacements.insert(replacements.end(), {{"a text", text}, {"an array", array}});
            } else if (value.is_array()) {
                replacements.insert(replacements.end(), {{"a text", text}, {"an object", object}});
            } else if (value.is_boolean()) {
                replacements.insert(replacements.end(), {{"a text", text}, {"a number", number}});
            }
            for (const auto& [what, replacement] : replacements) {
                json changed = document;
                changed[path] = replacement;
                variants.emplace_back(path.to_string() + " as " + what, std::move(changed));
            }
            json without = document;
            json& parent = without[path.parent_pointer()];
            if (parent.is_object()) {
                parent.erase(path.back());
            } else {
                parent.erase(static_cast<std::size_t>(std::stoul(path.back())));
            }
            variants.emplace_back(path.to_string() + " deleted", std::move(without));
        }
        if (value.is_object()) {
            for (const auto& [key, member] : value.items()) visit(path / key, member);
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) visit(path / i, value[i]);
        }
    };
    visit(json::json_pointer(), document);
    return variants;
}

std::set<Kind> kindsOf(const UsageSnapshot& snapshot) {
    std::set<Kind> kinds;
    for (const auto& window : snapshot.windows) kinds.insert(window.kind);
    return kinds;
}

TEST(AntigravityMemberTypes, AChangedMemberNeverFailsTheAnswerNorChangesAWindowsKind) {
    struct Answers {
        std::optional<std::string> summary;
        std::optional<std::string> status;
    };
    const std::string models = R"json({"userStatus":{"planName":"Google AI Pro","accountEmail":"dev@example.com",
        "paidTier":{"id":"g1-pro-tier","name":"Google AI Pro"},"cascadeModelConfigData":{"clientModelConfigs":[
          {"label":"Gemini 3 Pro (High)","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
          {"label":"Claude Sonnet 4.5","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}},
          {"label":"Tab completion"}]}}})json";
    const std::vector<Answers> fixtures = {
        {R"json({"quotaSummary":{"groups":[{"name":"Gemini Models","buckets":[
            {"bucketId":"gemini-5h","remainingFraction":0.75,"resetTime":"2026-12-13T14:00:00Z"},
            {"bucketId":"gemini-weekly","remaining":{"remainingFraction":0.5},"resetTime":"2026-12-18T00:00:00Z"}]},
           {"displayName":"Claude and GPT models","buckets":[
            {"bucketId":"3p-5h","window":"5h","resetTime":"2026-12-13T11:30:00Z"},
            {"bucketId":"3p-weekly","window":"weekly","disabled":true}]}]}})json",
         models},
        {std::nullopt, models},
        {std::nullopt,
         R"json({"userStatus":{"planName":"Free","userTier":{"id":"free-tier"},"cascadeModelConfigData":{"clientModelConfigs":[
            {"label":"Gemini 3 Flash","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
            {"label":"Gemini 3 Pro (High)","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}}]}}})json"},
    };
    const auto provider = test::makeAntigravityProvider(std::nullopt, now);
    std::size_t variantsTried = 0;
    for (const auto& fixture : fixtures) {
        const auto original = provider.makeSnapshot(test::antigravityReport(fixture.summary, fixture.status));
        ASSERT_FALSE(original.windows.empty());
        auto allowed = kindsOf(original);
        allowed.insert(Kind::custom);  // a window of a length no one names is a kind of its own
        // Each answer changed in turn, the other kept.
        for (int which = 0; which < 2; ++which) {
            const auto& answer = which == 0 ? fixture.summary : fixture.status;
            if (!answer) continue;
            for (const auto& [change, variant] : memberVariants(json::parse(*answer))) {
                SCOPED_TRACE(change + " in " + *answer);
                ++variantsTried;
                const std::string text = variant.dump();
                UsageSnapshot snapshot;
                ASSERT_NO_THROW(snapshot = provider.makeSnapshot(
                                    test::antigravityReport(which == 0 ? std::optional(text) : fixture.summary,
                                                            which == 1 ? std::optional(text) : fixture.status)));
                for (Kind kind : kindsOf(snapshot)) EXPECT_TRUE(allowed.count(kind)) << rawValue(kind);
            }
        }
    }
    EXPECT_GT(variantsTried, 200u);
}

}  // namespace
}  // namespace tallywick
