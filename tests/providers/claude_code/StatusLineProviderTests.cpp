/*
 * Checks how a statusLine JSON payload becomes a usage snapshot and how the provider gets that
 * payload. The mapping tests give a fixed payload to the provider through a static source with
 * no-op installer and trigger. They then compare windows, rounding, notes and detail groups, and
 * check which inputs throw parsingFailed. The fetch tests point a file source at a file in a
 * temporary directory and use recording doubles to pin down a fetch: the installer runs once, the
 * snapshot is read, and only after a failed read comes one refresh trigger and one more read.
 * Number and date formats are pinned to en_US and UTC so rendered text stays the same on every
 * machine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "DrawnSnapshot.h"
#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "presentation/FormatContext.h"
#include "providers/claude_code/ClaudeCodeStatusLineFileSource.h"
#include "providers/claude_code/ClaudeCodeStatusLineProvider.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using test::detail;
using test::drawn;
using test::DrawnGroup;
using test::DrawnItem;
using test::DrawnWindow;

// Every mapped payload carries this receive time, and the mapping tests expect it back unchanged
// as lastUpdated.
const TimePoint received = *timePointFromUnixSeconds(1767000000);

// A new provider is built for each call, so no state carries between cases; whatever fetchUsage
// throws reaches the caller.
UsageSnapshot mapped(const std::string& json) {
    ClaudeCodeStatusLineProvider provider(
        std::make_shared<StaticClaudeCodeStatusLineSource>(ClaudeCodeStatusLinePayload{json, received}),
        std::make_shared<NoopClaudeCodeBridgeInstalling>(), std::make_shared<NoopClaudeCodeStatusLineRefreshTrigger>());
    return provider.fetchUsage();
}

// Only ProviderError is caught. When nothing is thrown, the test is marked failed and an
// authenticationRequired error is returned, so a caller's check for parsingFailed fails too
// instead of passing by accident.
ProviderError parsingFailure(const std::string& json) {
    try {
        mapped(json);
    } catch (const ProviderError& error) {
        return error;
    }
    ADD_FAILURE() << "expected parsingFailed for " << json;
    return ProviderError::authenticationRequired(ProductID::claudeCode);
}

class StatusLineMapping : public testing::Test {
protected:
    ScopedFormatContext context{{"en_US", "UTC"}};
};

TEST_F(StatusLineMapping, FiveHourLimitBecomesAPercentWindow) {
    // A used_percentage of 37.5 rounds to 38 out of a limit of 100, leaving 62; resets_at is read
    // as Unix seconds.
    auto s = mapped(R"({"rate_limits":{"five_hour":{"used_percentage":37.5,"resets_at":1767225600}}})");
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_EQ(drawn(s.windows[0]),
              (DrawnWindow{QuotaWindowKind::rolling5Hours, "5 小时额度", 100, 38, 62, MetricUnit::percent,
                           parseInternetDateTime("2026-01-01T00:00:00Z"), ""}));
    EXPECT_EQ(s.product.id, ProductID::claudeCode);
    EXPECT_EQ(textOf(s.planName), "Claude Pro/Max");
    EXPECT_EQ(s.subscriptionStatus, SubscriptionStatus::active);
    EXPECT_EQ(s.authState, AuthState::authenticated(AuthMethod::localCLI));
    EXPECT_EQ(s.source, SnapshotSource::statusLine);
    EXPECT_EQ(s.lastUpdated, received);
    EXPECT_EQ(drawn(s.notes),
              std::vector<std::string>{"来自 Claude Code statusLine 官方 JSON。刷新按钮会重新读取本地桥接快照；"
                                       "Claude Code 会话产生新响应后数据会更新。"});
    ASSERT_EQ(s.detailGroups.size(), 1u);  // no context window, no context group
}

TEST_F(StatusLineMapping, PercentagesAreRoundedHalfAwayAndClamped) {
    // Each pair is the raw JSON number and the expected whole percent. Halves go away from zero
    // (2.5 to 3, 99.5 to 100), and the result is then held within 0 to 100, so negatives give 0
    // while 140 and 1e300 give 100.
    for (auto [percentage, used] :
         {std::pair{"2.5", 3}, {"0.4", 0}, {"-5", 0}, {"140", 100}, {"1e300", 100}, {"99.5", 100}, {"-0.5", 0}}) {
        auto s = mapped(std::string(R"({"rate_limits":{"seven_day":{"used_percentage":)") + percentage + "}}}");
        ASSERT_EQ(s.windows.size(), 1u);
        EXPECT_EQ(s.windows[0].kind, QuotaWindowKind::weekly);
        EXPECT_EQ(textOf(s.windows[0].title), "周额度");
        EXPECT_EQ(s.windows[0].used, used) << percentage;
        EXPECT_EQ(s.windows[0].remaining, 100 - used) << percentage;
        EXPECT_FALSE(s.windows[0].resetDate);
    }
    // A window with resets_at but no used_percentage is dropped rather than shown as zero, which
    // leaves the weekly window alone.
    auto partial = mapped(R"({"rate_limits":{"five_hour":{"resets_at":1},"seven_day":{"used_percentage":10}}})");
    ASSERT_EQ(partial.windows.size(), 1u);
    EXPECT_EQ(partial.windows[0].kind, QuotaWindowKind::weekly);
}

TEST_F(StatusLineMapping, UnknownMembersBesideTheWindowsChangeNothing) {
    const std::string windows = R"("five_hour":{"used_percentage":130.00000000000003,"resets_at":1767225600},)"
                                R"("seven_day":{"used_percentage":40.5,"resets_at":1767830400})";
    const auto plain = mapped(R"({"rate_limits":{)" + windows + "}}");
    ASSERT_EQ(plain.windows.size(), 2u);
    // Beyond the whole is used up, never more than used up.
    EXPECT_EQ(plain.windows[0].used, 100);
    EXPECT_EQ(plain.windows[0].remaining, 0);
    // Each fragment is spliced in ahead of the known windows, with unknown top-level members after
    // rate_limits. The result must equal the plain mapping, so an unknown object, a null, or a
    // window whose percentage is text neither adds nor changes anything.
    for (const std::string extra :
         {R"("spend_limit":{"amount":5000,"currency":"USD","used":1200},)", R"("spend_limit":null,)",
          R"("opus_window":{"used_percentage":"n/a"},"seven_day_oauth_apps":null,)"}) {
        SCOPED_TRACE(extra);
        const auto s = mapped(R"({"rate_limits":{)" + extra + windows + R"(},"spend":{"total":1},"cost_v2":[1]})");
        EXPECT_EQ(s.windows, plain.windows);
        EXPECT_EQ(s.detailGroups, plain.detailGroups);
    }
}

TEST_F(StatusLineMapping, ContextWindowStandsInWithoutPlanLimits) {
    // The used field is the expected token count. total_input_tokens is taken when given,
    // otherwise used_percentage times the size (12.5% of 200000 is 25000). Either is then held
    // within 0 and the size, so 250000 and 1e300 give 200000 and -3 gives 0.
    struct Case {
        std::string contextWindow;
        std::int64_t used;
    } cases[] = {
        {R"("context_window_size":200000,"total_input_tokens":50000)", 50000},
        {R"("context_window_size":200000,"used_percentage":12.5)", 25000},
        {R"("context_window_size":200000,"total_input_tokens":250000)", 200000},
        {R"("context_window_size":200000,"used_percentage":1e300)", 200000},
        {R"("context_window_size":200000,"total_input_tokens":-3)", 0},
    };
    for (const auto& c : cases) {
        // An empty rate_limits object counts as no plan limits, so the context window becomes the
        // only window, counted in tokens, keyed "context" and without a reset.
        auto s = mapped(R"({"rate_limits":{},"context_window":{)" + c.contextWindow + "}}");
        ASSERT_EQ(s.windows.size(), 1u) << c.contextWindow;
        EXPECT_EQ(drawn(s.windows[0]), (DrawnWindow{QuotaWindowKind::custom, "上下文窗口", 200000, c.used,
                                                    200000 - c.used, MetricUnit::tokens, std::nullopt, "context"}));
        ASSERT_EQ(s.notes.size(), 2u);
        EXPECT_EQ(textOf(s.notes[1]),
                  "当前 statusLine 没有提供 rate_limits；这里展示的是上下文窗口剩余量，不代表套餐额度。");
    }
    // Plan limits win over the context window.
    auto both = mapped(R"({"rate_limits":{"five_hour":{"used_percentage":1}},)"
                       R"("context_window":{"context_window_size":10,"total_input_tokens":5}})");
    ASSERT_EQ(both.windows.size(), 1u);
    EXPECT_EQ(both.windows[0].kind, QuotaWindowKind::rolling5Hours);
    EXPECT_EQ(both.notes.size(), 1u);
}

TEST_F(StatusLineMapping, NothingUsableIsAParsingFailure) {
    // Each document lacks a usable window: it has nothing at all, a size of zero, no size, or a
    // size without any used figure.
    for (const std::string json :
         {R"({})", R"({"context_window":{"context_window_size":0,"total_input_tokens":5}})",
          R"({"context_window":{"total_input_tokens":5}})", R"({"context_window":{"context_window_size":100}})"}) {
        auto error = parsingFailure(json);
        EXPECT_EQ(error.kind(), ProviderError::Case::parsingFailed) << json;
        EXPECT_EQ(error.message(),
                  "Claude Code statusLine 没有 rate_limits 或 context_window 可用数据；"
                  "请在 Claude Code 会话完成首次响应后刷新");
    }
}

TEST_F(StatusLineMapping, DetailGroupsDescribeTheSession) {
    // 3723000 ms is 3723 s, shown as 1h 2m 3s. 59500 ms is 59.5 s, which rounds to 60 s and shows
    // as 1m 0s. 15500 tokens show as 16K but 1200 as 1.2K, and 37.4% and 62.6% round to 37% and
    // 63%. The cost keeps four decimals, and item order is part of the comparison.
    auto s = mapped(R"({"session_id":"abc","version":"2.1.0","model":{"id":"claude-opus-4"},
        "cost":{"total_cost_usd":0.1234,"total_duration_ms":3723000,"total_api_duration_ms":59500,
                "total_lines_added":1234,"total_lines_removed":0},
        "context_window":{"total_input_tokens":15500,"total_output_tokens":1200,"context_window_size":200000,
                          "used_percentage":37.4,"remaining_percentage":62.6,
                          "current_usage":{"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":300,
                                           "cache_read_input_tokens":45000}}})");
    ASSERT_EQ(s.detailGroups.size(), 2u);
    const std::vector<DrawnItem> session{
        {"Model", "claude-opus-4"}, {"Claude Code", "2.1.0"},      {"Session", "abc"},       {"Total cost", "$0.1234"},
        {"Duration API", "1m 0s"},  {"Duration wall", "1h 2m 3s"}, {"Lines added", "1,234"}, {"Lines removed", "0"}};
    EXPECT_EQ(drawn(s.detailGroups[0]), (DrawnGroup{"当前会话", session}));
    const std::vector<DrawnItem> context{{"Context used", "37%"},          {"Context remaining", "63%"},
                                         {"Context size", "200K tokens"},  {"Input tokens", "16K tokens"},
                                         {"Output tokens", "1.2K tokens"}, {"Cache write", "300 tokens"},
                                         {"Cache read", "45K tokens"}};
    EXPECT_EQ(drawn(s.detailGroups[1]), (DrawnGroup{"上下文窗口", context}));

    // With only the context window present, every absent member reads as the unknown marker, and
    // token items keep their unit after it.
    auto bare = mapped(R"({"context_window":{"context_window_size":10,"total_input_tokens":1}})");
    EXPECT_EQ(detail(bare, "当前会话", "Model"), "未知");
    EXPECT_EQ(detail(bare, "当前会话", "Claude Code"), "未知");
    EXPECT_EQ(detail(bare, "当前会话", "Total cost"), "未知");
    EXPECT_EQ(detail(bare, "当前会话", "Duration wall"), "未知");
    EXPECT_EQ(detail(bare, "当前会话", "Lines added"), "未知");
    EXPECT_EQ(detail(bare, "上下文窗口", "Context used"), "未知");
    EXPECT_EQ(detail(bare, "上下文窗口", "Cache read"), "未知 tokens");
    // display_name is shown in preference to id.
    auto named =
        mapped(R"({"model":{"id":"x","display_name":"Opus 4"},"rate_limits":{"five_hour":{"used_percentage":1}}})");
    EXPECT_EQ(detail(named, "当前会话", "Model"), "Opus 4");
}

// In each case, windows is the expected window count, with 0 marking a document that must fail,
// and model is the expected Model detail. A member of the wrong type is dropped alone: a boolean
// resets_at leaves no reset, a text model gives unknown, an array display_name falls back to id,
// and a text used_percentage drops only its own window.
TEST_F(StatusLineMapping, AMemberOfAnUnexpectedTypeCostsThatMemberOnly) {
    struct Case {
        std::string json;
        std::size_t windows;
        std::string model;
    } cases[] = {
        {R"({"rate_limits":{"five_hour":{"used_percentage":5,"resets_at":true}}})", 1, "未知"},
        {R"({"model":"opus","rate_limits":{"five_hour":{"used_percentage":5}}})", 1, "未知"},
        {R"({"model":{"display_name":["Opus"],"id":"claude-opus"},"rate_limits":{"five_hour":{"used_percentage":5}}})",
         1, "claude-opus"},
        {R"({"rate_limits":{"five_hour":{"used_percentage":"5"},"seven_day":{"used_percentage":5}}})", 1, "未知"},
        {R"({"rate_limits":[],"context_window":{"context_window_size":10,"total_input_tokens":"1"},)"
         R"("cost":"free"})",
         0, "未知"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.windows == 0) {
            EXPECT_EQ(parsingFailure(c.json).kind(), ProviderError::Case::parsingFailed);
            continue;
        }
        const auto s = mapped(c.json);
        EXPECT_EQ(s.windows.size(), c.windows);
        EXPECT_FALSE(s.windows.at(0).resetDate);
        EXPECT_EQ(detail(s, "当前会话", "Model"), c.model);
    }
    // A context window of a fractional size has none.
    EXPECT_EQ(parsingFailure(R"({"context_window":{"context_window_size":1.5,"total_input_tokens":1}})").kind(),
              ProviderError::Case::parsingFailed);
    // Only a document that is no JSON object fails as a whole.
    for (const std::string json : {R"([1])", "not json"}) EXPECT_THROW(mapped(json), JsonDecodingError) << json;
}

TEST_F(StatusLineMapping, ResetTimeAsSecondsOrAsIsoText) {
    const auto reset = parseInternetDateTime("2026-11-02T13:00:00Z");
    // The same instant is given three ways: Unix seconds, UTC text, and text with an offset and a
    // half second. 14:00:00.5 at +01:00 is 13:00:00.5 UTC, hence the floor to whole seconds.
    // 23.000000000000004 rounds to 23.
    for (const std::string resetsAt : {"1793624400", R"("2026-11-02T13:00:00Z")", R"("2026-11-02T14:00:00.5+01:00")"}) {
        auto s = mapped(R"({"rate_limits":{"five_hour":{"used_percentage":23.000000000000004,"resets_at":)" + resetsAt +
                        "}}}");
        ASSERT_EQ(s.windows.size(), 1u) << resetsAt;
        EXPECT_EQ(s.windows[0].used, 23);
        EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*s.windows[0].resetDate), reset) << resetsAt;
    }
    // A text that is no date leaves the window without a reset, as the OAuth answer does.
    auto undated = mapped(R"({"rate_limits":{"seven_day":{"used_percentage":40.5,"resets_at":"soon"}}})");
    EXPECT_EQ(undated.windows.at(0).used, 41);
    EXPECT_FALSE(undated.windows.at(0).resetDate);
}

// --- the fetch: installer, file source, trigger ---------------------------------------------

class RecordingInstaller final : public ClaudeCodeBridgeInstalling {
public:
    std::function<void()> action = [] {};
    int calls = 0;
    // Always reports alreadyInstalled; the count goes up before action runs, so a throwing action
    // is still counted.
    ClaudeCodeStatusLineBridgeInstallResult install() override {
        ++calls;
        action();
        return ClaudeCodeStatusLineBridgeInstallResult::alreadyInstalled;
    }
};

class RecordingTrigger final : public ClaudeCodeStatusLineRefreshTrigger {
public:
    std::function<void()> action = [] {};
    int calls = 0;
    // Counts every refresh request; a test sets action to write the snapshot or to throw.
    void refreshStatusLine() override {
        ++calls;
        action();
    }
};

class StatusLineFetch : public testing::Test {
protected:
    test::TempDirectory temp;
    fs::path snapshot = temp.path() / "Tallywick/ClaudeCode/latest-statusline.json";
    std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
    std::shared_ptr<RecordingTrigger> trigger = std::make_shared<RecordingTrigger>();
    // Members initialise in declaration order, so temp and snapshot exist before the file source
    // is built around the path.
    ClaudeCodeStatusLineProvider provider{std::make_shared<ClaudeCodeStatusLineFileSource>(snapshot), installer,
                                          trigger};

    void writeSnapshot(const std::string& json) const {
        // The snapshot path is nested, so its directories must exist before the file is opened.
        fs::create_directories(snapshot.parent_path());
        std::ofstream(snapshot, std::ios::binary) << json;
    }
};

TEST_F(StatusLineFetch, ExistingSnapshotIsReadWithoutTheTriggerAndDatedByTheFile) {
    writeSnapshot(R"({"rate_limits":{"five_hour":{"used_percentage":10}}})");
    // Backdating the file by 30 hours shows that an old snapshot is still read without a refresh.
    // It also shows that lastUpdated comes from the file's write time converted to the system
    // clock.
    const auto written = fs::file_time_type::clock::now() - std::chrono::hours(30);
    fs::last_write_time(snapshot, written);
    auto s = provider.fetchUsage();
    EXPECT_EQ(installer->calls, 1);
    EXPECT_EQ(trigger->calls, 0);
    EXPECT_EQ(s.lastUpdated, std::chrono::file_clock::to_sys(written));
}

TEST_F(StatusLineFetch, MissingSnapshotTriggersOneProbeAndOneMoreRead) {
    try {
        provider.fetchUsage();
        FAIL();
    } catch (const ClaudeCodeStatusLineFileSource::SourceError& error) {
        EXPECT_EQ(error.description(), "尚未收到 Claude Code statusLine 快照；请打开 Claude Code 并完成一次响应后刷新");
        EXPECT_EQ(error.url(), snapshot);
    }
    // A missing file costs one trigger call per fetch. The second read still found nothing, so the
    // read's error, carrying the snapshot path, is what surfaced.
    EXPECT_EQ(trigger->calls, 1);

    // Now the trigger writes the file, so the retry within the same fetch succeeds.
    trigger->action = [&] { writeSnapshot(R"({"rate_limits":{"seven_day":{"used_percentage":20}}})"); };
    EXPECT_EQ(provider.fetchUsage().windows.at(0).used, 20);
    EXPECT_EQ(trigger->calls, 2);
}

TEST_F(StatusLineFetch, ASkippedProbeLeavesTheReadsOwnError) {
    // A skipped probe is swallowed and the read's own error comes out: SourceError while the file
    // is missing, then JsonDecodingError once it is broken. A malformed file also triggers a
    // refresh.
    trigger->action = [] { throw ClaudeCodeProbeSkipped(Message::verbatim("skipped")); };
    EXPECT_THROW(provider.fetchUsage(), ClaudeCodeStatusLineFileSource::SourceError);
    writeSnapshot("{broken");
    EXPECT_THROW(provider.fetchUsage(), JsonDecodingError);
    EXPECT_EQ(trigger->calls, 2);
}

TEST_F(StatusLineFetch, FailuresOfInstallerTriggerAndSecondReadAreTheFetchsError) {
    // A JSON array is no object, so the read fails to decode both before and after the one trigger
    // call.
    writeSnapshot(R"(["rate_limits"])");
    EXPECT_THROW(provider.fetchUsage(), JsonDecodingError);
    EXPECT_EQ(trigger->calls, 1);

    trigger->action = [] { throw TallywickError(Message::verbatim("Claude Code 主动探测超时")); };
    try {
        provider.fetchUsage();
        FAIL();
    } catch (const TallywickError& error) {
        EXPECT_EQ(error.description(), "Claude Code 主动探测超时");
    }

    // An installer failure ends the fetch before the trigger is reached, so the trigger count
    // stays where it was.
    installer->action = [] { throw TallywickError(Message::verbatim("Claude Code settings.json 不是 JSON object")); };
    const int triggers = trigger->calls;
    EXPECT_THROW(provider.fetchUsage(), TallywickError);
    EXPECT_EQ(trigger->calls, triggers);
}

}  // namespace
}  // namespace tallywick
