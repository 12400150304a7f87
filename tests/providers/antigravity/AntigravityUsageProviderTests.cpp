/*
 * Checks how AntigravityUsageProvider turns the two language-server answers into a UsageSnapshot,
 * how reset-time texts are parsed, and how the default wiring finds and reads a real
 * StandInLanguageServer child process. Mapping tests build a report from JSON texts, run
 * makeSnapshot on a provider whose clock is fixed at now, and compare the drawn result with a
 * snapshot written in plain texts. Fetch tests point the provider at an HttpsTestServer through an
 * AntigravityServerHandle, so the whole path from request to snapshot runs. The wiring tests swap
 * only ps for a filtering script, so concurrent test runs do not see each other's children.
 */
#include <gtest/gtest.h>

#include "AntigravityTestSupport.h"
#include "model/ProviderError.h"
#include "platform/CurlHttpTransport.h"
#include "providers/ProviderCatalog.h"
#include "providers/antigravity/AntigravityTimestampParser.h"
#include "providers/antigravity/AntigravityUsageProvider.h"
#include "providers/antigravity/AntigravityWiring.h"
#include "support/HttpsTestServer.h"

namespace tallywick {
namespace {

using test::HttpsTestServer;

// The provider's fixed clock: lastUpdated must equal it, and a model's reset distance is measured
// from it, so the reset eight hours later below is classed weekly.
const TimePoint now = *parseInternetDateTime("2026-12-13T10:00:00Z");
// TALLYWICK_TEST_FIXTURES comes from the build; answers and listings for these tests live under
// its antigravity directory.
const std::filesystem::path fixtures = std::filesystem::path(TALLYWICK_TEST_FIXTURES) / "antigravity";
const std::string& summaryPath = test::antigravitySummaryPath;
const std::string& statusPath = test::antigravityStatusPath;

// With the default empty handle the locator finds no server, which is the guidance-snapshot case.
AntigravityUsageProvider provider(std::optional<AntigravityServerHandle> handle = std::nullopt) {
    return test::makeAntigravityProvider(std::move(handle), now);
}

AntigravityUsageReport report(std::optional<std::string> summary, std::optional<std::string> status) {
    return test::antigravityReport(std::move(summary), std::move(status));
}

// The snapshot mapped from the two answers, as a user reads it.
UsageSnapshot mapped(std::optional<std::string> summary, std::optional<std::string> status) {
    return test::drawn(provider().makeSnapshot(report(std::move(summary), std::move(status))));
}

// An expected percent window out of 100, with used derived as 100 minus remaining; for example
// remaining 38 gives used 62. The kind defaults to rolling5Hours.
QuotaWindow percent(const char* title, const char* key, std::int64_t remaining,
                    std::optional<TimePoint> reset = std::nullopt,
                    QuotaWindowKind kind = QuotaWindowKind::rolling5Hours) {
    QuotaWindow window{kind, title, 100, 100 - remaining, remaining, MetricUnit::percent, reset};
    window.key = key;
    return window;
}

// The detail group every mapped snapshot ends with; it names both methods, whereas the no-server
// snapshot names only the summary method.
const UsageDetailGroup howItIsRead{"获取方式",
                                   {{"凭据来源", "Antigravity 本机语言服务"},
                                    {"接口", "loopback Connect-RPC · RetrieveUserQuotaSummary / GetUserStatus"}}};

// Without a server the provider returns a snapshot asking for login rather than throwing, with the
// default plan name and unknown subscription status.
TEST(AntigravityUsageProvider, NoServerGivesTheGuidanceSnapshot) {
    UsageSnapshot expected;
    expected.product = ProviderCatalog::product(ProductID::geminiAntigravity);
    expected.planName = "Antigravity";
    expected.subscriptionStatus = SubscriptionStatus::unknown;
    expected.authState = AuthState::needsLogin(AuthMethod::systemSession);
    expected.lastUpdated = now;
    expected.source = SnapshotSource::systemSession;
    expected.notes = {"未发现正在运行的 Antigravity 语言服务。请先启动 Antigravity 并完成登录。",
                      "额度来自本机语言服务（loopback），端口与 CSRF token 每次重启 IDE 都会变化。"};
    expected.detailGroups = {
        {"获取方式",
         {{"凭据来源", "Antigravity 本机语言服务"}, {"接口", "loopback Connect-RPC · RetrieveUserQuotaSummary"}}}};
    EXPECT_EQ(test::drawn(provider().fetchUsage()), expected);
}

// Model configs take precedence over buckets, so the "ignored" bucket gives no window.
TEST(AntigravityUsageProvider, ModelConfigsBecomePercentWindows) {
    // Worked values: 0.375 rounds to 38, 1.2 clamps to 100, -0.1 clamps to 0, and 0.005 rounds up
    // to 1. Blank labels, including the ideographic space, and entries without a label or without
    // quotaInfo are dropped. A reset time with no fraction counts as 0 remaining.
    const auto snapshot = mapped(
        R"({"groups":[{"buckets":[{"bucketId":"ignored","remaining":{"remainingFraction":0.1}}]}]})",
        R"({"userStatus":{"accountEmail":" dev@example.com ","planName":" Pro ","cascadeModelConfigData":{"clientModelConfigs":[
            {"label":" Gemini 3 Pro ","quotaInfo":{"remainingFraction":0.375,"resetTime":"2026-12-13T18:00:00.250Z"}},
            {"label":"Over","quotaInfo":{"remainingFraction":1.2,"resetTime":"1765650000"}},
            {"label":"Under","quotaInfo":{"remainingFraction":-0.1}},
            {"label":"Half","quotaInfo":{"remainingFraction":0.005}},
            {"label":" \u3000 ","quotaInfo":{"remainingFraction":0.5}},
            {"label":"No fraction","quotaInfo":{"resetTime":"1765650000"}},
            {"label":"No quota"},
            {"quotaInfo":{"remainingFraction":0.5}}]}}})");

    // Labels are trimmed, and keys are the trimmed label lowercased with spaces turned into
    // hyphens, so "No fraction" becomes "no-fraction".
    EXPECT_EQ(
        snapshot.windows,
        // A reset eight hours away is not the 5-hour window's; a reset time without a
        // fraction is a quota used up. Each model's window is keyed by its name.
        (std::vector<QuotaWindow>{percent("Gemini 3 Pro", "gemini-3-pro", 38,
                                          parseInternetDateTime("2026-12-13T18:00:00.250Z"), QuotaWindowKind::weekly),
                                  percent("Over", "over", 100, timePointFromUnixSeconds(1765650000)),
                                  percent("Under", "under", 0), percent("Half", "half", 1),
                                  percent("No fraction", "no-fraction", 0, timePointFromUnixSeconds(1765650000))}));
    EXPECT_EQ(snapshot.windows[0].used, 62);
    // The trimmed plan name is taken, and its presence goes with an active subscription.
    EXPECT_EQ(snapshot.planName, "Pro");
    EXPECT_EQ(snapshot.subscriptionStatus, SubscriptionStatus::active);
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::systemSession));
    EXPECT_EQ(snapshot.source, SnapshotSource::systemSession);
    EXPECT_EQ(snapshot.lastUpdated, now);
    EXPECT_EQ(snapshot.notes,
              std::vector<Message>{
                  "来自本机 Antigravity 语言服务（loopback Connect-RPC），与 IDE 内 /usage 同源；接口随版本变化。"});
    // The account group holds the trimmed email and plan; the quota group lists each window's
    // remaining percentage in window order.
    EXPECT_EQ(snapshot.detailGroups,
              (std::vector<UsageDetailGroup>{{"账号", {{"账号", "dev@example.com"}, {"套餐", "Pro"}}},
                                             {"额度",
                                              {{"Gemini 3 Pro", "38% 剩余"},
                                               {"Over", "100% 剩余"},
                                               {"Under", "0% 剩余"},
                                               {"Half", "1% 剩余"},
                                               {"No fraction", "0% 剩余"}}},
                                             howItIsRead}));
}

// The model's quotaInfo has no fraction, so the buckets are used instead. In this answer b1 has no
// displayName and falls back to its identifier, b2's blank displayName drops it, and the bucket
// without an identifier is dropped. The group without buckets is skipped, and b4, whose remaining
// object is empty, is dropped.
TEST(AntigravityUsageProvider, BucketsServeWhenNoModelReportsQuota) {
    const auto snapshot = mapped(
        R"({"groups":[{"buckets":[{"bucketId":"b1","remaining":{"remainingFraction":0.5}},
                                  {"bucketId":"b2","displayName":" ","remaining":{"remainingFraction":0.5}},
                                  {"remaining":{"remainingFraction":0.5}}]},
                      {"displayName":"no buckets"},
                      {"buckets":[{"bucketId":"b3","displayName":" Flash ","remaining":{"remainingFraction":0.25}},
                                  {"bucketId":"b4","remaining":{}}]}]})",
        R"({"userStatus":{"cascadeModelConfigData":{"clientModelConfigs":[{"label":"x","quotaInfo":{}}]}}})");

    // The older buckets are keyed by their identifier, whatever their title.
    EXPECT_EQ(snapshot.windows, (std::vector<QuotaWindow>{percent("b1", "b1", 50), percent("Flash", "b3", 25)}));
    // With no plan name the default title is kept, the subscription stays unknown, and no account
    // group is produced.
    EXPECT_EQ(snapshot.planName, "Antigravity");
    EXPECT_EQ(snapshot.subscriptionStatus, SubscriptionStatus::unknown);
    EXPECT_EQ(snapshot.detailGroups,
              (std::vector<UsageDetailGroup>{{"额度", {{"b1", "50% 剩余"}, {"Flash", "25% 剩余"}}}, howItIsRead}));
}

// The only bucket has an empty displayName and the only model a blank label, so both are dropped
// and the quota group holds one status line instead of windows.
TEST(AntigravityUsageProvider, QuotaWithOnlyBlankTitlesShowsTheStatusItem) {
    const auto snapshot = mapped(
        R"({"groups":[{"buckets":[{"displayName":"","bucketId":"b1","remaining":{"remainingFraction":0.5}}]}]})",
        R"({"userStatus":{"planName":"ANTIGRAVITY","cascadeModelConfigData":{"clientModelConfigs":[{"label":"  ","quotaInfo":{"remainingFraction":0.5}}]}}})");

    EXPECT_TRUE(snapshot.windows.empty());
    // The plan name is shown as given, yet the subscription status stays unknown for this value.
    EXPECT_EQ(snapshot.planName, "ANTIGRAVITY");
    EXPECT_EQ(snapshot.subscriptionStatus, SubscriptionStatus::unknown);
    EXPECT_EQ(snapshot.detailGroups,
              (std::vector<UsageDetailGroup>{{"账号", {{"套餐", "ANTIGRAVITY"}}},
                                             {"额度", {{"状态", "已连接，但当前响应缺少可展示额度"}}},
                                             howItIsRead}));
}

// A full fetch in which the summary succeeds and the status method returns 503.
TEST(AntigravityUsageProvider, SummaryFoundButUserStatusFailing) {
    auto server =
        std::make_unique<HttpsTestServer>(std::vector<std::string>{}, HttpsTestServer::Certificate::selfSigned);
    server->respond("POST", summaryPath, 200,
                    R"({"groups":[{"buckets":[{"displayName":"Gemini Pro","remaining":{"remainingFraction":0.8}}]}]})");
    server->respond("POST", statusPath, 503, "");

    const auto snapshot = test::drawn(provider(AntigravityServerHandle{"tok", {server->port()}}).fetchUsage());
    // A bucket without an identifier is keyed from its trimmed, lowercased, hyphenated title.
    EXPECT_EQ(snapshot.windows, std::vector<QuotaWindow>{percent("Gemini Pro", "gemini-pro", 80)});
    EXPECT_EQ(snapshot.planName, "Antigravity");
    EXPECT_EQ(snapshot.subscriptionStatus, SubscriptionStatus::unknown);
}

// Both methods answer 200, but no remaining fraction appears anywhere, so fetchUsage throws
// authenticationRequired even though a plan name is present.
TEST(AntigravityUsageProvider, AnswersWithoutAnyRemainingFractionNeedLogin) {
    auto server =
        std::make_unique<HttpsTestServer>(std::vector<std::string>{}, HttpsTestServer::Certificate::selfSigned);
    server->respond("POST", summaryPath, 200, R"({"groups":[{"buckets":[{"bucketId":"b1","remaining":{}}]}]})");
    server->respond("POST", statusPath, 200, R"({"userStatus":{"planName":"Pro"}})");

    try {
        provider(AntigravityServerHandle{"tok", {server->port()}}).fetchUsage();
        FAIL() << "expected a failure";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.kind(), ProviderError::Case::authenticationRequired);
    }
}

// --- reset times --------------------------------------------------------------------------

struct TimestampCase {
    const char* name;
    std::optional<std::string> text;
    std::optional<TimePoint> expected;
};

class ResetTimes : public testing::TestWithParam<TimestampCase> {};

// Each row feeds one optional text to the parser and expects the same instant or nothing.
TEST_P(ResetTimes, AreNumbersOrInternetDateTimes) {
    EXPECT_EQ(AntigravityTimestampParser::date(GetParam().text), GetParam().expected);
}

const auto instant = timePointFromUnixSeconds(1765650000);

// Surrounding whitespace is trimmed, texts that are blank or not a number give nothing, and a
// large value is read as milliseconds rather than seconds.
INSTANTIATE_TEST_SUITE_P(
    Texts, ResetTimes,
    testing::Values(TimestampCase{"Absent", std::nullopt, std::nullopt}, TimestampCase{"Blank", " \n", std::nullopt},
                    TimestampCase{"Seconds", "1765650000", instant},
                    TimestampCase{"MillisecondsSameInstant", " 1765650000000 ", instant},
                    TimestampCase{"FractionalSeconds", "1765650000.5", timePointFromUnixSeconds(1765650000.5)},
                    TimestampCase{"ExponentNotation", "1.76565e9", instant},
                    TimestampCase{"WithFraction", "2025-12-13T18:20:00.000Z", instant},
                    TimestampCase{"WithoutFraction", "2025-12-14T02:20:00+08:00", instant},
                    TimestampCase{"NotANumber", "nan", std::nullopt},
                    TimestampCase{"Garbage", "tomorrow", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the default wiring against a real stand-in language server ---------------------------

TEST(AntigravityWiring, ReadsTheRunningStandInThroughTheRealPieces) {
    // The port is refused on purpose; it only fills the server's extension-port flag so the
    // locator can list it.
    test::TempDirectory tools;
    test::RefusingPort extensionPort;
    // A unique token keeps this run's child apart from those of other runs in the process list.
    test::StandInLanguageServer server(fixtures / "answers", test::uniqueToken(), extensionPort.port());
    // The real ps behind a filter that hides other test runs' stand-ins; the default lsof
    // locations (or /proc where lsof is missing) and the loopback transport as wired.
    AntigravitySystemCommands commands;
    // Only ps is replaced, by a script that keeps the lines containing this run's token; lsof or
    // /proc and the transport stay as the default wiring sets them.
    commands.ps = {test::filteredPsScript(tools, server.csrfToken()).string()};
    const auto provider = makeDefaultAntigravityProvider(commands);

    const auto snapshot = test::drawn(provider->fetchUsage());

    EXPECT_EQ(snapshot.product.id, ProductID::geminiAntigravity);
    // The kind of a model's window follows from how far its reset is from the real clock's now.
    auto windows = snapshot.windows;
    // Kinds are overwritten before comparing, because the real clock decides which kind each
    // window gets.
    for (auto& window : windows) window.kind = QuotaWindowKind::rolling5Hours;
    EXPECT_EQ(windows, (std::vector<QuotaWindow>{percent("Gemini 3 Pro (High)", "gemini-3-pro-high", 38,
                                                         parseInternetDateTime("2026-12-13T18:00:00Z")),
                                                 percent("Claude Sonnet 4.5", "claude-sonnet-4.5", 100)}));
    // The plan and account come from the status answer in the answers directory.
    EXPECT_EQ(snapshot.planName, "Google AI Pro");
    EXPECT_EQ(snapshot.subscriptionStatus, SubscriptionStatus::active);
    EXPECT_EQ(snapshot.detailGroups.front(),
              (UsageDetailGroup{"账号", {{"账号", "dev@example.com"}, {"套餐", "Google AI Pro"}}}));
}

TEST(AntigravityWiring, NoRunningServerIsNotAnError) {
    test::TempDirectory tools;
    AntigravitySystemCommands commands;
    // A token no process carries, so the filtered ps lists nothing and the locator finds no
    // server.
    commands.ps = {test::filteredPsScript(tools, test::uniqueToken()).string()};
    const auto snapshot = makeDefaultAntigravityProvider(commands)->fetchUsage();

    // Finding no server ends in the login-needed snapshot with no windows, not in a thrown error.
    EXPECT_EQ(snapshot.authState, AuthState::needsLogin(AuthMethod::systemSession));
    EXPECT_TRUE(snapshot.windows.empty());
}

}  // namespace
}  // namespace tallywick
