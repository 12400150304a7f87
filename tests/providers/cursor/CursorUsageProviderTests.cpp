/*
 * Tests how CursorUsageProvider turns a CursorUsageReport into a UsageSnapshot: quota windows and
 * their reset dates, plan name, subscription status, notes and detail groups. It also covers
 * CursorTimestampParser, a snapshot's round trip through ReadingStore across languages, and whole
 * fetches through makeDefaultCursorProvider. The mapping tests write each endpoint's answer as
 * JSON in Answers and decode it into a report. They pass that report to makeSnapshot on a provider
 * built with null collaborators and compare the result as asShown renders it. The end-to-end tests
 * use CursorWorld, which points HOME and XDG_CONFIG_HOME at a temporary directory, writes the
 * state database there through logIn, and serves both hosts from a local HTTPS server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "platform/CurlHttpTransport.h"
#include "presentation/FormatContext.h"
#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "providers/cursor/CursorTestSupport.h"
#include "providers/cursor/CursorTimestampParser.h"
#include "providers/cursor/CursorUsageProvider.h"
#include "providers/cursor/CursorWiring.h"
#include "providers/cursor/FileSystemCursorCredentialProvider.h"
#include "store/ReadingStore.h"
#include "support/HttpsTestServer.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::asShown;
using test::HttpsTestServer;
using test::TempDirectory;

// Fixed, so the FixedClock given to the provider and the expected lastUpdated agree.
const TimePoint now = *parseInternetDateTime("2026-01-10T12:00:00Z");

// Raw JSON for each of the five endpoints, in the report's order; a null pointer stands for an
// endpoint that contributed nothing and becomes std::nullopt.
struct Answers {
    const char* currentPeriod = nullptr;
    const char* usageSummary = nullptr;
    const char* legacyUsage = nullptr;
    const char* stripeProfile = nullptr;
    const char* planInfo = nullptr;
};

template <typename T>
std::optional<T> decoded(const char* body) {
    if (!body) return std::nullopt;
    return T::decode(jsondecode::parse(body));
}

// The default credentials carry only a user id and a token, so plan name and status come from the
// answers alone.
CursorUsageReport report(const Answers& answers, CursorCredentials credentials = {"user_1", "token", {}, {}, {}, {}}) {
    return {std::move(credentials),
            decoded<CursorCurrentPeriodUsageResponse>(answers.currentPeriod),
            decoded<CursorUsageSummaryResponse>(answers.usageSummary),
            decoded<CursorLegacyUsageResponse>(answers.legacyUsage),
            decoded<CursorStripeProfileResponse>(answers.stripeProfile),
            decoded<CursorPlanInfoResponse>(answers.planInfo)};
}

// Providers whose collaborators are never reached: the mapping alone.
CursorUsageProvider mappingOnly() {
    return CursorUsageProvider(ProviderCatalog::product(ProductID::cursor), nullptr, nullptr,
                               std::make_shared<FixedClock>(now));
}

// The mapped snapshot as a user reads it.
UsageSnapshot map(const Answers& answers) { return asShown(mappingOnly().makeSnapshot(report(answers), now)); }

// Builds an expected window with no reset date. The key, empty by default, becomes part of the
// window's identifier: AReadingKeptInChineseReadsInEnglish shows "cursor:billingCycle" for no key
// and "cursor:billingCycle:auto" for one.
QuotaWindow credits(QuotaWindowKind kind, const char* title, std::int64_t limit, std::int64_t used,
                    std::int64_t remaining, MetricUnit unit = MetricUnit::credits, const char* key = "") {
    QuotaWindow window{kind, title, limit, used, remaining, unit, std::nullopt};
    window.key = key;
    return window;
}

// The two pools of usage-based plans, as Cursor's dashboard names them, keyed apart.
QuotaWindow autoPool(std::int64_t used) {
    // Shares are percent windows out of 100, so a pool that is 90 % used has 10 left.
    return credits(QuotaWindowKind::billingCycle, "Cursor 模型", 100, used, 100 - used, MetricUnit::percent, "auto");
}
QuotaWindow apiPool(std::int64_t used) {
    return credits(QuotaWindowKind::billingCycle, "其他模型", 100, used, 100 - used, MetricUnit::percent, "api");
}
// Legacy request counts become a monthly window counted in requests, keyed by the model key the
// answer used.
QuotaWindow fastRequests(std::int64_t limit, std::int64_t used, std::int64_t remaining) {
    return credits(QuotaWindowKind::monthly, "快速请求", limit, used, remaining, MetricUnit::requests, "gpt-4");
}

TEST(CursorUsageProvider, MapsTheWindowsFromTheFirstSourceThatHasThem) {
    struct Case {
        const char* name;
        Answers answers;
        std::vector<QuotaWindow> windows;
    };
    using K = QuotaWindowKind;
    // Legacy counts with a positive maximum replace every other window: a total of 130 against 500
    // leaves 370, and numRequests 120 is not used beside numRequestsTotal. The included amount
    // takes used as limit minus remaining (2000 − 500 = 1500). It caps used at the limit and keeps
    // a remaining larger than the limit. A limit given alone counts as all spent. It takes the
    // summary's figures only when the current period has none. Pool shares, when present, replace
    // it.
    const std::vector<Case> cases = {
        {"legacy request counts replace every other window",
         {R"({"planUsage":{"limit":2000,"remaining":500},"spendLimitUsage":{"individualLimit":5000}})", nullptr,
          R"({"gpt-4":{"numRequests":120,"numRequestsTotal":130,"maxRequestUsage":500}})"},
         {fastRequests(500, 130, 370)}},
        {"legacy used beyond the limit is not capped",
         {nullptr, nullptr, R"({"gpt-4":{"numRequests":600,"maxRequestUsage":500}})"},
         {fastRequests(500, 600, 0)}},
        {"a legacy maximum of 0 leaves the included credit",
         {R"({"planUsage":{"limit":2000,"remaining":500}})", nullptr, R"({"gpt-4":{"maxRequestUsage":0}})"},
         {credits(K::billingCycle, "包含额度", 2000, 1500, 500)}},
        {"more remaining than the limit",
         {R"({"planUsage":{"limit":2000,"remaining":2500}})"},
         {credits(K::billingCycle, "包含额度", 2000, 0, 2500)}},
        {"spent beyond the limit",
         {R"({"planUsage":{"limit":2000,"includedSpend":2600}})"},
         {credits(K::billingCycle, "包含额度", 2000, 2000, 0)}},
        {"the summary's amounts when the plan usage has none",
         {R"({"planUsage":{"totalSpend":900}})", R"({"individualUsage":{"plan":{"limit":2000,"used":300}}})"},
         {credits(K::billingCycle, "包含额度", 2000, 300, 1700)}},
        {"a limit alone counts as all spent",
         {R"({"planUsage":{"limit":2000}})"},
         {credits(K::billingCycle, "包含额度", 2000, 2000, 0)}},
        {"one pool's share: the other pool left out is 0, the blended total no window",
         {R"({"planUsage":{"totalPercentUsed":37.5,"autoPercentUsed":90}})"},
         {autoPool(90), apiPool(0)}},
        {"the blended total alone is no window", {R"({"planUsage":{"limit":0,"totalPercentUsed":-4}})"}, {}},
        {"a negative share", {R"({"planUsage":{"limit":0,"apiPercentUsed":-4}})"}, {autoPool(0), apiPool(0)}},
        {"the pools win over the included amount",
         {R"({"planUsage":{"limit":2000,"remaining":500,"totalPercentUsed":82,"autoPercentUsed":10}})"},
         {autoPool(10), apiPool(0)}},
        {"left-out remaining, bonus and share are 0: the included amount is used up",
         {R"({"planUsage":{"limit":2000,"includedSpend":2000,"totalSpend":2000}})"},
         {credits(K::billingCycle, "包含额度", 2000, 2000, 0)}},
        {"both pools from one answer: the current period's left-out share is 0, not the summary's",
         {R"({"planUsage":{"autoPercentUsed":5}})", R"({"individualUsage":{"plan":{"apiPercentUsed":1e300}}})"},
         {autoPool(5), apiPool(0)}},
        {"the summary's pools when the current period has none, a huge share clamped",
         {R"({"planUsage":{"autoPercentUsed":null}})", R"({"individualUsage":{"plan":{"apiPercentUsed":1e300}}})"},
         {autoPool(0), apiPool(100)}},
        {"the individual spend limit",
         {R"({"planUsage":{},"spendLimitUsage":{"individualLimit":5000,"individualUsed":1200,"pooledUsed":9}})"},
         {credits(K::custom, "按需预算", 5000, 1200, 3800)}},
        {"a pooled limit of 0 gives way to the summary's on-demand usage",
         {R"({"spendLimitUsage":{"pooledLimit":0}})",
          R"({"individualUsage":{"plan":{},"onDemand":{"enabled":true,"used":300,"limit":1000}}})"},
         {credits(K::custom, "按需用量", 1000, 300, 700)}},
        {"disabled on-demand usage",
         {nullptr, R"({"individualUsage":{"plan":{},"onDemand":{"enabled":false,"used":300,"limit":1000}}})"},
         {}},
    };
    // Shares are clamped to 0–100, so −4 reads as 0 and 1e300 as 100. A pool the answer leaves out
    // is 0 only when the other pool came from the same answer; the summary does not fill the gap.
    // The spend limit gives 5000 − 1200 = 3800 and ignores pooledUsed. A pooled limit of 0 gives
    // way to the summary's enabled on-demand figures, 1000 − 300 = 700, and disabled on-demand
    // usage makes no window.
    for (const auto& c : cases) EXPECT_EQ(map(c.answers).windows, c.windows) << c.name;
}

TEST(CursorUsageProvider, ResetsEveryWindowAtTheFirstReadableCycleEnd) {
    const auto end = *parseInternetDateTime("2026-02-01T00:00:00Z");
    // The current period's "soon" cannot be read, so the summary's end applies; the millisecond
    // text, the padded ISO text and the offset time all name the instant asserted here.
    for (const char* text : {"1769904000000", " 2026-02-01T00:00:00.000Z ", "2026-02-01T08:00:00+08:00"}) {
        Answers answers{nullptr, nullptr, nullptr, nullptr, nullptr};
        std::string summary =
            std::string(R"({"billingCycleEnd":")") + text + R"(","individualUsage":{"plan":{"limit":10,"used":1}}})";
        // The spend limit and the summary's included amount make two windows, and both get the
        // same reset.
        answers.currentPeriod = R"({"billingCycleEnd":"soon","spendLimitUsage":{"individualLimit":5}})";
        // summary outlives the map call below, so the pointer stays valid for this iteration.
        answers.usageSummary = summary.c_str();
        auto snapshot = map(answers);
        ASSERT_EQ(snapshot.windows.size(), 2u);
        EXPECT_EQ(snapshot.windows[0].resetDate, end) << text;
        EXPECT_EQ(snapshot.windows[1].resetDate, end) << text;
    }
    // A request-based enterprise answer names one moment as both start and end: no cycle.
    auto enterprise =
        map({.currentPeriod = R"({"billingCycleStart":"1797206400000","billingCycleEnd":"1797206400000"})",
             .usageSummary = R"({"billingCycleEnd":"2026-02-01T00:00:00Z"})",
             .legacyUsage = R"({"gpt-4":{"numRequests":1,"maxRequestUsage":500}})"});
    ASSERT_EQ(enterprise.windows.size(), 1u);
    EXPECT_EQ(enterprise.windows[0].resetDate, end);
}

TEST(CursorTimestampParser, ReadsMillisecondsAndInternetDateTimes) {
    EXPECT_EQ(CursorTimestampParser::date("1769904000000"), parseInternetDateTime("2026-02-01T00:00:00Z"));
    // A millisecond count may carry a plus sign, and the ISO form keeps its fractional seconds.
    EXPECT_EQ(CursorTimestampParser::date("+1769904000123"), *parseInternetDateTime("2026-02-01T00:00:00.123Z"));
    // A negative count lies before the epoch: −1000 ms is one second before it.
    EXPECT_EQ(CursorTimestampParser::date("-1000"), *timePointFromUnixSeconds(-1));
    EXPECT_EQ(CursorTimestampParser::date("2026-02-01T00:00:00.123Z"), *timePointFromUnixSeconds(1769904000.123));
    // Rejected: absent, blank, a lone sign, trailing junk, a count beyond 64 bits, even the
    // largest 64-bit count, and a date without a time.
    for (std::optional<std::string> none :
         {std::optional<std::string>(), std::optional<std::string>(" \n"), std::optional<std::string>("+"),
          std::optional<std::string>("12a"), std::optional<std::string>("99999999999999999999"),
          std::optional<std::string>("9223372036854775807"), std::optional<std::string>("2026-02-01")}) {
        EXPECT_FALSE(CursorTimestampParser::date(none)) << none.value_or("(absent)");
    }
}

TEST(CursorUsageProvider, NamesThePlanAndItsStatus) {
    // Maps a report and returns the plan name's text; the default credentials store no membership.
    auto plan = [](Answers answers, CursorCredentials credentials = {"u", "t", {}, {}, {}, {}}) {
        return textOf(mappingOnly().makeSnapshot(report(answers, std::move(credentials)), now).planName);
    };
    // The plan info's name and a non-empty price are joined with " · " and win over stripe's
    // membership; an empty price leaves the name alone.
    EXPECT_EQ(plan({.stripeProfile = R"({"membershipType":"free"})",
                    .planInfo = R"({"planInfo":{"planName":"Pro","price":"$20/mo"}})"}),
              "Pro · $20/mo");
    EXPECT_EQ(plan({.planInfo = R"({"planInfo":{"planName":"Pro","price":""}})"}), "Pro");
    // An empty plan-info name falls back to stripe's membership, capitalized.
    EXPECT_EQ(plan({.stripeProfile = R"({"membershipType":"pro"})", .planInfo = R"({"planInfo":{"planName":""}})"}),
              "Pro");
    // A summary membership is title-cased word by word, so "PRO PLUS" reads "Pro Plus".
    EXPECT_EQ(plan({.usageSummary = R"({"membershipType":"PRO PLUS"})"}), "Pro Plus");
    // Once stripe's answer is present, it is taken over the summary's even when its membership is
    // empty, which leaves the default "Cursor".
    EXPECT_EQ(plan({.usageSummary = R"({"membershipType":"pro"})", .stripeProfile = R"({"membershipType":""})"}),
              "Cursor");
    // With no answer naming a plan, the membership stored with the login is used.
    EXPECT_EQ(plan({}, {"u", "t", {}, "ultra", {}, {}}), "Ultra");
    EXPECT_EQ(plan({}), "Cursor");

    // The stored subscription status is the credentials' fifth field.
    auto status = [](Answers answers, std::optional<std::string> stored) {
        return mappingOnly()
            .makeSnapshot(report(answers, {"u", "t", {}, {}, std::move(stored), {}}), now)
            .subscriptionStatus;
    };
    // Stripe's status beats the stored one and is read without regard to case: Past_Due maps to
    // expired and ACTIVE to active.
    EXPECT_EQ(status({.stripeProfile = R"({"subscriptionStatus":"Past_Due"})"}, "active"), SubscriptionStatus::expired);
    EXPECT_EQ(status({}, "trialing"), SubscriptionStatus::trial);
    EXPECT_EQ(status({.stripeProfile = R"({"subscriptionStatus":"ACTIVE"})"}, {}), SubscriptionStatus::active);
    // An unmapped stripe status is unknown even when the stored one says active; a stripe answer
    // without a status falls back to the stored one, where cancelled is expired.
    EXPECT_EQ(status({.stripeProfile = R"({"subscriptionStatus":"incomplete"})"}, "active"),
              SubscriptionStatus::unknown);
    EXPECT_EQ(status({.stripeProfile = R"({})"}, "cancelled"), SubscriptionStatus::expired);
    EXPECT_EQ(status({}, {}), SubscriptionStatus::unknown);
}

TEST(CursorUsageProvider, WritesNotesAndDetails) {
    // Pins locale and time zone so that formatted dates and amounts are stable.
    ScopedFormatContext context({"en_US", "UTC"});
    const char* first = "来自 Cursor 本机登录态与非官方 Dashboard API；接口可能随版本变化。";
    // Cursor's own sentence comes first, as Cursor shows it; a blank one is none.
    EXPECT_EQ(
        map({.currentPeriod = R"({"displayMessage":" \n"})", .usageSummary = R"({"membershipType":"pro"})"}).notes,
        (std::vector<Message>{first, "当前套餐：pro"}));
    // Control characters are stripped from Cursor's sentence before it leads the notes.
    EXPECT_EQ(map({.currentPeriod = R"({"displayMessage":"You've hit your usage limit\u0007"})"}).notes,
              (std::vector<Message>{"You've hit your usage limit", first}));
    EXPECT_EQ(map({.currentPeriod = R"({})", .usageSummary = R"({"membershipType":"pro"})"}).notes,
              (std::vector<Message>{first, "当前套餐：pro"}));
    // With no membership anywhere, the second note points the user to the dashboard instead of
    // naming the plan.
    EXPECT_EQ(map({}).notes, (std::vector<Message>{first, "请在 Cursor Dashboard 核对账单细节。"}));

    // The account group holds the email, the user id and the cycle end rendered in the pinned
    // context. In the usage group, a limit of 2000 cents with 500 remaining gives $15.00 / $20.00,
    // and a balance of −1234 cents shows as $12.34 prepaid. The shares become windows and do not
    // appear among the details. The summary's 1 of 2 is ignored because the current period had
    // figures.
    auto snapshot = asShown(mappingOnly().makeSnapshot(
        report({.currentPeriod = R"({"billingCycleEnd":"1769904000000","planUsage":{"limit":2000,"remaining":500,
                                     "totalPercentUsed":75.5,"autoPercentUsed":10.4,"apiPercentUsed":101}})",
                .usageSummary = R"({"individualUsage":{"plan":{"used":1,"limit":2}}})",
                .stripeProfile = R"({"customerBalance":-1234})"},
               {"auth0|user_1", "t", {}, {}, {}, "dev@example.com"}),
        now));
    // A report mapped this way counts as authenticated through the system session.
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::systemSession));
    EXPECT_EQ(snapshot.source, SnapshotSource::systemSession);
    EXPECT_EQ(snapshot.lastUpdated, now);
    EXPECT_EQ(
        snapshot.detailGroups,
        (std::vector<UsageDetailGroup>{
            {"账号",
             {{"账号", "dev@example.com"}, {"用户 ID", "auth0|user_1"}, {"账期结束", "Feb 1, 2026, 12:00\u202FAM"}}},
            {"用量", {{"包含额度", "$15.00 / $20.00"}, {"预付余额", "$12.34"}}},
            {"获取方式",
             {{"凭据来源", "Cursor Desktop 本地登录态"},
              {"用量接口", "api2.cursor.sh + cursor.com/api"},
              {"官方 Dashboard", "https://cursor.com/dashboard/usage"}}}}));

    // The summary's figures only when the current period gave none; a blank report says so.
    auto summaryOnly =
        map({.usageSummary = R"({"individualUsage":{"plan":{"used":1500,"limit":2000,"totalPercentUsed":75}}})"});
    // 1500 of 2000 cents taken from the summary give the same $15.00 / $20.00.
    EXPECT_EQ(summaryOnly.detailGroups.at(1).items, (std::vector<UsageDetailItem>{{"包含额度", "$15.00 / $20.00"}}));
    // An empty planUsage and a zero balance leave nothing to show: no window, a single status
    // item, and an account group holding only the user id.
    auto blank = map({.currentPeriod = R"({"planUsage":{}})", .stripeProfile = R"({"customerBalance":0})"});
    EXPECT_TRUE(blank.windows.empty());
    EXPECT_EQ(blank.detailGroups.at(1).items,
              (std::vector<UsageDetailItem>{{"状态", "已连接，但当前响应缺少可展示字段"}}));
    EXPECT_EQ(blank.detailGroups.at(0).items, (std::vector<UsageDetailItem>{{"用户 ID", "user_1"}}));
}

// The answers of usage-based plans (Pro, Pro+, Ultra), free plans and token-based enterprise
// contracts, beside an old request plan.
const char* ultraWithBonus =
    R"({"billingCycleStart":"1787312054000","billingCycleEnd":"1789990454000","planUsage":{"totalSpend":138473,
        "includedSpend":40000,"bonusSpend":98473,"limit":40000,"remainingBonus":false,"autoPercentUsed":31.9,
        "apiPercentUsed":85.6,"totalPercentUsed":39.6},"spendLimitUsage":{"limitType":"user"},"enabled":true})";
// The same account as the summary reports it, with ISO dates and an on-demand block that is
// disabled with a null limit.
const char* ultraSummary =
    R"({"billingCycleStart":"2026-08-21T11:34:14.000Z","billingCycleEnd":"2026-09-21T11:34:14.000Z",
        "membershipType":"ultra","limitType":"user","isUnlimited":false,"individualUsage":{"plan":{"enabled":true,
        "used":18200,"limit":40000,"remaining":21800,"breakdown":{"included":18200,"bonus":0,"total":18200},
        "autoPercentUsed":10,"apiPercentUsed":41,"totalPercentUsed":15.2},"onDemand":{"enabled":false,"used":0,
        "limit":null,"remaining":null}},"teamUsage":{}})";

// One plan's answers, with its expected windows, its usage details and whether the bonus note
// appears.
struct PlanShape {
    const char* name;
    Answers answers;
    std::vector<QuotaWindow> windows;    // reset dates aside
    std::vector<UsageDetailItem> usage;  // the "用量" group
    bool saysBonus = false;
};

// Clears reset dates so that shapes can be written without them; resets are checked after the
// loop.
std::vector<QuotaWindow> withoutResets(std::vector<QuotaWindow> windows) {
    for (auto& window : windows) window.resetDate.reset();
    return windows;
}

TEST(CursorUsageProvider, ReadsUsageBasedFreeAndEnterprisePlans) {
    ScopedFormatContext context({"en_US", "UTC"});
    using K = QuotaWindowKind;
    // A window whose share is unknown: no remaining, counted in credits, no reset.
    auto unknownShare = [](const char* title, std::optional<std::int64_t> limit, std::optional<std::int64_t> used) {
        return QuotaWindow{K::billingCycle, title, limit, used, std::nullopt, MetricUnit::credits, std::nullopt};
    };
    // Ultra's shares of 31.9 and 85.6 round to 32 and 86. Cents print as dollars: 40000 as
    // $400.00, bonus 98473 as $984.73 and total 138473 as $1,384.73. A spend of 50000 over a 40000
    // limit without bonus caps used at 40000 and shows $500.00 spent. The enterprise cap of 50000
    // with 12345 used leaves 37655. A null cap and an absent cap print different texts. Legacy
    // counts without a maximum are ignored, while with one they replace the pools.
    const std::vector<PlanShape> shapes = {
        {"Ultra drawing bonus usage: the two pools, not Cursor's blended 40 %",
         {.currentPeriod = ultraWithBonus},
         {autoPool(32), apiPool(86)},
         {{"包含额度", "$400.00 / $400.00"}, {"赠送用量", "$984.73"}, {"本期花费", "$1,384.73"}},
         true},
        {"Pro without bonus, without remaining or used",
         {.currentPeriod = R"({"planUsage":{"totalSpend":1500,"includedSpend":1500,"bonusSpend":0,"limit":2000,
                              "autoPercentUsed":40.2,"apiPercentUsed":34.8,"totalPercentUsed":75},
                              "spendLimitUsage":{"individualLimit":5000,"individualUsed":1200}})"},
         {autoPool(40), apiPool(35), credits(K::custom, "按需预算", 5000, 1200, 3800)},
         {{"包含额度", "$15.00 / $20.00"}, {"本期花费", "$15.00"}, {"按需用量", "$12.00 / $50.00"}}},
        {"Pro that hit its limit, told 82 % left by the blended total",
         {.currentPeriod = R"({"billingCycleStart":"1796083200000","billingCycleEnd":"1798761600000",
                              "planUsage":{"totalSpend":2000,"includedSpend":2000,"limit":2000,"autoPercentUsed":64,
                              "apiPercentUsed":100,"totalPercentUsed":18},"spendLimitUsage":{"limitType":"user"},
                              "displayMessage":"You've hit your usage limit"})"},
         {autoPool(64), apiPool(100)},
         {{"包含额度", "$20.00 / $20.00"}, {"本期花费", "$20.00"}}},
        {"members left out by the protocol are 0, not another answer's",
         {.currentPeriod = R"({"planUsage":{"includedSpend":2000,"limit":2000,"apiPercentUsed":100}})",
          .usageSummary = R"({"individualUsage":{"plan":{"limit":2000,"remaining":500,"autoPercentUsed":30}}})"},
         {autoPool(0), apiPool(100)},
         {{"包含额度", "$20.00 / $20.00"}}},
        {"the summary alone, with ISO dates",
         {.usageSummary = ultraSummary},
         {autoPool(10), apiPool(41)},
         {{"包含额度", "$182.00 / $400.00"}, {"本期花费", "$182.00"}}},
        {"bonus without percentages: the share left is unknown, not 0",
         {.currentPeriod =
              R"({"planUsage":{"totalSpend":138473,"includedSpend":40000,"bonusSpend":98473,"limit":40000}})"},
         {unknownShare("包含额度", 40000, std::nullopt)},
         {{"包含额度", "$400.00 / $400.00"}, {"赠送用量", "$984.73"}, {"本期花费", "$1,384.73"}},
         true},
        {"spend beyond the limit without bonus uses the included amount up; it is no gift",
         {.currentPeriod = R"({"planUsage":{"totalSpend":50000,"limit":40000}})"},
         {credits(K::billingCycle, "包含额度", 40000, 40000, 0)},
         {{"包含额度", "$400.00 / $400.00"}, {"本期花费", "$500.00"}}},
        {"free plan: the pools alone",
         {.currentPeriod = R"({"planUsage":{"totalSpend":0,"includedSpend":0,"limit":0,"autoPercentUsed":12.4,
                              "apiPercentUsed":0,"totalPercentUsed":6}})"},
         {autoPool(12), apiPool(0)},
         {{"本期花费", "$0.00"}}},
        {"free plan without percentages: no window rather than a used-up one",
         {.currentPeriod = R"({"planUsage":{"limit":0,"totalSpend":0}})"},
         {},
         {{"本期花费", "$0.00"}}},
        {"enterprise contract with a cap",
         {.currentPeriod = "{}",
          .usageSummary = R"({"membershipType":"enterprise","individualUsage":{"overall":{"enabled":true,
                             "used":12345,"limit":50000}},"teamUsage":{}})"},
         {credits(K::billingCycle, "个人用量", 50000, 12345, 37655)},
         {{"本期花费", "$123.45"}, {"用量上限", "$500.00"}}},
        {"enterprise contract without a cap: the spend, no share",
         {.usageSummary = R"({"individualUsage":{"overall":{"enabled":true,"used":12345,"limit":null}}})"},
         {unknownShare("个人用量", std::nullopt, 12345)},
         {{"本期花费", "$123.45"}, {"用量上限", "无上限"}}},
        {"enterprise contract that does not say its cap",
         {.usageSummary = R"({"individualUsage":{"overall":{"used":12345}}})"},
         {unknownShare("个人用量", std::nullopt, 12345)},
         {{"本期花费", "$123.45"}, {"用量上限", "未知"}}},
        {"a request count without a maximum means nothing on a usage-based plan",
         {.currentPeriod = R"({"planUsage":{"autoPercentUsed":20}})",
          .legacyUsage = R"({"gpt-4":{"numRequests":3,"numRequestsTotal":3,"maxRequestUsage":null}})"},
         {autoPool(20), apiPool(0)},
         {{"状态", "已连接，但当前响应缺少可展示字段"}}},
        {"old request plan, as before",
         {.currentPeriod = R"({"planUsage":{"totalPercentUsed":20}})",
          .legacyUsage = R"({"gpt-4":{"numRequests":120,"numRequestsTotal":130,"maxRequestUsage":500}})"},
         {fastRequests(500, 130, 370)},
         {{"状态", "已连接，但当前响应缺少可展示字段"}}},
        {"request-based enterprise answer without planUsage: the request counts",
         {.currentPeriod = R"({"billingCycleStart":"1797206400000","billingCycleEnd":"1797206400000",
                              "displayThreshold":100})",
          .legacyUsage = R"({"gpt-4":{"numRequests":42,"numRequestsTotal":42,"maxRequestUsage":500}})"},
         {fastRequests(500, 42, 458)},
         {{"状态", "已连接，但当前响应缺少可展示字段"}}},
    };
    const std::string bonusNote = "本期含赠送用量：超出包含额度的部分由 Cursor 赠送，不算用完。";
    // For each shape, the windows, the usage group and the presence of the bonus note are checked.
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        auto snapshot = map(shape.answers);
        EXPECT_EQ(withoutResets(snapshot.windows), shape.windows);
        // The usage group is the second of three, so its index is fixed only once there are
        // exactly three groups.
        ASSERT_EQ(snapshot.detailGroups.size(), 3u);
        EXPECT_EQ(snapshot.detailGroups[1].items, shape.usage);
        EXPECT_EQ(std::find(snapshot.notes.begin(), snapshot.notes.end(), bonusNote) != snapshot.notes.end(),
                  shape.saysBonus);
    }

    // Every window of the plan resets at the cycle's end, from milliseconds or ISO text.
    for (const char* answer : {ultraWithBonus, ultraSummary}) {
        // ultraWithBonus gives its end in milliseconds and ultraSummary as ISO text; both must
        // name the instant asserted below.
        auto snapshot =
            map(answer == ultraWithBonus ? Answers{.currentPeriod = answer} : Answers{.usageSummary = answer});
        for (const auto& window : snapshot.windows) {
            EXPECT_EQ(window.resetDate, parseInternetDateTime("2026-09-21T11:34:14Z")) << textOf(window.title);
        }
    }
    // Bonus usage is not running out: the tightest pool is the other models' one.
    auto ultra = map({.currentPeriod = ultraWithBonus});
    // The Cursor-models pool at 32 % is available despite bonus spend beyond the included amount;
    // the tightest pool is the other models' at 86 %.
    EXPECT_EQ(ultra.windows.at(0).state(), QuotaState::available);
    EXPECT_EQ(ultra.mostConstrainedWindow()->title, "其他模型");
    // A user Cursor tells "You've hit your usage limit" sees a pool used up, not 82 % left.
    auto hit = map({.currentPeriod = R"({"planUsage":{"limit":2000,"includedSpend":2000,"autoPercentUsed":64,
                                        "apiPercentUsed":100,"totalPercentUsed":18},
                                        "displayMessage":"You've hit your usage limit"})"});
    EXPECT_EQ(hit.mostConstrainedWindow()->title, "其他模型");
    EXPECT_EQ(hit.mostConstrainedWindow()->state(), QuotaState::depleted);
    EXPECT_EQ(hit.notes.at(0), "You've hit your usage limit");
}

// The texts are made while the process speaks Chinese, kept in the shared store and read by a
// process that speaks English: what the reader sees is English, amounts in its own locale, and
// every window keeps its identifier.
TEST(CursorUsageProvider, AReadingKeptInChineseReadsInEnglish) {
    // note is the index, in the decoded notes, of the note to check, and noteText its expected
    // English.
    struct Case {
        const char* name;
        UsageSnapshot snapshot;
        const char* planName;
        std::vector<std::string> windowTitles;
        std::vector<std::string> windowIds;
        std::size_t note;
        const char* noteText;
    };
    const std::vector<Case> cases = {
        {"usage-based plan drawing bonus usage",
         mappingOnly().makeSnapshot(
             report({.currentPeriod = ultraWithBonus, .stripeProfile = R"({"membershipType":"ultra"})"}), now),
         "Ultra",
         {"Cursor models", "Other models"},
         {"cursor:billingCycle:auto", "cursor:billingCycle:api"},
         2,
         "This period includes bonus usage: what goes beyond the included usage is a gift from Cursor and is not "
         "used up."},
        {"old request plan with an on-demand budget",
         mappingOnly().makeSnapshot(report({.usageSummary = R"({"membershipType":"pro"})",
                                            .legacyUsage = R"({"gpt-4":{"numRequests":120,"maxRequestUsage":500}})"}),
                                    now),
         "Pro",
         {"Fast requests"},
         {"cursor:monthly:gpt-4"},
         1,
         "Current plan: pro"},
        {"enterprise contract",
         mappingOnly().makeSnapshot(
             report({.currentPeriod = R"({"spendLimitUsage":{"individualLimit":5000,"individualUsed":1200}})",
                     .usageSummary = R"({"individualUsage":{"overall":{"used":12345,"limit":50000}}})"}),
             now),
         "Cursor",
         {"Your usage", "On-demand budget"},
         {"cursor:billingCycle", "cursor:custom"},
         0,
         "From Cursor's local login and the unofficial dashboard API; the API may change between versions."},
        {"no login",
         mappingOnly().notLoggedInSnapshot(),
         "Cursor",
         {},
         {},
         0,
         "No login found in Cursor's data directory on this machine. Sign in to Cursor Desktop first."},
    };
    // Restores the Chinese catalog however the test ends, so later tests in the process see
    // Chinese texts again.
    struct SpeakChineseAgain {
        ~SpeakChineseAgain() { MessageCatalog::use(Language::chinese); }
    } restore;
    ScopedFormatContext context({"en_US", "UTC"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The snapshot is encoded while Chinese is the catalog language and decoded under English;
        // reading English back shows the stored form is not the rendered Chinese text.
        MessageCatalog::use(Language::chinese);
        const std::string kept = ReadingStore::encodeSnapshot(c.snapshot);
        MessageCatalog::use(Language::english);
        const auto read = ReadingStore::decodeSnapshot(kept);
        ASSERT_TRUE(read);
        EXPECT_EQ(textOf(read->planName), c.planName);
        std::vector<std::string> titles, ids;
        for (const auto& window : read->windows) {
            titles.push_back(textOf(window.title));
            // An identifier joins product, window kind and key; a window with no key has no third
            // part.
            ids.push_back(read->windowId(window));
        }
        EXPECT_EQ(titles, c.windowTitles);
        EXPECT_EQ(ids, c.windowIds);
        // Guards the index before the note is read.
        ASSERT_GT(read->notes.size(), c.note);
        EXPECT_EQ(textOf(read->notes[c.note]), c.noteText);
    }
    // Amounts stay amounts: drawn by the reader, in its language and locale.
    MessageCatalog::use(Language::chinese);
    // Encoded under Chinese and decoded under English again: amounts are formatted on reading,
    // with the reader's digit grouping.
    const auto bonus = ReadingStore::decodeSnapshot(ReadingStore::encodeSnapshot(cases[0].snapshot));
    MessageCatalog::use(Language::english);
    ASSERT_TRUE(bonus);
    std::vector<std::string> usage;
    for (const auto& item : bonus->detailGroups.at(1).items)
        usage.push_back(textOf(item.title) + ": " + textOf(item.value));
    EXPECT_EQ(usage, (std::vector<std::string>{"Included usage: $400.00 / $400.00", "Bonus usage: $984.73",
                                               "Spent this period: $1,384.73"}));
    // The last account item is the cycle end, rendered in the reader's en_US, UTC context.
    EXPECT_EQ(textOf(bonus->detailGroups.at(0).items.back().value), "Sep 21, 2026, 11:34\u202FAM");
}

// Cursor Desktop on disk and Cursor's two hosts on 127.0.0.1.
struct CursorWorld {
    TempDirectory config;
    HttpsTestServer server{{"api2.cursor.sh", "cursor.com"}};
    // HOME and XDG_CONFIG_HOME both point into the temporary directory. The credential provider
    // therefore looks for the state database under cfg/Cursor and shows paths relative to ~.
    MapEnvironment environment{{"HOME", config.path().string()}, {"XDG_CONFIG_HOME", (config.path() / "cfg").string()}};
    // The default wiring, over a transport that reaches the local server.
    ProviderPointer provider = makeDefaultCursorProvider(
        environment, std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{}, server.environment()));

    void logIn() {
        // Stores a token with subject user_9 and no exp, plus a stored membership of pro.
        test::writeStateDatabase(
            config.path() / "cfg/Cursor/User/globalStorage/state.vscdb",
            {{"cursorAuth/accessToken", test::jwt(R"({"sub":"user_9"})")}, {"cursorAuth/stripeMembershipType", "pro"}});
    }
};

TEST(CursorUsageProvider, AsksForACursorLoginWithoutTouchingTheNetwork) {
    CursorWorld world;
    // Without the database the provider answers with a needs-login snapshot and sends no request.
    auto snapshot = asShown(world.provider->fetchUsage());
    EXPECT_EQ(world.server.requestCount(), 0u);
    EXPECT_EQ(snapshot.product, ProviderCatalog::product(ProductID::cursor));
    EXPECT_EQ(snapshot.planName, "Cursor");
    EXPECT_EQ(snapshot.authState, AuthState::needsLogin(AuthMethod::systemSession));
    EXPECT_TRUE(snapshot.windows.empty());
    EXPECT_EQ(snapshot.source, SnapshotSource::systemSession);
    // The second note names the database path, shortened with ~ because it lies under HOME.
    EXPECT_EQ(snapshot.notes,
              (std::vector<Message>{"未在本机 Cursor 数据目录找到登录态。请先在 Cursor Desktop 完成登录。",
                                    "读取路径：~/cfg/Cursor/User/globalStorage/state.vscdb"}));
    EXPECT_EQ(snapshot.detailGroups,
              (std::vector<UsageDetailGroup>{{"获取方式",
                                              {{"凭据来源", "Cursor Desktop 本地登录态"},
                                               {"Cursor agent 登录态", "~/.cursor/cli-config.json"},
                                               {"官方 Dashboard", "https://cursor.com/dashboard/usage"}}}}));
    // A path outside HOME is shown as it is.
    EXPECT_EQ(displayPath("/elsewhere/state.vscdb", world.environment), "/elsewhere/state.vscdb");
}

TEST(CursorUsageProvider, ReadsTheAccountEndToEnd) {
    CursorWorld world;
    world.logIn();
    world.server.respond("POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage", 200,
                         R"({"planUsage":{"limit":2000,"remaining":500}})");
    world.server.respond("GET", "/api/auth/stripe", 200, R"({"subscriptionStatus":"active"})");
    // The three routes not answered explicitly get 401 and leave their members empty; the two 200
    // answers are still mapped.
    world.server.setDefaultHandler([](const httplib::Request&, httplib::Response& response) { response.status = 401; });

    auto snapshot = asShown(world.provider->fetchUsage());
    EXPECT_EQ(world.server.requestCount(), 5u);
    EXPECT_EQ(snapshot.planName, "Pro");  // from the stored membership
    EXPECT_EQ(snapshot.subscriptionStatus, SubscriptionStatus::active);
    // A limit of 2000 with 500 remaining gives used 1500.
    EXPECT_EQ(snapshot.windows,
              (std::vector<QuotaWindow>{credits(QuotaWindowKind::billingCycle, "包含额度", 2000, 1500, 500)}));
}

TEST(CursorUsageProvider, AnAccountEveryEndpointRefusesNeedsALogin) {
    CursorWorld world;
    world.logIn();
    // Every endpoint answers 403, so no member is filled and the fetch asks for a login.
    world.server.setDefaultHandler([](const httplib::Request&, httplib::Response& response) { response.status = 403; });
    try {
        world.provider->fetchUsage();
        FAIL() << "expected authenticationRequired";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.kind(), ProviderError::Case::authenticationRequired);
        EXPECT_EQ(error.product(), ProductID::cursor);
    }
}

// Cursor ends web sessions after hours although the token's own expiry is weeks away.
TEST(CursorUsageProvider, ReadsTheLoginAgainWhenCursorEndsTheSession) {
    const std::string renewed = test::jwt(R"({"sub":"user_9","sid":"renewed"})");
    for (bool desktopLoggedInAgain : {true, false}) {
        SCOPED_TRACE(desktopLoggedInAgain ? "Cursor Desktop has a new login" : "the same login");
        CursorWorld world;
        world.logIn();
        std::once_flag renewal;
        // Any request without the renewed token in its Authorization header or cookie gets 401. In
        // the first case, the first such request also replaces the database with one holding the
        // renewed token, once only.
        world.server.setDefaultHandler([&](const httplib::Request& request, httplib::Response& response) {
            const std::string credentials =
                request.get_header_value("Authorization") + request.get_header_value("Cookie");
            if (credentials.find(renewed) == std::string::npos) {
                if (desktopLoggedInAgain) {
                    std::call_once(renewal, [&] {
                        const auto database = world.config.path() / "cfg/Cursor/User/globalStorage/state.vscdb";
                        std::filesystem::remove(database);
                        test::writeStateDatabase(database, {{"cursorAuth/accessToken", renewed}});
                    });
                }
                response.status = 401;
                response.set_content(R"({"error":"unauthorized"})", "application/json");
            } else if (request.path == "/api/usage-summary") {
                response.set_content(ultraSummary, "application/json");
            } else {
                response.status = 403;
            }
        });
        if (desktopLoggedInAgain) {
            auto snapshot = world.provider->fetchUsage();
            // Five requests with the old token, then five more after the provider reads the login
            // again.
            EXPECT_EQ(world.server.requestCount(), 10u);
            // ultraSummary's Cursor-models share is 10 %.
            EXPECT_EQ(snapshot.windows.at(0).used, 10);  // the summary's Cursor-models pool
        } else {
            try {
                world.provider->fetchUsage();
                ADD_FAILURE() << "expected authenticationRequired";
            } catch (const ProviderError& error) {
                EXPECT_EQ(error.kind(), ProviderError::Case::authenticationRequired);
            }
            EXPECT_EQ(world.server.requestCount(), 5u);  // asked once: the login had not changed
        }
    }
}

// A contract without a plan block is read, not taken for a missing login.
TEST(CursorUsageProvider, ReadsAnEnterpriseContractEndToEnd) {
    CursorWorld world;
    world.logIn();
    // Only a millisecond cycle end, with no planUsage block.
    world.server.respond("POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage", 200,
                         R"({"billingCycleEnd":"1789990454000"})");
    world.server.respond("GET", "/api/usage-summary", 200,
                         R"({"membershipType":"enterprise","individualUsage":{"overall":{"enabled":true,"used":250000,
                             "limit":null}},"teamUsage":{}})");
    // A legacy count with a null maximum gives no request window.
    world.server.respond("GET", "/api/usage", 200, R"({"gpt-4":{"numRequests":0,"maxRequestUsage":null}})");
    world.server.setDefaultHandler([](const httplib::Request&, httplib::Response& response) { response.status = 403; });

    auto snapshot = asShown(world.provider->fetchUsage());
    // The summary's membership, capitalized.
    EXPECT_EQ(snapshot.planName, "Enterprise");
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::systemSession));
    // The overall block gives a window with the spend but no limit or remaining, reset at the
    // current period's cycle end.
    EXPECT_EQ(snapshot.windows,
              (std::vector<QuotaWindow>{{QuotaWindowKind::billingCycle, "个人用量", std::nullopt, 250000, std::nullopt,
                                         MetricUnit::credits, parseInternetDateTime("2026-09-21T11:34:14Z")}}));
    // Without a limit the window's state is unknown rather than available or depleted.
    EXPECT_EQ(snapshot.windows[0].state(), QuotaState::unknown);
}

}  // namespace
}  // namespace tallywick
