/*
 * Tests UsageHistory, which stores quota readings in a SQLite file, against real files in
 * temporary directories. Each test records snapshots built by snapshotAt and reads back records or
 * samples to check which rows were kept. Together they cover dedup within fifteen minutes, pruning
 * after ninety days and file permissions. They also cover recovery from a corrupt or unusable
 * location, concurrent writes from two forked processes, and migration of an older schema.
 * Warnings go to a sink, which Recorder collects so tests can count them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "store/UsageHistory.h"

#include <sqlite3.h>
#include <set>
#include "support/StoreTestDoubles.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using namespace std::chrono;
using test::TempDirectory;

// Dereferenced without a check, so the literal must always parse. Every test measures its times
// from this instant.
const TimePoint start = *parseInternetDateTime("2026-12-13T10:00:00Z");

// Sets the reading time and gives the first window a fixed reset date, so readings taken at
// different times still describe the same reset.
UsageSnapshot snapshotAt(TimePoint time, int remainingPercent, ProductID id = ProductID::codex) {
    auto s = test::makeSnapshot(id, remainingPercent);
    s.lastUpdated = time;
    s.windows[0].resetDate = *parseInternetDateTime("2026-12-13T15:00:00Z");
    return s;
}

// The sink captures this, so a Recorder must outlive any UsageHistory given its sink.
struct Recorder {
    std::vector<std::string> warnings;
    UsageHistory::WarningSink sink() {
        return [this](const std::string& line) { warnings.push_back(line); };
    }
};

// Masks to the permission and special bits, so the result compares directly with octal literals
// such as 0600.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Codex's two windows plus kimi's one make three, and record returns that count. A title holding a
// comma and quotes must come back intact. Windows with no used amount or reset date read back as
// empty. The store creates the nested directories with mode 0700 and the file with mode 0600.
TEST(UsageHistory, RecordsEveryWindowWithItsAmountsAndKeepsFilesPrivate) {
    TempDirectory dir;
    auto path = dir / "state/tallywick/history.sqlite3";
    UsageHistory history(path);
    auto snapshot = snapshotAt(start, 70);
    snapshot.windows.push_back(
        {QuotaWindowKind::weekly, "本周, \"全部\"", 1000, std::nullopt, 250, MetricUnit::tokens, std::nullopt});
    EXPECT_EQ(history.record({snapshot, snapshotAt(start, 40, ProductID::kimi)}, start), 3);

    auto records = history.records({}, start - hours(1));
    ASSERT_EQ(records.size(), 3U);
    // Records come back in catalog order, so codex's rows come before kimi's whatever order the
    // snapshots were given in.
    EXPECT_EQ(records[0].product, ProductID::codex);  // catalog order
    EXPECT_EQ(records[2].product, ProductID::kimi);
    auto weekly =
        std::find_if(records.begin(), records.end(), [](const auto& r) { return r.kind == QuotaWindowKind::weekly; });
    ASSERT_NE(weekly, records.end());
    EXPECT_EQ(weekly->title, "本周, \"全部\"");
    EXPECT_EQ(weekly->remaining, 250);
    EXPECT_FALSE(weekly->used);
    EXPECT_FALSE(weekly->resetDate);
    EXPECT_EQ(records[0].resetDate, snapshot.windows[0].resetDate);
    EXPECT_EQ(records[0].time, start);

    EXPECT_EQ(history.records({ProductID::kimi}, start - hours(1)).size(), 1U);
    // The time argument is an inclusive lower bound: every row sits at start, so one second later
    // matches none.
    EXPECT_TRUE(history.records({}, start + seconds(1)).empty());

    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(path.parent_path()), 0700);
}

// Trace: rows are stored at 0 and 7 minutes (value changed) and at 22 minutes (15 minutes after
// the last stored row). The readings at 5, 6 and 21 minutes and the one with an old lastUpdated
// are skipped, which leaves three rows.
TEST(UsageHistory, SkipsAnUnchangedReadingWithinFifteenMinutes) {
    TempDirectory dir;
    UsageHistory history(dir / "history.sqlite3");
    EXPECT_EQ(history.record({snapshotAt(start, 70)}, start), 1);
    EXPECT_EQ(history.record({snapshotAt(start + minutes(5), 70)}, start + minutes(5)), 0);  // unchanged
    auto jittered = snapshotAt(start + minutes(6), 70);
    *jittered.windows[0].resetDate += seconds(2);  // a recomputed reset date is the same reset
    EXPECT_EQ(history.record({jittered}, start + minutes(6)), 0);
    EXPECT_EQ(history.record({snapshotAt(start + minutes(7), 65)}, start + minutes(7)), 1);    // changed
    EXPECT_EQ(history.record({snapshotAt(start + minutes(21), 65)}, start + minutes(21)), 0);  // 14 min later
    EXPECT_EQ(history.record({snapshotAt(start + minutes(22), 65)}, start + minutes(22)), 1);  // 15 min later
    // A snapshot that keeps an old lastUpdated (statusLine) is not recorded again.
    EXPECT_EQ(history.record({snapshotAt(start + minutes(22), 65)}, start + minutes(40)), 0);
    EXPECT_EQ(history.records({}, start).size(), 3U);

    // The window ID is "<product>:<kind>" for a product's only window of that kind.
    auto samples = history.samples(ProductID::codex, "codex:rolling5Hours", start);
    ASSERT_EQ(samples.size(), 3U);
    // The ratio is the remaining percent over 100, so the second stored reading, 65, gives 0.65.
    EXPECT_DOUBLE_EQ(samples[1].remainingRatio, 0.65);
}

// Readings are taken at day 0, day 30 and one minute past day 90. Recording the last one removes
// the day-0 row, and the day-30 row becomes the earliest.
TEST(UsageHistory, RemovesReadingsOlderThanNinetyDays) {
    TempDirectory dir;
    UsageHistory history(dir / "history.sqlite3");
    history.record({snapshotAt(start, 70)}, start);
    history.record({snapshotAt(start + hours(24 * 30), 60)}, start + hours(24 * 30));
    // One minute beyond ninety days, so the first reading falls outside the window, not on its
    // boundary.
    auto later = start + hours(24 * 90) + minutes(1);
    history.record({snapshotAt(later, 50)}, later);
    auto records = history.records({}, start - hours(1));
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].time, start + hours(24 * 30));
}

// A file of 8192 'x' bytes is not a SQLite database. Opening it warns once, renames the file aside
// under a "corrupt-" prefix with its bytes kept, and starts a working empty database in its place.
TEST(UsageHistory, SetsACorruptDatabaseAsideAndStartsANewOne) {
    TempDirectory dir;
    auto path = dir / "history.sqlite3";
    {
        std::ofstream garbage(path);
        garbage << std::string(8192, 'x');
    }
    Recorder warnings;
    UsageHistory history(path, warnings.sink());
    ASSERT_TRUE(history.isAvailable());
    ASSERT_EQ(warnings.warnings.size(), 1U);
    EXPECT_NE(warnings.warnings[0].find("已损坏"), std::string::npos) << warnings.warnings[0];

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // rfind with position 0 can only match at the start, which makes this a prefix test.
        if (entry.path().filename().string().rfind("history.sqlite3.corrupt-", 0) == 0) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(test::readFile(aside[0]), std::string(8192, 'x'));  // kept as it was
    EXPECT_EQ(history.record({snapshotAt(start, 70)}, start), 1);
    EXPECT_EQ(history.records({}, start).size(), 1U);
}

// A regular file where a directory must be created makes the location unusable. The history then
// stays unavailable, records nothing, returns no rows and warns only once.
TEST(UsageHistory, AnUnusableLocationOnlyWarnsAndRecordsNothing) {
    TempDirectory dir;
    dir.write("blocked", "a file where the directory should be");
    Recorder warnings;
    UsageHistory history(dir / "blocked/tallywick/history.sqlite3", warnings.sink());
    EXPECT_FALSE(history.isAvailable());
    EXPECT_EQ(history.record({snapshotAt(start, 70)}, start), 0);
    EXPECT_TRUE(history.records({}, start - hours(1)).empty());
    EXPECT_EQ(warnings.warnings.size(), 1U);
}

// The parent creates the schema first, then two forked children each write 150 readings for their
// own product at one-minute steps. Each child exits 0 only if every reading was stored, so a write
// lost to lock contention fails the test.
TEST(UsageHistory, TwoProcessesWritingAtOnceBothSucceed) {
    TempDirectory dir;
    auto path = dir / "history.sqlite3";
    UsageHistory(path).record({snapshotAt(start, 99)}, start);  // the schema exists before the race
    constexpr int readings = 150;
    std::vector<pid_t> children;
    for (ProductID id : {ProductID::codex, ProductID::kimi}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int stored = 0;
            {
                // The children discard warnings, since their success is judged only by the stored
                // count.
                UsageHistory history(path, [](const std::string&) {});
                for (int i = 1; i <= readings; ++i) {
                    auto time = start + minutes(i);
                    // Alternating 40 and 60 makes every reading differ from the previous one, so
                    // none is skipped as unchanged.
                    stored += history.record({snapshotAt(time, i % 2 ? 40 : 60, id)}, time);
                }
            }
            ::_exit(stored == readings ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    UsageHistory history(path);
    // Starting one second after start leaves out the codex reading the parent stored at start.
    EXPECT_EQ(history.records({ProductID::codex}, start + seconds(1)).size(), static_cast<std::size_t>(readings));
    EXPECT_EQ(history.records({ProductID::kimi}, start).size(), static_cast<std::size_t>(readings));
}

}  // namespace
}  // namespace tallywick

namespace tallywick {
namespace {

// A history written before windows had identifiers of their own named them by their titles, in
// the language of whichever process recorded them. Opening it migrates every window once: the
// readings and alert records stay with their windows, a product's only window of a kind gets
// "<product>:<kind>", windows that share a kind keep apart by their titles, and new readings of
// the same window join the old ones whatever the language.
TEST(UsageHistory, AHistoryFromBeforeWindowIdentifiersIsMigratedKeepingEveryRow) {
    test::TempDirectory dir;
    auto path = dir / "history.sqlite3";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // Builds the older layout directly: windows are unique by product, kind and title,
        // readings are keyed by window and time, and user_version 1 marks the schema that
        // migration starts from.
        const char* v1 = R"sql(
CREATE TABLE windows (id INTEGER PRIMARY KEY, product TEXT NOT NULL, kind TEXT NOT NULL, title TEXT NOT NULL,
    unit TEXT NOT NULL, UNIQUE (product, kind, title));
CREATE TABLE readings (window INTEGER NOT NULL REFERENCES windows (id), time INTEGER NOT NULL, used INTEGER,
    limit_amount INTEGER, remaining INTEGER, reset INTEGER, PRIMARY KEY (window, time)) WITHOUT ROWID;
CREATE TABLE alerts (window INTEGER PRIMARY KEY REFERENCES windows (id), cycle_reset INTEGER, fired TEXT NOT NULL);
INSERT INTO windows VALUES (1, 'codex', 'rolling5Hours', '5 小时', 'percent');
INSERT INTO windows VALUES (2, 'minimax', 'weekly', 'MiniMax-M2 每周额度', 'percent');
INSERT INTO windows VALUES (3, 'minimax', 'weekly', 'speech-02 每周额度', 'percent');
INSERT INTO readings VALUES (1, 1796000000, 30, 100, 70, NULL);
INSERT INTO readings VALUES (1, 1796003600, 40, 100, 60, NULL);
INSERT INTO readings VALUES (2, 1796000000, 10, 100, 90, NULL);
INSERT INTO readings VALUES (3, 1796000000, 20, 100, 80, NULL);
INSERT INTO alerts VALUES (1, NULL, 'threshold-25');
PRAGMA user_version = 1;
)sql";
        ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    UsageHistory history(path);
    ASSERT_TRUE(history.isAvailable());
    auto records = history.records({}, TimePoint{});
    ASSERT_EQ(records.size(), 4U);
    std::set<std::string> ids;
    // Codex's only rolling window gets "product:kind". The two minimax weekly windows keep apart
    // through a suffix made from their titles, lowercased with spaces turned into hyphens.
    for (const auto& r : records) ids.insert(r.windowID());
    EXPECT_EQ(ids, (std::set<std::string>{"codex:rolling5Hours", "minimax:weekly:minimax-m2-每周额度",
                                          "minimax:weekly:speech-02-每周额度"}));
    EXPECT_EQ(textOf(records[0].title), "5 小时");

    // The alert record stayed with its window.
    QuotaWindow fiveHours;
    fiveHours.kind = QuotaWindowKind::rolling5Hours;
    fiveHours.unit = MetricUnit::percent;
    std::set<std::string> fired;
    // The callback only reads the fired set and returns false, and that set is the one inserted
    // for the old window id 1.
    history.updateAlertRecord(ProductID::codex, fiveHours, [&](QuotaAlertRecord& record) {
        fired = record.fired;
        return false;
    });
    EXPECT_EQ(fired, (std::set<std::string>{"threshold-25"}));

    // A new reading of Codex's 5-hour window, titled in English now, joins the migrated ones.
    UsageSnapshot codex = test::makeSnapshot(ProductID::codex, 50);
    codex.windows.resize(1);
    codex.windows[0].kind = QuotaWindowKind::rolling5Hours;
    codex.windows[0].title = Message::of("5-hour limit");
    // One hour after the last migrated reading and with a different remaining value, so it is
    // neither deduplicated nor pruned.
    codex.lastUpdated = TimePoint{} + std::chrono::seconds(1796007200);
    EXPECT_EQ(history.record({codex}, codex.lastUpdated), 1);
    auto samples = history.samples(ProductID::codex, "codex:rolling5Hours", TimePoint{});
    // Two migrated codex readings plus the new one, joined although the title is now English.
    EXPECT_EQ(samples.size(), 3U);

    // Opening it again changes nothing.
    UsageHistory again(path);
    // Four migrated readings plus the new one; reopening added no duplicate rows.
    EXPECT_EQ(again.records({}, TimePoint{}).size(), 5U);
}

}  // namespace
}  // namespace tallywick
