// What Codex writes in its rollouts in late 2026, read from real files below a sessions directory:
// windows whose length is unknown, a plan line that says nothing (both windows null) after the
// line that does, a forked session's file that replays its parent's lines stamped with the time of
// the fork, the spend limit of a usage-based workspace, and members of unexpected types.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "model/ProviderError.h"
#include "model/Time.h"
#include "presentation/FormatContext.h"
#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "providers/codex/CodexRolloutParser.h"
#include "providers/codex/CodexUsageProvider.h"
#include "providers/codex/FileSystemCodexRateLimitSource.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::TempDirectory;

// Builds one token_count event line at the given time of day, with the given rate_limits value.
// The line ends in a line feed, so lines can simply be concatenated.
std::string line(const std::string& time, const std::string& rateLimits) {
    return R"({"timestamp":"2026-12-13T)" + time +
           R"(Z","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":)" + rateLimits + "}}\n";
}

// The first line of a session's file; a fork names the session it was forked from.
std::string sessionMeta(const std::string& time, const std::string& id, const std::string& forkedFrom = "") {
    // The forked_from_id member appears only when forkedFrom is non-empty. The session's own
    // timestamp equals the record's.
    return R"({"timestamp":"2026-12-13T)" + time + R"(Z","type":"session_meta","payload":{"id":")" + id + R"(",)" +
           (forkedFrom.empty() ? "" : R"("forked_from_id":")" + forkedFrom + R"(",)") + R"("timestamp":"2026-12-13T)" +
           time + R"(Z","cwd":"/home/dev/shop","originator":"codex_cli_rs","cli_version":"0.130.0"}})" + "\n";
}

// A plan line's rate_limits: a 300-minute primary window at the given percentage and a
// 10080-minute secondary at 20. extra is placed after a comma, so it must hold at least one
// member, or the JSON is invalid.
std::string plan(int used, const std::string& extra = R"("plan_type":"plus")") {
    return R"({"limit_id":"codex","limit_name":null,"primary":{"used_percent":)" + std::to_string(used) +
           R"(,"window_minutes":300,"resets_at":1797192000},"secondary":{"used_percent":20.0,"window_minutes":10080,"resets_at":1797552000},)" +
           extra + "}";
}

// Both windows are null: a plan line that says nothing.
const std::string emptyPlan =
    R"({"limit_id":"codex","limit_name":null,"primary":null,"secondary":null,"credits":null,"plan_type":"plus"})";
// Another bucket with its own limit id and name, and only a primary window.
const std::string mini =
    R"({"limit_id":"gpt-5-mini","limit_name":"GPT-5 Mini","primary":{"used_percent":70.0,"window_minutes":300,"resets_at":1797190000},"secondary":null})";

// A window as a user reads it, with its identifier: "<id> | <title> | <used>/<limit> <unit> | <reset>".
std::string described(const UsageSnapshot& snapshot, const QuotaWindow& window) {
    // An absent used or limit prints as -1, and an absent reset as "-", so each missing part still
    // shows up in a failing comparison.
    return snapshot.windowId(window) + " | " + textOf(window.title) + " | " + std::to_string(window.used.value_or(-1)) +
           "/" + std::to_string(window.limit.value_or(-1)) + " " + std::string(rawValue(window.unit)) + " | " +
           (window.resetDate ? formatInternetDateTime(*window.resetDate) : "-");
}

struct File {
    std::string name;  // below sessions/2026/12/13
    std::string content;
    // Seconds since the epoch, set as both access and modification time.
    std::int64_t modified;
};

struct Shown {
    std::string planName;
    std::vector<std::string> windows;
    // The captured time and an error message share this field, so one equality check covers both
    // outcomes.
    std::string captured;  // the reading's time, or the error
    bool operator==(const Shown&) const = default;
};

// Lets gtest print a Shown when an EXPECT_EQ on it fails.
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    out << shown.planName << " @ " << shown.captured;
    for (const auto& window : shown.windows) out << "\n  " << window;
    return out;
}

class CodexRolloutShapes : public testing::Test {
protected:
    TempDirectory root;
    // A fixed locale and time zone keep the titles, notes and formatted times identical on every
    // machine.
    ScopedFormatContext context{{"zh_CN", "UTC"}};

    void write(const std::vector<File>& files) const {
        // Each call starts from exactly the given files, because one test writes several cases
        // into the same fixture.
        std::filesystem::remove_all(root / "sessions");
        for (const auto& file : files) {
            const auto path = root.write("sessions/2026/12/13/" + file.name, file.content);
            // The first entry is the access time, the second the modification time. Setting them
            // makes each case, not the moment of writing, decide how the files' times compare.
            timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
            // ASSERT_EQ inside a void helper leaves only write; the caller goes on.
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }

    UsageSnapshot snapshot() const {
        // A real provider reading from the sessions directory below root, as the application would
        // build it.
        CodexUsageProvider provider(ProviderCatalog::product(ProductID::codex),
                                    std::make_shared<FileSystemCodexRateLimitSource>(root / "sessions"));
        return provider.fetchUsage();
    }

    // A ProviderError becomes its message, with an empty plan name and no windows, so a case can
    // expect the error like any other result.
    Shown shown(const std::vector<File>& files) const {
        write(files);
        try {
            const auto made = snapshot();
            Shown result{textOf(made.planName), {}, formatInternetDateTime(made.lastUpdated)};
            for (const auto& window : made.windows) result.windows.push_back(described(made, window));
            return result;
        } catch (const ProviderError& error) {
            return {"", {}, error.message()};
        }
    }
};

TEST_F(CodexRolloutShapes, EachShapeAsTheUserSeesIt) {
    const std::string fiveHours = "codex:rolling5Hours | 5 小时额度 | {used}/100 percent | 2026-12-13T20:00:00Z";
    auto planWindows = [&](int used) {
        std::string first = fiveHours;
        // 6 is the length of "{used}".
        first.replace(first.find("{used}"), 6, std::to_string(used));
        return std::vector<std::string>{first, "codex:weekly | 周额度 | 20/100 percent | 2026-12-18T00:00:00Z"};
    };
    const std::string parent = "0199b1c2-0000-7000-8000-00000000000a";
    const std::string fork = "0199b1c2-0000-7000-8000-00000000000f";
    // The parent's own line at 17:00, another session's at 17:30, then a fork of the parent at
    // 17:45 that replays the parent's line stamped with the fork's time.
    const File parentFile{"rollout-2026-12-13T17-00-00-" + parent + ".jsonl",
                          sessionMeta("16:55:00", parent) + line("17:00:00.000", plan(10)), 1000};
    // The modification time 2000 makes this file newer than the parent's file (1000) and older
    // than the fork's (3000).
    const File otherSession{"rollout-2026-12-13T17-20-00-other.jsonl",
                            sessionMeta("17:20:00", "other") + line("17:30:00.000", plan(30)), 2000};
    // The fork's file: its session record at 17:45:00.100, then copies of the parent's lines
    // stamped 80 to 100 milliseconds later. TellsAForkFromItsFirstLine shows that lines up to the
    // fork's time plus replayWritingTime count as replayed.
    const std::string replay = sessionMeta("17:45:00.100", fork, parent) + line("17:45:00.180", plan(10)) +
                               line("17:45:00.190", mini) + line("17:45:00.200", plan(10));

    struct Case {
        const char* name;
        std::vector<File> files;
        Shown expected;
    };
    // What the cases show. A null window_minutes gives a custom window keyed by its place,
    // numbered when there are two. Without plan_type, the plan name has no suffix. An empty plan
    // line is passed over in favour of the plan line before it, in the same file or an older one.
    // Yet when no plan line has windows, the newest empty one still names the plan and sets the
    // captured time beside a bucket's windows. Replayed fork lines lose to newer real lines but
    // are used when nothing else exists. Members of the wrong type are dropped one by one.
    const std::vector<Case> cases = {
        {"a window whose length is null",
         {{"a.jsonl",
           line(
               "17:50:00",
               R"({"limit_id":"codex","primary":{"used_percent":8.0,"window_minutes":null,"resets_at":1797192000},)"
               R"("secondary":{"used_percent":61.5,"window_minutes":10080,"resets_at":1797552000},"plan_type":"plus"})"),
           1000}},
         {"ChatGPT Codex · plus",
          {"codex:custom:primary | 时长未知的额度 | 8/100 percent | 2026-12-13T20:00:00Z",
           "codex:weekly | 周额度 | 62/100 percent | 2026-12-18T00:00:00Z"},
          "2026-12-13T17:50:00Z"}},
        {"two windows whose length is null",
         {{"a.jsonl",
           line("17:50:00", R"({"primary":{"used_percent":8.0,"window_minutes":null},)"
                            R"("secondary":{"used_percent":61.5,"window_minutes":null,"resets_at":1797552000}})"),
           1000}},
         {"ChatGPT Codex",
          {"codex:custom:primary | 时长未知的额度 1 | 8/100 percent | -",
           "codex:custom:secondary | 时长未知的额度 2 | 62/100 percent | 2026-12-18T00:00:00Z"},
          "2026-12-13T17:50:00Z"}},
        {"an empty plan snapshot as the last line",
         {{"a.jsonl",
           line("17:50:00", plan(12)) + line("17:55:00", mini) + line("17:58:00", emptyPlan) +
               R"({"timestamp":"2026-12-13T17:58:01Z","type":"response_item","payload":{"type":"message"}})" + "\n",
           1000}},
         {"ChatGPT Codex · plus",
          {planWindows(12)[0], planWindows(12)[1],
           "codex:rolling5Hours:gpt-5-mini | GPT-5 Mini · 5 小时额度 | 70/100 percent | 2026-12-13T19:26:40Z"},
          "2026-12-13T17:50:00Z"}},
        {"a newer file with nothing but an empty plan snapshot",
         {{"old.jsonl", line("17:00:00", plan(40)), 1000}, {"new.jsonl", line("17:58:00", emptyPlan), 2000}},
         {"ChatGPT Codex · plus", planWindows(40), "2026-12-13T17:00:00Z"}},
        // A plan without windows of its own: its preview model's bucket is all there is.
        {"only empty plan snapshots beside a preview model's bucket",
         {{"a.jsonl",
           line("17:00:00", R"({"limit_id":"codex","primary":null,"secondary":null,"plan_type":"business"})") +
               line(
                   "17:01:00",
                   R"({"limit_id":"codex_bengalfox","limit_name":"GPT-5.3-Codex-Bengalfox","primary":{"used_percent":40.0,"window_minutes":300,"resets_at":1797192000},"secondary":null})") +
               line("17:02:00", R"({"limit_id":"codex","primary":null,"secondary":null,"plan_type":"business"})"),
           1000}},
         {"ChatGPT Codex · business",
          {"codex:rolling5Hours:gpt-5.3-codex-bengalfox | GPT-5.3-Codex-Bengalfox · 5 小时额度 | 40/100 percent | "
           "2026-12-13T20:00:00Z"},
          "2026-12-13T17:02:00Z"}},
        {"only empty plan snapshots",
         {{"a.jsonl", line("17:00:00", emptyPlan) + line("17:02:00", emptyPlan), 1000}},
         {"", {}, "rate_limits 没有可展示的额度窗口"}},
        // The fork's file is the newest, but what it replays is older than the other session's line.
        {"a fork that only replays its parent",
         {parentFile, otherSession, {"rollout-2026-12-13T17-45-00-" + fork + ".jsonl", replay, 3000}},
         {"ChatGPT Codex · plus", planWindows(30), "2026-12-13T17:30:00Z"}},
        {"a fork with a turn of its own",
         {parentFile,
          otherSession,
          {"rollout-2026-12-13T17-45-00-" + fork + ".jsonl", replay + line("17:50:00", plan(35)), 3000}},
         {"ChatGPT Codex · plus", planWindows(35), "2026-12-13T17:50:00Z"}},
        // Its own line says nothing; the replayed lines before it still do not count.
        {"a fork whose own line says nothing",
         {parentFile, {"rollout-2026-12-13T17-45-00-" + fork + ".jsonl", replay + line("17:50:00", emptyPlan), 3000}},
         {"ChatGPT Codex · plus", planWindows(10), "2026-12-13T17:00:00Z"}},
        // With the parent's file gone, what the fork replayed is still better than nothing.
        {"a fork without its parent's file",
         {{"rollout-2026-12-13T17-45-00-" + fork + ".jsonl", replay, 3000}},
         {"ChatGPT Codex · plus", planWindows(10), "2026-12-13T17:45:00Z"}},
        // The member's name in a text of the session's record makes no fork.
        {"a session that is no fork",
         {parentFile,
          {"b.jsonl",
           R"({"timestamp":"2026-12-13T17:45:00Z","type":"session_meta","payload":{"id":"b","timestamp":"2026-12-13T17:45:00Z","instructions":"Never set forked_from_id by hand."}})"
           "\n" +
               line("17:45:00.200", plan(50)),
           3000}},
         {"ChatGPT Codex · plus", planWindows(50), "2026-12-13T17:45:00Z"}},
        {"a usage-based workspace's spend limit",
         {{"a.jsonl",
           line(
               "17:50:00",
               R"({"limit_id":"codex","primary":null,"secondary":null,"credits":null,"plan_type":"self_serve_business_usage_based",)"
               R"("individual_limit":{"limit":"25000","used":"5000","remaining_percent":80,"resets_at":1797552000}})"),
           1000}},
         {"ChatGPT Codex · self_serve_business_usage_based",
          {"codex:custom:spend-limit | 支出上限 | 5000/25000 credits | 2026-12-18T00:00:00Z"},
          "2026-12-13T17:50:00Z"}},
        {"members of unexpected types",
         {{"a.jsonl",
           line("17:50:00",
                R"({"limit_id":"codex","limit_name":5,"plan_type":["plus"],"credits":"none",)"
                R"("primary":{"used_percent":8.0,"window_minutes":"300","resets_at":true},"secondary":"weekly",)"
                R"("individual_limit":{"limit":"25 000","used":[5000]}})"),
           1000}},
         {"ChatGPT Codex", {"codex:custom:primary | 时长未知的额度 | 8/100 percent | -"}, "2026-12-13T17:50:00Z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole Shown is compared, so the plan name, every window line and the captured time
        // must all match; SCOPED_TRACE names the failing case.
        EXPECT_EQ(shown(c.files), c.expected);
    }
}

// With the spend limit used up (25000 of 25000), its single window is depleted. A known
// reached_limit_type gets a fixed phrase, and an unknown one is shown as sent.
// spend_control.reached alone gives a generic phrase. With nothing reached, the first note is the
// usual capture-time note, and no blocked-by item exists.
TEST_F(CodexRolloutShapes, TheLimitThatStoppedTheUserIsNamed) {
    struct Case {
        std::string extra;
        std::string note;
        std::optional<std::string> blockedBy;
    };
    const std::vector<Case> cases = {
        {R"("reached_limit_type":"individual")", "Codex 已被支出上限拦下：你自己的支出上限。", "你自己的支出上限"},
        {R"("reached_limit_type":"group_default")", "Codex 已被支出上限拦下：你所在群组的默认支出上限。",
         "你所在群组的默认支出上限"},
        // A kind of limit not known yet is named as the vendor names it.
        {R"("reached_limit_type":"org_quarterly")", "Codex 已被支出上限拦下：org_quarterly。", "org_quarterly"},
        {R"("spend_control":{"reached":true})", "Codex 已被支出上限拦下。", "某项支出上限"},
        {R"("spend_control":{"reached":false,"reached_limit_type":null})",
         "数据来自本机 Codex rollout 快照，捕获于 2026年12月13日 17:50。", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        // Rewritten for each case, since write clears the sessions directory first.
        write(
            {{"a.jsonl",
              line(
                  "17:50:00",
                  R"({"limit_id":"codex","primary":null,"secondary":null,"plan_type":"business",)"
                  R"("individual_limit":{"limit":"25000","used":"25000","remaining_percent":0,"resets_at":1797552000},)" +
                      c.extra + "}"),
              1000}});
        const auto made = snapshot();
        ASSERT_EQ(made.windows.size(), 1u);
        EXPECT_EQ(described(made, made.windows[0]),
                  "codex:custom:spend-limit | 支出上限 | 25000/25000 credits | 2026-12-18T00:00:00Z");
        EXPECT_EQ(made.windows[0].state(), QuotaState::depleted);
        EXPECT_EQ(textOf(made.notes.front()), c.note);
        std::optional<std::string> blockedBy;
        // Looks for the blocked-by item in the first detail group; it stays nullopt when the
        // snapshot carries none.
        for (const auto& item : made.detailGroups.at(0).items) {
            if (textOf(item.title) == "拦截来源") blockedBy = textOf(item.value);
        }
        EXPECT_EQ(blockedBy, c.blockedBy);
    }
}

// Lines that say nothing are passed over only so far: a run of them longer than any real one ends
// the search with the newest of them instead of reading every file whole.
TEST_F(CodexRolloutShapes, ARunOfLinesThatSayNothingEndsTheSearch) {
    std::string longRun = line("17:00:00", plan(40));
    for (int i = 0; i < 300; ++i) longRun += line("17:30:00", emptyPlan);
    // 300 empty plan lines after the real one: the search stops within the run and ends with the
    // error for a line that has no window to show.
    EXPECT_EQ(shown({{"a.jsonl", longRun, 1000}}), (Shown{"", {}, "rate_limits 没有可展示的额度窗口"}));
    std::string shortRun = line("17:00:00", plan(40));
    for (int i = 0; i < 100; ++i) shortRun += line("17:30:00", emptyPlan);
    // 100 empty lines are few enough to be passed over, so the plan line at 17:00 still decides.
    EXPECT_EQ(shown({{"a.jsonl", shortRun, 1000}}).captured, "2026-12-13T17:00:00Z");
}

TEST(CodexRolloutParser, TellsAForkFromItsFirstLine) {
    // The later of the record's and the session's time, plus the margin the parser allows for
    // writing the replay.
    const TimePoint forked = *parseInternetDateTime("2026-12-13T17:45:10.100Z") + CodexRolloutParser::replayWritingTime;
    struct Case {
        std::string firstLine;
        std::optional<TimePoint> replayedThrough;
    };
    // A fork is recognised only from a session_meta record whose payload is an object holding a
    // non-empty forked_from_id string. Null, an empty string, another record type, a payload that
    // is text and a line that is not JSON all give nullopt. A numeric record timestamp is accepted
    // as seconds. A fork with no times at all gives TimePoint::max, so every line of it counts as
    // replayed.
    const std::vector<Case> cases = {
        {sessionMeta("17:45:00", "b"), std::nullopt},
        // The later of the record's time and the session's.
        {R"({"timestamp":"2026-12-13T17:45:10.100Z","type":"session_meta","payload":{"id":"f","forked_from_id":"p","timestamp":"2026-12-13T17:45:00Z"}})",
         forked},
        {R"({"timestamp":1797183910,"type":"session_meta","payload":{"id":"f","forked_from_id":"p","timestamp":"2026-12-13T17:45:10.100Z"}})",
         forked},
        // A fork that does not say when it began: all of it may be replayed.
        {R"({"type":"session_meta","payload":{"id":"f","forked_from_id":"p"}})", TimePoint::max()},
        {R"({"timestamp":"2026-12-13T17:45:10Z","type":"session_meta","payload":{"forked_from_id":null}})",
         std::nullopt},
        {R"({"timestamp":"2026-12-13T17:45:10Z","type":"session_meta","payload":{"forked_from_id":""}})", std::nullopt},
        {R"({"timestamp":"2026-12-13T17:45:10Z","type":"response_item","payload":{"forked_from_id":"p"}})",
         std::nullopt},
        {R"({"type":"session_meta","payload":"forked_from_id"})", std::nullopt},
        {"forked_from_id", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        std::string line = c.firstLine;
        // sessionMeta ends in a line feed, and replayedThrough is given a line without it.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        EXPECT_EQ(CodexRolloutParser::replayedThrough(line), c.replayedThrough);
    }
}

}  // namespace
}  // namespace tallywick
