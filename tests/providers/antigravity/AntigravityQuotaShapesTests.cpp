// The answer shapes of newer language servers: quota-summary buckets that name their window,
// models whose used-up quota has no fraction, models without any quota, and models of one
// group showing the same figures.
#include <gtest/gtest.h>

#include "AntigravityTestSupport.h"

#include "model/ProviderError.h"
#include "model/Translation.h"
#include "platform/CurlHttpTransport.h"
#include "presentation/FormatContext.h"
#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "providers/antigravity/AntigravitySupport.h"
#include "providers/antigravity/AntigravityUsageProvider.h"
#include "store/ReadingStore.h"
#include "support/HttpsTestServer.h"

namespace tallywick {
namespace {

using test::HttpsTestServer;
using Kind = QuotaWindowKind;

// The provider's clock is pinned to this instant. The window kinds expected below follow from how
// far each reset lies after it: two hours ahead gives a five-hour window, about three days ahead
// gives a weekly one.
const TimePoint now = *parseInternetDateTime("2026-12-13T10:00:00Z");
const std::string& summaryPath = test::antigravitySummaryPath;
const std::string& statusPath = test::antigravityStatusPath;

// With no handle, the fixed locator finds no server, which suits tests that only call makeSnapshot
// or serverUnavailableSnapshot.
AntigravityUsageProvider provider(std::optional<AntigravityServerHandle> handle = std::nullopt) {
    return test::makeAntigravityProvider(std::move(handle), now);
}

AntigravityUsageReport report(std::optional<std::string> summary, std::optional<std::string> status) {
    return test::antigravityReport(std::move(summary), std::move(status));
}

std::optional<TimePoint> at(const char* text) { return parseInternetDateTime(text); }

// The snapshot mapped from the two answers, as a user reads it.
UsageSnapshot mapped(std::optional<std::string> summary, std::optional<std::string> status) {
    // drawn turns every message into fixed text in the current language, so the expected titles
    // below are the Chinese renderings.
    return test::drawn(provider().makeSnapshot(report(std::move(summary), std::move(status))));
}

// An expected window in percent units out of 100, with used equal to 100 minus remaining. For
// example, a fraction of 0.32 gives remaining 32 and used 68.
QuotaWindow percent(Kind kind, const char* title, const char* key, std::int64_t remaining,
                    std::optional<TimePoint> reset) {
    // The member order follows the aggregate QuotaWindow, so these positions must match its field
    // order.
    QuotaWindow window{kind, title, 100, 100 - remaining, remaining, MetricUnit::percent, reset};
    window.key = key;
    return window;
}

// Returns the items of the first detail group whose rendered title matches, or nullptr so a test
// can assert that a group is absent.
const std::vector<UsageDetailItem>* detailItems(const UsageSnapshot& snapshot, const std::string& title) {
    for (const auto& group : snapshot.detailGroups) {
        if (textOf(group.title) == title) return &group.items;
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

// A summary answer alone, with no user status, must also mark the reading as signed in through the
// system session.
TEST_P(SummaryBuckets, AreWindowsOfTheirKindWithTheirResets) {
    const auto snapshot = mapped(GetParam().summary, std::nullopt);
    EXPECT_EQ(snapshot.windows, GetParam().expected);
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::systemSession));
}

// Each window's key is a slug of its group's display name, shared by that group's windows. Per
// bucket, the fraction may sit at the top level or inside "remaining", and window names are
// matched in any letter case. Disabled buckets yield nothing: the first case has four buckets but
// expects three windows.
INSTANTIATE_TEST_SUITE_P(
    Variants, SummaryBuckets,
    testing::Values(
        SummaryCase{"WrappedFlatAndDisabled",
                    R"json({"response":{"groups":[
                        {"displayName":"Gemini Models","buckets":[
                          {"bucketId":"gemini-5h","window":"5h","remainingFraction":1.0,"resetTime":"2026-12-13T14:00:00Z"},
                          {"bucketId":"gemini-weekly","window":"weekly","remainingFraction":0.88,"resetTime":"2026-12-18T00:00:00Z"}]},
                        {"displayName":"Claude and GPT models","buckets":[
                          {"bucketId":"3p-5h","window":"5h","remainingFraction":0.32,"resetTime":"2026-12-13T11:30:00Z"},
                          {"bucketId":"3p-weekly","window":"weekly","disabled":true}]}]}})json",
                    {percent(Kind::rolling5Hours, "Gemini Models · 5 小时额度", "gemini-models", 100,
                             at("2026-12-13T14:00:00Z")),
                     percent(Kind::weekly, "Gemini Models · 周额度", "gemini-models", 88, at("2026-12-18T00:00:00Z")),
                     percent(Kind::rolling5Hours, "Claude and GPT models · 5 小时额度", "claude-and-gpt-models", 32,
                             at("2026-12-13T11:30:00Z"))}},
        SummaryCase{"UnwrappedNestedAndUpperCase",
                    R"json({"groups":[{"displayName":" Gemini Models ","buckets":[
                          {"bucketId":"g5","window":"FIVE_HOUR","remaining":{"remainingFraction":0.25},"resetTime":"2026-12-13T12:00:00Z"},
                          {"bucketId":"gw","window":"WEEKLY","remaining":{"remainingFraction":0.5}}]}]})json",
                    {percent(Kind::rolling5Hours, "Gemini Models · 5 小时额度", "gemini-models", 25,
                             at("2026-12-13T12:00:00Z")),
                     percent(Kind::weekly, "Gemini Models · 周额度", "gemini-models", 50, std::nullopt)}},
        // The server leaves out a fraction of zero: a reset time alone is a window used up.
        SummaryCase{
            "UsedUpWindowWithoutFraction",
            R"json({"groups":[{"displayName":"Gemini Models","buckets":[
                          {"bucketId":"g5","window":"5h","resetTime":"2026-12-13T12:00:00Z"},
                          {"bucketId":"gw","window":"weekly","remaining":{},"resetTime":"2026-12-18T00:00:00Z"}]}]})json",
            {percent(Kind::rolling5Hours, "Gemini Models · 5 小时额度", "gemini-models", 0, at("2026-12-13T12:00:00Z")),
             percent(Kind::weekly, "Gemini Models · 周额度", "gemini-models", 0, at("2026-12-18T00:00:00Z"))}},
        // Nothing stated about a window is no figure: that bucket is left out, not shown as full.
        SummaryCase{"UnnamedGroupUnknownWindowAndNoFigures",
                    R"json({"groups":[{"buckets":[
                          {"bucketId":"daily","window":"DAILY","remainingFraction":0.4},
                          {"bucketId":"g5","window":"5h"},
                          {"window":"weekly","remainingFraction":0.4}]}]})json",
                    {percent(Kind::custom, "daily · DAILY 额度", "daily", 40, std::nullopt)}},
        // Windows of unknown length are told apart by their names, groups of one name by
        // their order.
        SummaryCase{"TwoCustomWindowsAndTwoGroupsOfOneName",
                    R"json({"groups":[{"displayName":"Claude","buckets":[
                          {"bucketId":"c1","window":"daily","remainingFraction":0.5},
                          {"bucketId":"c2","window":"monthly","remainingFraction":0.75}]},
                        {"displayName":"Claude","buckets":[
                          {"bucketId":"c3","window":"daily","remainingFraction":1}]}]})json",
                    {percent(Kind::custom, "Claude · daily 额度", "claude-daily", 50, std::nullopt),
                     percent(Kind::custom, "Claude · monthly 额度", "claude-monthly", 75, std::nullopt),
                     percent(Kind::custom, "Claude · daily 额度", "claude-daily-2", 100, std::nullopt)}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- models ------------------------------------------------------------------------------

TEST(AntigravityModels, OneGroupsEqualFiguresShowOnceAndUnmeteredModelsGetNoWindow) {
    // The three models sharing fraction 0.6 and one reset form one window titled by the first
    // model plus a count, and the two models with no fraction but one reset form another. The
    // label-only model gets no window.
    const auto snapshot = mapped(std::nullopt, R"json({"userStatus":{"cascadeModelConfigData":{"clientModelConfigs":[
        {"label":"Gemini 3 Pro (High)","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
        {"label":"Claude Sonnet 4.5","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}},
        {"label":"Gemini 3 Pro (Low)","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
        {"label":"Gemini 3 Flash","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
        {"label":"GPT-OSS 120B","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}},
        {"label":"Tab completion"}]}}})json");

    // The used-up group resets in three days: its bottleneck is the weekly window. A group's
    // window is keyed by its first model.
    EXPECT_EQ(snapshot.windows,
              (std::vector<QuotaWindow>{percent(Kind::rolling5Hours, "Gemini 3 Pro (High) 等 3 个模型",
                                                "gemini-3-pro-high", 60, at("2026-12-13T12:00:00Z")),
                                        percent(Kind::weekly, "Claude Sonnet 4.5 等 2 个模型", "claude-sonnet-4.5", 0,
                                                at("2026-12-16T08:00:00Z"))}));
    // Without a quota summary the model windows are the headline, so no per-model detail group is
    // added.
    EXPECT_EQ(detailItems(snapshot, "模型额度"), nullptr);
}

TEST(AntigravityModels, WithPerWindowBucketsTheModelsGoToTheDetails) {
    // With a summary present, its buckets supply the windows and the models move into a detail
    // group. The two models sharing 0.6 collapse into one item, the empty quotaInfo reads as
    // unknown, and the model without quotaInfo reads as unmetered.
    const auto snapshot = mapped(
        R"json({"groups":[{"displayName":"Gemini Models","buckets":[
              {"bucketId":"g5","window":"5h","remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"},
              {"bucketId":"gw","window":"weekly","remainingFraction":0.9,"resetTime":"2026-12-18T00:00:00Z"}]}]})json",
        R"json({"userStatus":{"planName":"Google AI Pro","cascadeModelConfigData":{"clientModelConfigs":[
            {"label":"Gemini 3 Pro (High)","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
            {"label":"Gemini 3 Flash","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
            {"label":"Mystery","quotaInfo":{}},
            {"label":"Tab completion"}]}}})json");

    EXPECT_EQ(
        snapshot.windows,
        (std::vector<QuotaWindow>{
            percent(Kind::rolling5Hours, "Gemini Models · 5 小时额度", "gemini-models", 60, at("2026-12-13T12:00:00Z")),
            percent(Kind::weekly, "Gemini Models · 周额度", "gemini-models", 90, at("2026-12-18T00:00:00Z"))}));
    // The plan name comes from the user status answer even though the windows come from the
    // summary.
    EXPECT_EQ(snapshot.planName, "Google AI Pro");
    const auto* models = detailItems(snapshot, "模型额度");
    ASSERT_NE(models, nullptr);
    EXPECT_EQ(*models,
              (std::vector<UsageDetailItem>{
                  {"Gemini 3 Pro (High) 等 2 个模型", "60% 剩余"}, {"Mystery", "未知"}, {"Tab completion", "不计量"}}));
}

TEST(AntigravityModels, EveryModelUsedUpIsStillSignedIn) {
    // A live loopback server with a self-signed certificate, so fetchUsage goes through the real
    // HTTP client built by makeAntigravityProvider.
    auto server =
        std::make_unique<HttpsTestServer>(std::vector<std::string>{}, HttpsTestServer::Certificate::selfSigned);
    // The summary call fails with 404, so the provider must fall back to the status answer alone
    // and not treat the failure as a sign-out.
    server->respond("POST", summaryPath, 404, "");
    server->respond(
        "POST", statusPath, 200,
        R"json({"userStatus":{"accountEmail":"dev@example.com","cascadeModelConfigData":{"clientModelConfigs":[
        {"label":"Gemini 3 Pro (High)","quotaInfo":{"resetTime":"2026-12-13T12:00:00Z"}},
        {"label":"Claude Sonnet 4.5","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}}]}}})json");

    // The handle carries the CSRF token and the list of ports to try, here only the test server's
    // port.
    const auto snapshot = test::drawn(provider(AntigravityServerHandle{"tok", {server->port()}}).fetchUsage());

    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::systemSession));
    // Each model has its own reset, so no grouping happens and the titles carry no model count.
    // Both windows show 0 left, since a missing fraction beside a reset means used up.
    EXPECT_EQ(
        snapshot.windows,
        (std::vector<QuotaWindow>{
            percent(Kind::rolling5Hours, "Gemini 3 Pro (High)", "gemini-3-pro-high", 0, at("2026-12-13T12:00:00Z")),
            percent(Kind::weekly, "Claude Sonnet 4.5", "claude-sonnet-4.5", 0, at("2026-12-16T08:00:00Z"))}));
}

// Only disabled buckets and a model without quota leave nothing to show, and that is reported as
// authentication required, not as an empty reading.
TEST(AntigravityModels, DisabledBucketsAloneStateNoQuota) {
    auto server =
        std::make_unique<HttpsTestServer>(std::vector<std::string>{}, HttpsTestServer::Certificate::selfSigned);
    server->respond(
        "POST", summaryPath, 200,
        R"json({"groups":[{"buckets":[{"bucketId":"w","window":"weekly","disabled":true,"resetTime":"2026-12-16T08:00:00Z"}]}]})json");
    server->respond("POST", statusPath, 200,
                    R"json({"userStatus":{"cascadeModelConfigData":{"clientModelConfigs":[{"label":"x"}]}}})json");

    // FAIL after the call makes the test fail if fetchUsage returns, and the catch checks the
    // error kind.
    try {
        provider(AntigravityServerHandle{"tok", {server->port()}}).fetchUsage();
        FAIL() << "expected a failure";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.kind(), ProviderError::Case::authenticationRequired);
    }
}

// --- window keys -------------------------------------------------------------------------

TEST(AntigravityWindowKeys, AreShortLowerCaseSlugsOfTheName) {
    struct Case {
        std::string name;
        std::string key;
    };
    // The slug lowercases the name, turns each run of separators into one hyphen, trims separators
    // at both ends, and keeps dots and non-ASCII letters, as "4.5" and "模型-a" show.
    for (const auto& c : std::vector<Case>{
             {"Gemini 3 Pro (High)", "gemini-3-pro-high"},
             {"  Claude Sonnet 4.5 ", "claude-sonnet-4.5"},
             {"GPT-OSS 120B", "gpt-oss-120b"},
             {"Gemini\u3000Pro\u00A0Max", "gemini-pro-max"},  // white space beyond ASCII separates too
             {"模型 A", "模型-a"},
             {"__Claude__", "claude"},
         }) {
        EXPECT_EQ(antigravity::slug(c.name), c.key) << c.name;
    }
    // At most 48 bytes, cut where a character ends and never after a hyphen.
    EXPECT_EQ(antigravity::slug(std::string(47, 'a') + "模型"), std::string(47, 'a'));
    // Here the slug would be 47 a's, a hyphen and "b", which is 49 bytes. Cutting at 48 leaves a
    // trailing hyphen, which is dropped, leaving 47.
    EXPECT_EQ(antigravity::slug(std::string(47, 'a') + " b"), std::string(47, 'a'));
    // A name of punctuation alone still gets a key of its own, the same every time.
    const std::string bang = antigravity::slug("(!!)");
    // A name with nothing to slug still yields a nine-character key starting with 'x'. The same
    // input gives the same key, and different punctuation gives a different one.
    EXPECT_EQ(bang.size(), 9u);
    EXPECT_EQ(bang.front(), 'x');
    EXPECT_EQ(antigravity::slug("(!!)"), bang);
    EXPECT_NE(antigravity::slug("(##)"), bang);
}

// The texts are made while the process speaks Chinese, kept in the shared store and read by a
// process that speaks English: what the reader sees is English, and every window keeps its
// identifier.
TEST(AntigravityReadings, AReadingKeptInChineseReadsInEnglish) {
    const char* perWindow = R"json({"groups":[{"displayName":"Gemini Models","buckets":[
          {"bucketId":"g5","window":"5h","remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"},
          {"bucketId":"gw","window":"weekly","remainingFraction":0.9,"resetTime":"2026-12-18T00:00:00Z"}]}]})json";
    const char* models =
        R"json({"userStatus":{"planName":"Google AI Pro","cascadeModelConfigData":{"clientModelConfigs":[
          {"label":"Gemini 3 Pro (High)","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
          {"label":"Gemini 3 Pro (Low)","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
          {"label":"Gemini 3 Flash","quotaInfo":{"remainingFraction":0.6,"resetTime":"2026-12-13T12:00:00Z"}},
          {"label":"Claude Sonnet 4.5","quotaInfo":{"resetTime":"2026-12-16T08:00:00Z"}}]}}})json";
    // The first note expected for readings built from server answers, read in English.
    const std::string fromTheServer =
        "From Antigravity's local language server (loopback Connect-RPC), the same source as /usage in the IDE; the "
        "interface changes between versions.";
    struct Case {
        const char* name;
        UsageSnapshot snapshot;
        const char* planName;
        std::vector<std::string> windowTitles;
        std::vector<std::string> windowIds;
        // The index into the decoded notes where noteText is expected: 0 for readings from the
        // server, 1 for the reading made without a server.
        std::size_t note;
        std::string noteText;
    };
    // The snapshots are built while the catalog is still Chinese. Window ids have the form
    // product:kind:key, so they must survive the round trip unchanged.
    const std::vector<Case> cases = {
        {"the summary's windows",
         provider().makeSnapshot(report(perWindow, models)),
         "Google AI Pro",
         {"Gemini Models · 5-hour limit", "Gemini Models · Weekly limit"},
         {"gemini-antigravity:rolling5Hours:gemini-models", "gemini-antigravity:weekly:gemini-models"},
         0,
         fromTheServer},
        {"the models' windows",
         provider().makeSnapshot(report(std::nullopt, models)),
         "Google AI Pro",
         {"Gemini 3 Pro (High) and 2 other models", "Claude Sonnet 4.5"},
         {"gemini-antigravity:rolling5Hours:gemini-3-pro-high", "gemini-antigravity:weekly:claude-sonnet-4.5"},
         0,
         fromTheServer},
        {"no language server",
         provider().serverUnavailableSnapshot(),
         "Antigravity",
         {},
         {},
         1,
         "The limits come from the local language server (loopback); its port and CSRF token change every time the "
         "IDE restarts."},
    };
    // The destructor restores the Chinese catalog even when an ASSERT returns early, so later
    // tests in the process still see the language they expect.
    struct SpeakChineseAgain {
        ~SpeakChineseAgain() { MessageCatalog::use(Language::chinese); }
    } restore;
    // Pins locale and time zone for the decoded texts, so the English renderings do not depend on
    // the machine.
    ScopedFormatContext context({"en_US", "UTC"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Encoding under Chinese and decoding under English only yields English titles if the
        // store keeps what a message is, not its rendered Chinese text.
        MessageCatalog::use(Language::chinese);
        const std::string kept = ReadingStore::encodeSnapshot(c.snapshot);
        MessageCatalog::use(Language::english);
        const auto read = ReadingStore::decodeSnapshot(kept);
        ASSERT_TRUE(read);
        EXPECT_EQ(textOf(read->planName), c.planName);
        std::vector<std::string> titles, ids;
        for (const auto& window : read->windows) {
            titles.push_back(textOf(window.title));
            ids.push_back(read->windowId(window));
        }
        EXPECT_EQ(titles, c.windowTitles);
        EXPECT_EQ(ids, c.windowIds);
        // Checked first so that indexing notes by c.note below cannot read past the end.
        ASSERT_GT(read->notes.size(), c.note);
        EXPECT_EQ(textOf(read->notes[c.note]), c.noteText);
    }
    // The models beside the summary's windows, with what each has left, read in English too.
    MessageCatalog::use(Language::chinese);
    // Repeats the round trip for the first case to reach its per-model detail group, which the
    // loop does not inspect.
    const auto read = ReadingStore::decodeSnapshot(ReadingStore::encodeSnapshot(cases[0].snapshot));
    MessageCatalog::use(Language::english);
    ASSERT_TRUE(read);
    const auto* perModel = detailItems(*read, "Limits per model");
    ASSERT_NE(perModel, nullptr);
    // Two items: the three models sharing one figure collapse into one, and the used-up model
    // stands alone.
    ASSERT_EQ(perModel->size(), 2u);
    EXPECT_EQ(textOf(perModel->at(0).title), "Gemini 3 Pro (High) and 2 other models");
    EXPECT_EQ(textOf(perModel->at(0).value), "60% left");
}

}  // namespace
}  // namespace tallywick
