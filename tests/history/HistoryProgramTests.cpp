#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "NotificationStandIn.h"
#include "model/Time.h"
#include "platform/FreedesktopNotifications.h"
#include "platform/Subprocess.h"
#include "providers/ProviderCatalog.h"
#include "store/UsageHistory.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using namespace std::chrono;
using test::TempDirectory;

// Runs the built program with a home of its own, on the private session bus of the test,
// reading a Codex rollout file the test writes: a real product with no network involved.
class HistoryProgram : public testing::Test {
protected:
    // Fresh for each test, so stored history, settings and alert marks never carry over between
    // tests.
    TempDirectory home;
    // Truncated to whole seconds, since reset times are written as Unix seconds and compared
    // exactly with what the program prints back.
    TimePoint now = floor<seconds>(system_clock::now());
    // Counts the readings written so far; codexUses uses it to space their timestamps.
    int readings = 0;

    Subprocess::Result run(std::vector<std::string> arguments) {
        Subprocess::Options options;
        options.arguments = std::move(arguments);
        // Every XDG directory points inside the temporary home, so the program's configuration,
        // data and history database land there.
        std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_CONFIG_HOME", (home / ".config").string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"XDG_STATE_HOME", (home / ".local/state").string()},
                                               {"LC_ALL", "C.UTF-8"},
                                               {"LANGUAGE", "zh_CN"},  // the Chinese texts these tests check
                                               {"TZ", "UTC"}};
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env[name] = value;
        }
        options.environment = env;
        // A hung run fails after 60 seconds instead of stalling the suite.
        options.timeout = seconds(60);
        return Subprocess::run(TALLYWICK_EXECUTABLE, options);
    }

    // Codex's rollout with one reading of its 5-hour window; each a minute after the last,
    // starting ten minutes ago.
    void codexUses(double usedPercent, TimePoint reset) {
        // First reading at now minus 10 minutes, the next at minus 9, and so on: each is in the
        // past and later than the one before.
        TimePoint written = now - minutes(10) + minutes(readings++);
        // One JSON line with a 300-minute primary window; resets_at is Unix seconds, e.g. now plus
        // 7200.
        std::string line = R"({"timestamp":")" + formatInternetDateTime(written) +
                           R"(","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":)"
                           R"({"primary":{"used_percent":)" +
                           std::to_string(usedPercent) + R"(,"window_minutes":300,"resets_at":)" +
                           std::to_string(duration_cast<seconds>(reset.time_since_epoch()).count()) +
                           R"(},"plan_type":"plus"}}})";
        home.write(".codex/sessions/2026/12/13/rollout-2026-12-13T10-00-00-test.jsonl", line + "\n");
    }

    Subprocess::Result refreshCodex(bool notify) {
        std::vector<std::string> arguments{"status", "--product", "codex", "--no-color"};
        // Only with --notify may the run deliver alerts.
        if (notify) arguments.push_back("--notify");
        return run(arguments);
    }
};

TEST_F(HistoryProgram, RecordsEachRefreshAndExportsItAsJsonAndCsv) {
    // 25% used, two hours before the reset.
    codexUses(25, now + hours(2));
    ASSERT_EQ(refreshCodex(false).exitStatus, 0);
    ASSERT_EQ(refreshCodex(false).exitStatus, 0);  // unchanged: not stored again
    codexUses(40, now + hours(2));
    auto status = refreshCodex(false);
    ASSERT_EQ(status.exitStatus, 0) << status.standardError;

    auto json = run({"history", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << json.standardError;
    auto records = nlohmann::json::parse(json.standardOutput)["rows"];
    ASSERT_TRUE(records.is_array()) << json.standardOutput;
    // Only the product's five-hour rows are kept from the export.
    std::vector<nlohmann::json> fiveHour;
    for (const auto& r : records) {
        if (r["product"] == "codex" && r["kind"] == "rolling5Hours") fiveHour.push_back(r);
    }
    // Two rows, 25% and 40%; the repeated 25% refresh added none.
    ASSERT_EQ(fiveHour.size(), 2U) << json.standardOutput;
    EXPECT_EQ(fiveHour[1]["used"], 40);
    EXPECT_EQ(fiveHour[1]["limit"], 100);
    EXPECT_EQ(fiveHour[1]["unit"], "percent");
    EXPECT_EQ(fiveHour[1]["resetDate"], formatInternetDateTime(now + hours(2)));
    // remainingRatio = (100 − 40) / 100 = 0.6.
    EXPECT_DOUBLE_EQ(fiveHour[1]["remainingRatio"].get<double>(), 0.6);
    // The first row's time only has to parse, since it is the moment of that refresh.
    EXPECT_TRUE(parseInternetDateTime(fiveHour[0]["time"].get<std::string>()));

    auto csv = run({"history", "codex", "--csv", "--since", "1h"});
    ASSERT_EQ(csv.exitStatus, 0) << csv.standardError;
    // rfind at position 0 checks that the output starts with this header; CSV rows end in CRLF.
    EXPECT_EQ(csv.standardOutput.rfind("product,window,kind,title,time,used,limit,remaining,unit,resetDate,"
                                       "remainingRatio\r\n",
                                       0),
              0U)
        << csv.standardOutput;
    // The 40% reading: used 40, limit 100, remaining 60, then the unit, the reset date and the
    // ratio.
    EXPECT_NE(csv.standardOutput.find(",40,100,60,percent," + formatInternetDateTime(now + hours(2)) + ",0.6\r\n"),
              std::string::npos)
        << csv.standardOutput;

    auto table = run({"history", "--no-color"});
    ASSERT_EQ(table.exitStatus, 0);
    EXPECT_NE(table.standardOutput.find("Codex · "), std::string::npos) << table.standardOutput;
    // 60% is the share left after the latest reading.
    EXPECT_NE(table.standardOutput.find("60%"), std::string::npos);

    // The preference stops the recording; the history already kept stays.
    ASSERT_EQ(run({"settings", "history", "off"}).exitStatus, 0);
    codexUses(70, now + hours(2));
    ASSERT_EQ(refreshCodex(false).exitStatus, 0);
    auto after = nlohmann::json::parse(run({"history", "codex", "--json"}).standardOutput)["rows"];
    // The 70% reading added no row, so the count matches the earlier export.
    EXPECT_EQ(after.size(), records.size());
}

TEST_F(HistoryProgram, RejectsWordsItCannotUse) {
    // An unknown unit, a zero span, two exclusive formats, an unknown word, and values the
    // settings commands refuse.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"history", "--since", "5x"},
                                                                       {"history", "--since", "0d"},
                                                                       {"history", "--json", "--csv"},
                                                                       {"history", "nonsense"},
                                                                       {"settings", "alerts", "0,5"},
                                                                       {"settings", "history", "maybe"}}) {
        auto result = run(arguments);
        // Every case above has three words, so arguments[2] always exists.
        EXPECT_EQ(result.exitStatus, 2) << arguments[1] << " " << arguments[2];
        EXPECT_TRUE(result.standardOutput.empty());
    }
    // Nothing recorded yet: an empty export, never an error.
    auto empty = run({"history", "--json"});
    ASSERT_EQ(empty.exitStatus, 0);
    EXPECT_EQ(nlohmann::json::parse(empty.standardOutput)["rows"], nlohmann::json::array());
}

TEST_F(HistoryProgram, StatusJsonCarriesThePaceOfEachWindow) {
    // 5-hour window with 2.5 hours gone and 80 % used: ahead, running out in about 37 minutes.
    codexUses(80, now + minutes(150));
    auto result = run({"status", "--json", "--product", "codex"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    auto document = nlohmann::json::parse(result.standardOutput);
    const auto& window = document["products"][0]["windows"][0];
    ASSERT_TRUE(window.contains("pace")) << window.dump();
    EXPECT_EQ(window["pace"]["state"], "ahead");
    // Half of the 300-minute window has passed, so an even pace expects 50% used.
    EXPECT_NEAR(window["pace"]["expectedUsed"].get<double>(), 50, 1);
    auto runsOut = parseInternetDateTime(window["pace"]["runsOutAt"].get<std::string>());
    ASSERT_TRUE(runsOut);
    // 80% in 150 minutes is about 0.53% a minute, so the remaining 20% lasts 37.5 minutes; two
    // minutes of slack are allowed.
    EXPECT_NEAR(duration<double>(*runsOut - now).count(), 37.5 * 60, 120);

    auto text = run({"status", "--product", "codex", "--no-color"});
    // The text output reports the same pace in the wording LANGUAGE selects.
    EXPECT_NE(text.standardOutput.find("节奏 偏快 · 按当前速度约 "), std::string::npos) << text.standardOutput;
}

TEST_F(HistoryProgram, AlertsFireOncePerCycleAcrossProgramRuns) {
    // Created before the refreshes, so their alerts reach it.
    test::NotificationStandIn service;
    auto reset = now + hours(1);
    // 96% used leaves 4%, with the reset an hour away.
    codexUses(96, reset);
    ASSERT_EQ(refreshCodex(true).exitStatus, 0);
    // The second run in the same cycle must not alert again; the first run's mark is kept in the
    // test home.
    auto second = refreshCodex(true);
    ASSERT_EQ(second.exitStatus, 0);
    EXPECT_TRUE(second.standardError.empty()) << second.standardError;
    auto calls = service.calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].appName, "Tallywick");
    EXPECT_EQ(calls[0].appIcon, "tallywick");
    // In the notification specification, urgency 1 is normal and 2 is critical.
    EXPECT_EQ(calls[0].urgency, 1);
    EXPECT_EQ(calls[0].summary, "Codex 额度即将用完");
    EXPECT_EQ(calls[0].body.rfind("Codex ", 0), 0U) << calls[0].body;
    EXPECT_NE(calls[0].body.find("仅剩 4%"), std::string::npos) << calls[0].body;

    // Without --notify nothing is delivered and nothing is marked as given.
    codexUses(100, reset);
    ASSERT_EQ(refreshCodex(false).exitStatus, 0);
    EXPECT_EQ(service.calls().size(), 1U);
    ASSERT_EQ(refreshCodex(true).exitStatus, 0);
    // Two notifying runs give one more alert: the used-up alert is separate from the low one and
    // fires once.
    ASSERT_EQ(refreshCodex(true).exitStatus, 0);
    calls = service.calls();
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].urgency, 2);  // used up: critical
    EXPECT_EQ(calls[1].summary, "Codex 额度已用完");

    // The next cycle: available again, once.
    codexUses(2, reset + hours(5));
    ASSERT_EQ(refreshCodex(true).exitStatus, 0);
    ASSERT_EQ(refreshCodex(true).exitStatus, 0);
    calls = service.calls();
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[2].summary, "Codex 额度已恢复");

    // Alerts switched off.
    ASSERT_EQ(run({"settings", "alerts", "off"}).exitStatus, 0);
    // Used up again in the same cycle, but with alerts off nothing is delivered.
    codexUses(100, reset + hours(5));
    ASSERT_EQ(refreshCodex(true).exitStatus, 0);
    EXPECT_EQ(service.calls().size(), 3U);
}

TEST_F(HistoryProgram, WithoutANotificationServiceOneWarningAndNothingElseFails) {
    codexUses(99, now + hours(1));
    auto result = refreshCodex(true);
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.standardOutput.find("Codex"), std::string::npos);
    EXPECT_NE(result.standardError.find("无法显示桌面通知"), std::string::npos) << result.standardError;
    // Exactly one line on standard error: the warning appears once and nothing else is reported.
    EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1) << result.standardError;
}

// Vendor text reaches two sinks that read more than text: a notification body (markup on many
// desktops) and a CSV file (formulas in a spreadsheet). Both get it as plain text; and a stored
// row no program could have written (a damaged or edited file) is left out of the history.
TEST_F(HistoryProgram, VendorTextStaysTextInNotificationsAndSpreadsheets) {
    test::NotificationStandIn service;
    // This delivery goes through the library in the test process, not through the program.
    FreedesktopNotifications notifications;
    const std::string hostile =
        R"(<a href="https://evil.example">Claude 100%</a> <img src="file:///etc/passwd"/> & co)";
    ASSERT_TRUE(notifications.deliver({"Tallywick <b>", hostile, false}));
    ASSERT_EQ(service.calls().size(), 1u);
    EXPECT_EQ(service.calls()[0].summary, "Tallywick <b>");  // plain text by definition
    // &, <, > and " become entities, so markup in the body shows as literal text.
    EXPECT_EQ(service.calls()[0].body,
              "&lt;a href=&quot;https://evil.example&quot;&gt;Claude 100%&lt;/a&gt; &lt;img "
              "src=&quot;file:///etc/passwd&quot;/&gt; &amp; co");

    {
        // Rows go straight into the program's database under the test home; the scope closes it
        // before the program reads it.
        UsageHistory history(home / ".local/state/tallywick/history.sqlite3");
        UsageSnapshot snapshot;
        snapshot.product = ProviderCatalog::product(ProductID::geminiAntigravity);
        snapshot.lastUpdated = now - minutes(5);
        // A title that a spreadsheet would take as a formula.
        QuotaWindow formula{QuotaWindowKind::custom,
                            Message::verbatim("=HYPERLINK(\"https://evil.example\",\"ok\")"),
                            100,
                            10,
                            90,
                            MetricUnit::requests,
                            std::nullopt};
        formula.key = "formula";
        // A used value of the smallest int64, which no refresh could produce.
        QuotaWindow absurd{QuotaWindowKind::custom,
                           Message::verbatim("absurd"),
                           100,
                           std::numeric_limits<std::int64_t>::min(),
                           90,
                           MetricUnit::requests,
                           std::nullopt};
        absurd.key = "absurd";
        snapshot.windows = {formula, absurd};
        // record accepts both rows; the odd one has to be dropped when the history is read back.
        ASSERT_EQ(history.record({snapshot}, now), 2);
    }
    auto csv = run({"history", "--csv", "--product", "gemini-antigravity"});
    ASSERT_EQ(csv.exitStatus, 0) << csv.standardError;
    // Inner quotes are doubled by CSV quoting, and a leading apostrophe keeps the cell from being
    // read as a formula.
    EXPECT_NE(csv.standardOutput.find(R"x(,"'=HYPERLINK(""https://evil.example"",""ok"")",)x"), std::string::npos)
        << csv.standardOutput;
    EXPECT_EQ(csv.standardOutput.find("absurd"), std::string::npos) << csv.standardOutput;
    // Neither the odd row's title nor the start of the int64 minimum appears in the export.
    EXPECT_EQ(csv.standardOutput.find("-9223372"), std::string::npos) << csv.standardOutput;
}

}  // namespace
}  // namespace tallywick
