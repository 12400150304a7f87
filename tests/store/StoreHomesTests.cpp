#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/StoreFactory.h"
#include "platform/Environment.h"
#include "store/ReadingStore.h"
#include "store/UsageHistory.h"
#include "support/StoreTestDoubles.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using P = ProductID;

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0u;
}

// Runs SQL on a database file of some other program's making.
void makeForeignDatabase(const fs::path& path, const char* sql, int userVersion = 0) {
    fs::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, ("PRAGMA user_version=" + std::to_string(userVersion)).c_str(), nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
}

int userVersionOf(const fs::path& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
    sqlite3_stmt* statement = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        version = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return version;
}

StoredReading aReading() {
    StoredReading r;
    r.product = P::kimi;
    r.snapshot = test::makeSnapshot(P::kimi, 40);
    r.fetchedAt = r.snapshot->lastUpdated;
    r.attemptedAt = r.fetchedAt;
    return r;
}

// A home reached through a symbolic link is common (/home -> /data/home): both databases work
// there. A link as the state directory itself, or as a database file, is still refused.
TEST(StoreHomes, AHomeBehindALinkKeepsBothDatabases) {
    test::TempDirectory temp;
    fs::create_directories(temp / "data/alice");
    fs::create_directory_symlink(temp / "data", temp / "home");
    const fs::path state = temp / "home/alice/.local/state/tallywick";

    ReadingStore readings(state / "readings.sqlite3");
    ASSERT_TRUE(readings.isAvailable()) << readings.problem().value_or("");
    EXPECT_TRUE(readings.save(aReading()));
    EXPECT_TRUE(ReadingStore(state / "readings.sqlite3").load(P::kimi));
    UsageHistory history(state / "history.sqlite3");
    EXPECT_TRUE(history.isAvailable());
    EXPECT_TRUE(fs::exists(temp / "data/alice/.local/state/tallywick/history.sqlite3"));

    fs::create_directories(temp / "elsewhere");
    fs::create_directories(temp / "linked/.local/state");
    fs::create_directory_symlink(temp / "elsewhere", temp / "linked/.local/state/tallywick");
    ReadingStore refused(temp / "linked/.local/state/tallywick/readings.sqlite3", {}, true);
    EXPECT_FALSE(refused.isAvailable());
    ASSERT_TRUE(refused.problem());
    EXPECT_NE(refused.problem()->find("符号链接"), std::string::npos) << *refused.problem();
}

// Folders and files others may read or change are made private; the state is the user's own.
TEST(StoreHomes, LaxModesAreTightened) {
    test::TempDirectory temp;
    const fs::path state = temp / "state/tallywick";
    fs::create_directories(state);
    ::chmod(state.c_str(), 0777);
    { ReadingStore(state / "readings.sqlite3").save(aReading()); }
    ::chmod((state / "readings.sqlite3").c_str(), 0666);
    ::chmod(state.c_str(), 0777);

    ReadingStore store(state / "readings.sqlite3");
    EXPECT_TRUE(store.isAvailable());
    EXPECT_EQ(modeOf(state), 0700u);
    EXPECT_EQ(modeOf(state / "readings.sqlite3"), 0600u);
    EXPECT_TRUE(store.load(P::kimi));
}

// Another program's database at our path is set aside before anything of ours is written into
// it, and a history of our version whose tables are not ours heals by starting anew.
TEST(StoreHomes, ForeignDatabasesAreSetAsideUntouched) {
    test::TempDirectory temp;
    const fs::path readingsPath = temp / "state/tallywick/readings.sqlite3";
    makeForeignDatabase(readingsPath, "CREATE TABLE readings (x TEXT); INSERT INTO readings VALUES ('theirs');");
    std::vector<std::string> warnings;
    ReadingStore readings(readingsPath, [&](const std::string& line) { warnings.push_back(line); });
    ASSERT_TRUE(readings.isAvailable());
    EXPECT_TRUE(readings.save(aReading()));
    EXPECT_EQ(userVersionOf(readingsPath.string() + ".corrupt"), 0);  // not stamped as ours
    ASSERT_EQ(warnings.size(), 1u);

    const fs::path historyPath = temp / "state/tallywick/history.sqlite3";
    makeForeignDatabase(historyPath, "CREATE TABLE windows (name TEXT);", 2);
    {
        UsageHistory history(historyPath);
        ASSERT_TRUE(history.isAvailable());
        auto snapshot = test::makeSnapshot(P::kimi, 40);
        snapshot.lastUpdated = *parseInternetDateTime("2026-12-13T12:00:00Z");
        EXPECT_EQ(history.record({snapshot}, snapshot.lastUpdated), 1);
    }
    EXPECT_EQ(UsageHistory(historyPath).records({}, TimePoint{}).size(), 1u);  // kept at the next start
    int setAside = 0;
    for (const auto& entry : fs::directory_iterator(historyPath.parent_path())) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("history.sqlite3.corrupt-") && !name.ends_with("-wal") && !name.ends_with("-shm")) {
            ++setAside;
        }
    }
    EXPECT_EQ(setAside, 1);  // once, not at every start
}

// Without a usable state folder the processes stay polite through the user's runtime folder,
// and one line says what is wrong and where readings go meanwhile.
TEST(StoreHomes, WithoutAUsableStoreReadingsAreSharedThroughTheRuntimeFolder) {
    test::TempDirectory temp;
    const fs::path state = temp / "state";
    fs::create_directories(state / "tallywick");
    temp.write("state/tallywick/locks", "not a folder");
    fs::create_directories(temp / "run");
    ::chmod((temp / "run").c_str(), 0700);
    MapEnvironment environment({{"HOME", temp.path().string()},
                                {"XDG_STATE_HOME", state.string()},
                                {"XDG_RUNTIME_DIR", (temp / "run").string()}});
    testing::internal::CaptureStderr();
    auto readings = makeSharedReadings(environment, nullptr, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(readings);
    EXPECT_TRUE(readings->store().isAvailable());
    EXPECT_EQ(readings->store().path(), temp / "run/tallywick/readings.sqlite3");
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find((state / "tallywick/locks").string()), std::string::npos) << said;
    EXPECT_NE(said.find((temp / "run/tallywick/readings.sqlite3").string()), std::string::npos) << said;
}

}  // namespace
}  // namespace tallywick
