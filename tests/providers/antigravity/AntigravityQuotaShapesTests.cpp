// The answer shapes of newer language servers: quota-summary buckets that name their window,
// models whose used-up quota has no fraction, models without any quota, and models of one
// group showing the same figures.
#include <gtest/gtest.h>

#include "AntigravityTestSupport.h"

#include "model/ProviderCatalog.h"
#include "model/ProviderError.h"
#include "platform/CurlHttpTransport.h"
#include "providers/antigravity/AntigravityUsageProvider.h"
#include "support/HttpsTestServer.h"

namespace tallywick {
namespace {

using test::HttpsTestServer;
using Kind = QuotaWindowKind;

const TimePoint now = *parseInternetDateTime("2026-12-13T10:00:00Z");
const std::string& summaryPath = test::antigravitySummaryPath;
const std::string& statusPath = test::antigravityStatusPath;

AntigravityUsageProvider provider(std::optional<AntigravityServerHandle> handle = std::nullopt) {
    return test::makeAntigravityProvider(std::move(handle), now);
}

AntigravityUsageReport report(std::optional<std::string> summary, std::optional<std::string> status) {
    return test::antigravityReport(std::move(summary), std::move(status));
}

std::optional<TimePoint> at(const char* text) { return parseInternetDateTime(text); }

QuotaWindow percent(Kind kind, std::string title, std::int64_t remaining, std::optional<TimePoint> reset) {
    return QuotaWindow{kind, std::move(title), 100, 100 - remaining, remaining, MetricUnit::percent, reset};
}

const std::vector<UsageDetailItem>* detailItems(const UsageSnapshot& snapshot, const std::string& title) {
    for (const auto& group : snapshot.detailGroups) {
        if (group.title == title) return &group.items;
    }
    return nullptr;
}

// --- summary buckets ---------------------------------------------------------------------

struct SummaryCase {
    const char* name;
    std::string summary;
    std::vector<QuotaWindow> expected;
};

class SummaryBuckets : public testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryBuckets, AreWindowsOfTheirKindWithTheirResets) {
    const auto snapshot = provider().makeSnapshot(report(GetParam().summary, std::nullopt));
    EXPECT_EQ(snapshot.windows, GetParam().expected);
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::systemSession));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, SummaryBuckets,
    testing::Values(
        SummaryCase{
            "WrappedFlatAndDisabled",
            R"json({"response":{"groups":[
                        {"displayName":"Gemini Models","buckets":[
                          {"bucketId":"gemini-5h","window":"5h","remainingFraction":1.0,"resetTime":"2026-12-13T14:00:00Z"},
                          {"bucketId":"gemini-weekly","window":"weekly","remainingFraction":0.88,"resetTime":"2026-12-18T00:00:00Z"}]},
                        {"displayName":"Claude and GPT models","buckets":[
                          {"bucketId":"3p-5h","window":"5h","remainingFraction":0.32,"resetTime":"2026-12-13T11:30:00Z"},
                          {"bucketId":"3p-weekly","window":"weekly","disabled":true}]}]}})json",
            {percent(Kind::rolling5Hours, "Gemini Models · 5 小时额度", 100, at("2026-12-13T14:00:00Z")),
             percent(Kind::weekly, "Gemini Models · 周额度", 88, at("2026-12-18T00:00:00Z")),
             percent(Kind::rolling5Hours, "Claude and GPT models · 5 小时额度", 32, at("2026-12-13T11:30:00Z"))}},
        SummaryCase{"UnwrappedNestedAndUpperCase",
                    R"json({"groups":[{"displayName":" Gemini Models ","buckets":[
                          {"bucketId":"g5","window":"FIVE_HOUR","remaining":{"remainingFraction":0.25},"resetTime":"2026-12-13T12:00:00Z"},
                          {"bucketId":"gw","window":"WEEKLY","remaining":{"remainingFraction":0.5}}]}]})json",
                    {percent(Kind::rolling5Hours, "Gemini Models · 5 小时额度", 25, at("2026-12-13T12:00:00Z")),
                     percent(Kind::weekly, "Gemini Models · 周额度", 50, std::nullopt)}},
        // The server leaves out a fraction of zero: a reset time alone is a window used up.
        SummaryCase{"UsedUpWindowWithoutFraction",
                    R"json({"groups":[{"displayName":"Gemini Models","buckets":[
                          {"bucketId":"g5","window":"5h","resetTime":"2026-12-13T12:00:00Z"},
                          {"bucketId":"gw","window":"weekly","remaining":{},"resetTime":"2026-12-18T00:00:00Z"}]}]})json",
                    {percent(Kind::rolling5Hours, "Gemini Models · 5 小时额度", 0, at("2026-12-13T12:00:00Z")),
                     percent(Kind::weekly, "Gemini Models · 周额度", 0, at("2026-12-18T00:00:00Z"))}},
        // Nothing stated about a window is no figure: that bucket is left out, not shown as full.
        SummaryCase{"UnnamedGroupUnknownWindowAndNoFigures",
                    R"json({"groups":[{"buckets":[
                          {"bucketId":"daily","window":"DAILY","remainingFraction":0.4},
                          {"bucketId":"g5","window":"5h"},
                          {"window":"weekly","remainingFraction":0.4}]}]})json",
                    {percent(Kind::custom, "daily · DAILY 额度", 40, std::nullopt)}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- models ------------------------------------------------------------------------------

TEST(AntigravityModels, OneGroupsEqualFiguresShowOnceAndUnmeteredModelsGetNoWindow) {
    const auto snapshot = provider().makeSnapshot(
        report(std::nullopt, R"json({"userStatus":{"cascadeModelConfigData":{"clientModelConfigs":[
        {"label":"Gemini 3 Pro (High)","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
        {"label":"Claude Sonnet 4.5","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}},
        {"label":"Gemini 3 Pro (Low)","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
        {"label":"Gemini 3 Flash","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
        {"label":"GPT-OSS 120B","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}},
        {"label":"Tab completion"}]}}})json"));

    // The used-up group resets in three days: its bottleneck is the weekly window.
    EXPECT_EQ(snapshot.windows,
              (std::vector<QuotaWindow>{
                  percent(Kind::rolling5Hours, "Gemini 3 Pro (High) 等 3 个模型", 60, at("2026-12-13T12:00:00Z")),
                  percent(Kind::weekly, "Claude Sonnet 4.5 等 2 个模型", 0, at("2026-12-16T08:00:00Z"))}));
    EXPECT_EQ(detailItems(snapshot, "模型额度"), nullptr);
}

TEST(AntigravityModels, WithPerWindowBucketsTheModelsGoToTheDetails) {
    const auto snapshot = provider().makeSnapshot(report(
        R"json({"groups":[{"displayName":"Gemini Models","buckets":[
              {"bucketId":"g5","window":"5h","remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"},
              {"bucketId":"gw","window":"weekly","remainingFraction":0.9,"resetTime":"2026-12-18T00:00:00Z"}]}]})json",
        R"json({"userStatus":{"planName":"Google AI Pro","cascadeModelConfigData":{"clientModelConfigs":[
            {"label":"Gemini 3 Pro (High)","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
            {"label":"Gemini 3 Flash","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
            {"label":"Mystery","quotaInfo":{}},
            {"label":"Tab completion"}]}}})json"));

    EXPECT_EQ(snapshot.windows,
              (std::vector<QuotaWindow>{
                  percent(Kind::rolling5Hours, "Gemini Models · 5 小时额度", 60, at("2026-12-13T12:00:00Z")),
                  percent(Kind::weekly, "Gemini Models · 周额度", 90, at("2026-12-18T00:00:00Z"))}));
    EXPECT_EQ(snapshot.planName, "Google AI Pro");
    const auto* models = detailItems(snapshot, "模型额度");
    ASSERT_NE(models, nullptr);
    EXPECT_EQ(*models,
              (std::vector<UsageDetailItem>{
                  {"Gemini 3 Pro (High) 等 2 个模型", "60% 剩余"}, {"Mystery", "未知"}, {"Tab completion", "不计量"}}));
}

TEST(AntigravityModels, EveryModelUsedUpIsStillSignedIn) {
    auto server =
        std::make_unique<HttpsTestServer>(std::vector<std::string>{}, HttpsTestServer::Certificate::selfSigned);
    server->respond("POST", summaryPath, 404, "");
    server->respond(
        "POST", statusPath, 200,
        R"json({"userStatus":{"accountEmail":"dev@example.com","cascadeModelConfigData":{"clientModelConfigs":[
        {"label":"Gemini 3 Pro (High)","quotaInfo":{"resetTime":"2026-12-13T12:00:00Z"}},
        {"label":"Claude Sonnet 4.5","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}}]}}})json");

    const auto snapshot = provider(AntigravityServerHandle{"tok", {server->port()}}).fetchUsage();

    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::systemSession));
    EXPECT_EQ(snapshot.windows, (std::vector<QuotaWindow>{
                                    percent(Kind::rolling5Hours, "Gemini 3 Pro (High)", 0, at("2026-12-13T12:00:00Z")),
                                    percent(Kind::weekly, "Claude Sonnet 4.5", 0, at("2026-12-16T08:00:00Z"))}));
}

TEST(AntigravityModels, DisabledBucketsAloneStateNoQuota) {
    auto server =
        std::make_unique<HttpsTestServer>(std::vector<std::string>{}, HttpsTestServer::Certificate::selfSigned);
    server->respond(
        "POST", summaryPath, 200,
        R"json({"groups":[{"buckets":[{"bucketId":"w","window":"weekly","disabled":true,"resetTime":"2026-12-16T08:00:00Z"}]}]})json");
    server->respond("POST", statusPath, 200,
                    R"json({"userStatus":{"cascadeModelConfigData":{"clientModelConfigs":[{"label":"x"}]}}})json");

    try {
        provider(AntigravityServerHandle{"tok", {server->port()}}).fetchUsage();
        FAIL() << "expected a failure";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.kind(), ProviderError::Case::authenticationRequired);
    }
}

}  // namespace
}  // namespace tallywick
