/*
 * Tests JsonFilePreferences, a UserDefaults store kept in one JSON file, by building instances on
 * paths inside a TempDirectory and checking both their answers in memory and what lands on disk.
 * Most tests set values, then build a second instance on the same path, so a passing read proves
 * the value went through the file. Warnings are collected through a Warnings sink so each test can
 * count them. Unusable files are expected to be renamed to preferences.json.corrupt-<stamp>
 * siblings, which setAsideFiles finds. A typed test runs the same type checks against
 * InMemoryUserDefaults so both implementations stay interchangeable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <regex>
#include <thread>

#include "platform/InMemoryUserDefaults.h"
#include "platform/JsonFilePreferences.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDirectory;

// Collects warnings instead of printing them.
struct Warnings {
    // Lines are kept in arrival order. The lambda from sink() captures this, so a Warnings object
    // must outlive every preferences instance that was handed its sink.
    std::vector<std::string> lines;
    JsonFilePreferences::WarningSink sink() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

// Keeps only the permission and special bits of st_mode and drops the file type bits, so the
// result compares directly with 0600. A failed stat is recorded as a test failure, and the
// zero-filled struct then yields 0.
unsigned permissionsOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<fs::path> setAsideFiles(const fs::path& directory) {
    // regex_match must cover the whole file name: .corrupt-, eight digits, T, six digits, Z, and
    // an optional -N suffix. The preferences file itself and any other sibling are therefore not
    // counted. The result is sorted so callers get a stable order.
    static const std::regex name(R"(preferences\.json\.corrupt-\d{8}T\d{6}Z(-\d+)?)");
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (std::regex_match(entry.path().filename().string(), name)) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The two parent directories do not exist yet, so this also checks that they are created with mode
// 0700 and the file with mode 0600.
TEST(JsonFilePreferences, ValuesSurviveAReloadInAPrivateFile) {
    TempDirectory temp;
    const fs::path path = temp / "config/tallywick/preferences.json";
    Warnings warnings;
    {
        // The instance is scoped so it is destroyed before the checks on disk, which then see only
        // what it left behind.
        JsonFilePreferences preferences(path, warnings.sink());
        EXPECT_FALSE(preferences.contains("autoRefreshIntervalSeconds"));
        preferences.setInteger("autoRefreshIntervalSeconds", 300);
        preferences.setInteger("autoRefreshIntervalSeconds", 600);  // replaces
        // INT64_MIN checks that the full signed range survives the JSON text, not just small
        // values.
        preferences.setInteger("smallest", std::numeric_limits<std::int64_t>::min());
        preferences.setBoolean("telemetryCollectionEnabled", false);
        preferences.setStringList("productDisplayOrder", {"cursor", "codex", "中文"});
        // An empty list must still be stored and read back as an empty list, not as absent.
        preferences.setStringList("disabledProductIDs", {});
        EXPECT_EQ(preferences.lastWriteError(), std::nullopt);
    }
    EXPECT_TRUE(warnings.lines.empty());
    EXPECT_EQ(permissionsOf(path), 0600u);
    EXPECT_EQ(permissionsOf(path.parent_path()), 0700u);
    EXPECT_EQ(permissionsOf(path.parent_path().parent_path()), 0700u);
    // Only the file itself: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

    // A fresh instance knows only the file, so each expectation below proves that the value was
    // written and parsed back.
    JsonFilePreferences reloaded(path, warnings.sink());
    EXPECT_EQ(reloaded.integer("autoRefreshIntervalSeconds"), 600);
    EXPECT_EQ(reloaded.integer("smallest"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(reloaded.boolean("telemetryCollectionEnabled"), false);
    EXPECT_EQ(reloaded.stringList("productDisplayOrder"), (std::vector<std::string>{"cursor", "codex", "中文"}));
    EXPECT_EQ(reloaded.stringList("disabledProductIDs"), std::vector<std::string>{});
    EXPECT_TRUE(warnings.lines.empty());
}

// Each key is read with a getter whose type does not match the JSON value. Every mismatch must
// answer none rather than convert, and the file itself must still be accepted without a warning.
TEST(JsonFilePreferences, ValuesOfAnotherTypeReadAsNone) {
    TempDirectory temp;
    // The keys straddle the int64 boundary: 9223372036854775807 is INT64_MAX and reads back, while
    // one more is out of range and reads as none. 1e30 and 300.0 also read as none, even though
    // both are whole numbers.
    const auto path = temp.write("preferences.json", R"({
        "float": 300.0,
        "tooLarge": 9223372036854775808,
        "muchTooLarge": 1e30,
        "largest": 9223372036854775807,
        "text": "300",
        "number": 1,
        "mixedList": ["codex", 1],
        "object": {"a": 1},
        "null": null
    })");
    Warnings warnings;
    JsonFilePreferences preferences(path, warnings.sink());
    EXPECT_TRUE(warnings.lines.empty());

    EXPECT_EQ(preferences.integer("float"), std::nullopt);
    EXPECT_EQ(preferences.integer("tooLarge"), std::nullopt);
    EXPECT_EQ(preferences.integer("muchTooLarge"), std::nullopt);
    EXPECT_EQ(preferences.integer("largest"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(preferences.integer("text"), std::nullopt);
    EXPECT_EQ(preferences.boolean("number"), std::nullopt);
    EXPECT_EQ(preferences.stringList("mixedList"), std::nullopt);
    EXPECT_EQ(preferences.stringList("object"), std::nullopt);
    EXPECT_EQ(preferences.stringList("text"), std::nullopt);
    // contains reports any value that is present, whatever its type, but a JSON null counts as
    // absent.
    EXPECT_TRUE(preferences.contains("text"));
    EXPECT_FALSE(preferences.contains("null"));
    EXPECT_FALSE(preferences.contains("absent"));
}

TEST(JsonFilePreferences, SetsAnUnusableFileAsideWithOneWarning) {
    // Each content is unusable for a different reason. Each must be renamed aside exactly once
    // with its bytes intact, leaving the instance empty.
    const std::vector<std::string> unusable = {
        "{\"autoRefreshIntervalSeconds\": 60",  // cut short
        "[\"codex\"]",                          // not an object
        "",
        "{\"a\": 1} trailing",
        std::string("{\"a\": \"\xff\"}"),  // not UTF-8
    };
    for (const auto& content : unusable) {
        SCOPED_TRACE(content);
        TempDirectory temp;
        const auto path = temp.write("preferences.json", content);
        Warnings warnings;
        JsonFilePreferences preferences(path, warnings.sink());

        auto aside = setAsideFiles(temp.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), content);
        // The original path is gone, so the file was moved rather than copied.
        EXPECT_FALSE(fs::exists(path));
        ASSERT_EQ(warnings.lines.size(), 1u);
        // The single warning must name both the original path and the set-aside copy, so a user
        // can find and recover the content.
        EXPECT_NE(warnings.lines[0].find(path.string()), std::string::npos) << warnings.lines[0];
        EXPECT_NE(warnings.lines[0].find(aside[0].string()), std::string::npos) << warnings.lines[0];
        EXPECT_FALSE(preferences.contains("a"));
        EXPECT_FALSE(preferences.contains("autoRefreshIntervalSeconds"));

        // The defaults are written to a fresh file; the set-aside copy stays untouched.
        preferences.setInteger("autoRefreshIntervalSeconds", 300);
        // A throwaway instance without a sink reads the freshly written file.
        EXPECT_EQ(JsonFilePreferences(path).integer("autoRefreshIntervalSeconds"), 300);
        EXPECT_EQ(readFile(aside[0]), content);
        // Writing after a set-aside adds no further warning.
        EXPECT_EQ(warnings.lines.size(), 1u);
    }
}

// Without a sink, the warning goes to standard error. Exactly one newline means one line, and that
// line must name the path.
TEST(JsonFilePreferences, WarnsOnStandardErrorWithoutASink) {
    TempDirectory temp;
    const auto path = temp.write("preferences.json", "{broken");
    ::testing::internal::CaptureStderr();
    JsonFilePreferences preferences(path);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_NE(printed.find(path.string()), std::string::npos) << printed;
}

// Both broken files must survive as separate copies, even when the two set-asides fall within the
// same second. The contents are sorted because the order of file names need not match the order in
// which the copies were made.
TEST(JsonFilePreferences, NeverReplacesAnEarlierSetAsideFile) {
    TempDirectory temp;
    const auto path = temp.write("preferences.json", "first broken");
    // A no-op sink keeps the expected warnings off standard error.
    JsonFilePreferences first(path, [](const std::string&) {});
    temp.write("preferences.json", "second broken");
    JsonFilePreferences second(path, [](const std::string&) {});

    auto aside = setAsideFiles(temp.path());
    ASSERT_EQ(aside.size(), 2u);
    std::vector<std::string> contents = {readFile(aside[0]), readFile(aside[1])};
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first broken", "second broken"}));
}

// A failed write must not throw. The value stays readable in memory, and the failure is exposed
// through lastWriteError, whose text holds the path and the expected description.
TEST(JsonFilePreferences, AFailedWriteKeepsTheValueAndIsReportedOnce) {
    TempDirectory temp;
    // A regular file where the directory should be: no one, not even root, can write below it.
    const auto blocker = temp.write("blocker", "");
    const fs::path path = blocker / "tallywick/preferences.json";
    Warnings warnings;
    JsonFilePreferences preferences(path, warnings.sink());

    EXPECT_NO_THROW(preferences.setInteger("autoRefreshIntervalSeconds", 60));
    EXPECT_NO_THROW(preferences.setBoolean("telemetryCollectionEnabled", true));
    EXPECT_EQ(preferences.integer("autoRefreshIntervalSeconds"), 60);
    ASSERT_TRUE(preferences.lastWriteError().has_value());
    EXPECT_NE(preferences.lastWriteError()->find(path.string()), std::string::npos);
    EXPECT_NE(preferences.lastWriteError()->find("不是目录"), std::string::npos) << *preferences.lastWriteError();
    // The same cause again adds no second line.
    ASSERT_EQ(warnings.lines.size(), 1u);
    // The warning line and lastWriteError carry the same text.
    EXPECT_EQ(warnings.lines[0], *preferences.lastWriteError());

    // Once the directory can be made, the next write stores everything and clears the error.
    fs::remove(blocker);
    // This single write also persists the two values that were set while the directory was
    // blocked, as the reload below checks.
    preferences.setStringList("productDisplayOrder", {"codex"});
    EXPECT_EQ(preferences.lastWriteError(), std::nullopt);
    JsonFilePreferences reloaded(path);
    EXPECT_EQ(reloaded.integer("autoRefreshIntervalSeconds"), 60);
    EXPECT_EQ(reloaded.boolean("telemetryCollectionEnabled"), true);
}

// The broken file can be read but not renamed or replaced. The test expects one warning, in-memory
// writes that still work, and a file left byte for byte as it was.
TEST(JsonFilePreferences, AReadOnlyDirectoryBlocksWritesWithoutLosingTheFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    TempDirectory temp;
    const auto path = temp.write("config/preferences.json", "not json");
    // Owner read and search only: with no write bit, no entry in the directory can be renamed,
    // created or replaced.
    fs::permissions(path.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    Warnings warnings;
    JsonFilePreferences preferences(path, warnings.sink());

    // The broken file cannot be moved aside, so it must not be overwritten either.
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_NE(warnings.lines[0].find(path.string()), std::string::npos);
    EXPECT_NO_THROW(preferences.setInteger("autoRefreshIntervalSeconds", 60));
    EXPECT_EQ(preferences.integer("autoRefreshIntervalSeconds"), 60);
    EXPECT_TRUE(preferences.lastWriteError().has_value());
    // Still one line after the failed write.
    EXPECT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(readFile(path), "not json");
}

// Four threads each set 20 distinct keys on one shared instance, and the reload expects all 80. A
// write must therefore never replace the file with a map that is missing another thread's keys.
TEST(JsonFilePreferences, ConcurrentWritersLoseNothing) {
    TempDirectory temp;
    const fs::path path = temp / "preferences.json";
    {
        JsonFilePreferences preferences(path);
        std::vector<std::thread> writers;
        for (int writer = 0; writer < 4; ++writer) {
            writers.emplace_back([&preferences, writer] {
                for (int i = 0; i < 20; ++i) {
                    preferences.setInteger("key-" + std::to_string(writer) + "-" + std::to_string(i), i);
                }
            });
        }
        for (auto& thread : writers) thread.join();
    }
    // The writers' instance is already destroyed, so this reads the file, not memory.
    JsonFilePreferences reloaded(path);
    for (int writer = 0; writer < 4; ++writer) {
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(reloaded.integer("key-" + std::to_string(writer) + "-" + std::to_string(i)), i);
        }
    }
}

// XDG_CONFIG_HOME wins over HOME; without it, the path falls back to HOME/.config. Either way,
// tallywick/preferences.json is appended.
TEST(JsonFilePreferences, DefaultPathFollowsTheConfigHome) {
    using Variables = std::map<std::string, std::string>;
    EXPECT_EQ(JsonFilePreferences::defaultPath(MapEnvironment(Variables{{"HOME", "/u"}, {"XDG_CONFIG_HOME", "/cfg"}})),
              fs::path("/cfg/tallywick/preferences.json"));
    EXPECT_EQ(JsonFilePreferences::defaultPath(MapEnvironment(Variables{{"HOME", "/u"}})),
              fs::path("/u/.config/tallywick/preferences.json"));
}

// Both implementations answer a read of the wrong type with none.
template <typename Defaults>
class UserDefaultsTypes : public ::testing::Test {};

struct InMemory {
    InMemoryUserDefaults defaults;
};
// temp is declared before defaults, so the directory exists when the preferences are built from it
// and is removed only after they are destroyed.
struct InFile {
    TempDirectory temp;
    JsonFilePreferences defaults{temp / "preferences.json"};
};
using Implementations = ::testing::Types<InMemory, InFile>;
TYPED_TEST_SUITE(UserDefaultsTypes, Implementations);

// Each setter stores one type under its key, and every getter of another type answers none on that
// key.
TYPED_TEST(UserDefaultsTypes, ReadsOnlyTheTypeThatWasStored) {
    TypeParam fixture;
    // The object is used through the UserDefaults base reference, so only the shared interface is
    // exercised.
    UserDefaults& defaults = fixture.defaults;
    defaults.setInteger("integer", 5);
    defaults.setBoolean("flag", true);
    defaults.setStringList("list", {"a"});

    EXPECT_EQ(defaults.integer("integer"), 5);
    EXPECT_EQ(defaults.boolean("integer"), std::nullopt);
    EXPECT_EQ(defaults.stringList("integer"), std::nullopt);
    EXPECT_EQ(defaults.integer("flag"), std::nullopt);
    EXPECT_EQ(defaults.boolean("flag"), true);
    EXPECT_EQ(defaults.integer("list"), std::nullopt);
    EXPECT_EQ(defaults.stringList("list"), std::vector<std::string>{"a"});
    EXPECT_TRUE(defaults.contains("list"));
    EXPECT_FALSE(defaults.contains("absent"));

    defaults.setBoolean("integer", false);  // a later set replaces the type too
    EXPECT_EQ(defaults.integer("integer"), std::nullopt);
    EXPECT_EQ(defaults.boolean("integer"), false);
    EXPECT_EQ(defaults.lastWriteError(), std::nullopt);
}

}  // namespace
}  // namespace tallywick

namespace tallywick {
namespace {

// Dotfiles setups link the preferences file to a file kept elsewhere: a change is written into
// that file and the link stays a link. A link to something that is not the user's own file is
// never followed for writing.
TEST(JsonFilePreferences, AChangeIsWrittenThroughALinkToTheUsersOwnFile) {
    TempDirectory temp;
    const fs::path dotfiles = temp / "dotfiles/tallywick.json";
    fs::create_directories(dotfiles.parent_path());
    { std::ofstream(dotfiles) << R"({"autoRefreshIntervalSeconds": 300})"; }
    const fs::path path = temp / "config/tallywick/preferences.json";
    fs::create_directories(path.parent_path());
    // path is a symbolic link to the dotfiles file. After the write it must still be a link, and
    // the dotfiles directory must still hold only that one file, which shows the change went into
    // the target with no temporary file left beside it.
    fs::create_symlink(dotfiles, path);
    Warnings warnings;
    {
        JsonFilePreferences preferences(path, warnings.sink());
        EXPECT_EQ(preferences.integer("autoRefreshIntervalSeconds"), 300);
        preferences.setInteger("autoRefreshIntervalSeconds", 600);
        EXPECT_EQ(preferences.lastWriteError(), std::nullopt);
    }
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(JsonFilePreferences(dotfiles, warnings.sink()).integer("autoRefreshIntervalSeconds"), 600);
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles.parent_path()), fs::directory_iterator()), 1);

    // Someone else's file (only root can make one here).
    if (::geteuid() != 0) return;
    const fs::path theirs = temp / "theirs.json";
    { std::ofstream(theirs) << "{}"; }
    // Hands the file to another uid and gid, which only root can do; hence the early return above.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const fs::path toTheirs = temp / "config/tallywick/other.json";
    fs::create_symlink(theirs, toTheirs);
    // The link points at a file the current user does not own, so writing through it must fail
    // with an error holding the expected text, and both the link and its target must stay
    // unchanged.
    JsonFilePreferences refused(toTheirs, warnings.sink());
    refused.setInteger("autoRefreshIntervalSeconds", 60);
    ASSERT_TRUE(refused.lastWriteError());
    EXPECT_NE(refused.lastWriteError()->find("符号链接"), std::string::npos) << *refused.lastWriteError();
    EXPECT_TRUE(fs::is_symlink(toTheirs));
    EXPECT_EQ(test::readFile(theirs), "{}");
    EXPECT_EQ(refused.integer("autoRefreshIntervalSeconds"), 60);  // still good for this run
}

}  // namespace
}  // namespace tallywick
