#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/ReadingStore.h"
#include "support/TempDirectory.h"

// The program is killed (SIGKILL: no handler, no clean-up) at random moments while it writes
// the preferences, the Claude Code bridge and the usage history. After every kill each file
// must be the old or the new complete version: a half-written settings.json would cost the
// user their Claude Code configuration.

namespace tallywick {
namespace {

using nlohmann::json;
using test::TempDirectory;
using Clock = std::chrono::steady_clock;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// "ok" or what PRAGMA integrity_check (or opening) says. Opened for writing, as the program's
// next start would: a journal left by the kill is rolled back first.
std::string integrity(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        result = std::string("open: ") + sqlite3_errmsg(db);
    } else {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK) {
            result = std::string("prepare: ") + sqlite3_errmsg(db);
        } else {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                if (!result.empty()) result += "; ";
                result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            }
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    return result;
}

class KillSafety : public testing::Test {
protected:
    TempDirectory home;
    std::mt19937 random{std::random_device{}()};
    int kills = 0;          // processes that were still running when killed
    int completedRuns = 0;  // processes that finished before their kill came
    int filesChecked = 0;

    std::filesystem::path config() const { return home / ".config"; }
    std::filesystem::path state() const { return home / ".local/state"; }
    std::filesystem::path preferences() const { return config() / "tallywick/preferences.json"; }
    std::filesystem::path claude() const { return home / ".claude"; }

    std::vector<std::string> environment() const {
        std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_CONFIG_HOME", config().string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"XDG_STATE_HOME", state().string()},
                                               {"LC_ALL", "C.UTF-8"},
                                               {"LANGUAGE", "zh_CN"},  // the Chinese texts these tests check
                                               {"TZ", "UTC"},
                                               // Nothing may reach a real vendor from a test.
                                               {"https_proxy", "http://127.0.0.1:9"},
                                               {"HTTPS_PROXY", "http://127.0.0.1:9"}};
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env[name] = value;
        }
        std::vector<std::string> list;
        for (const auto& [name, value] : env) list.push_back(name + "=" + value);
        return list;
    }

    // Starts the program; kills it after `delay` unless it ended first. Returns the run time.
    Clock::duration runAndKill(const std::vector<std::string>& arguments, Clock::duration delay) {
        std::vector<std::string> argv{TALLYWICK_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto env = environment();
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const auto started = Clock::now();
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        EXPECT_GT(pid, 0);
        int status = 0;
        const auto deadline = started + delay;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ++kills;
                return Clock::now() - started;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ++completedRuns;
        return Clock::now() - started;
    }

    // How long one uninterrupted run takes: the kills are spread over this span.
    Clock::duration fullRun(const std::vector<std::string>& arguments) {
        runAndKill(arguments, std::chrono::minutes(2));
        auto second = runAndKill(arguments, std::chrono::minutes(2));
        completedRuns -= 2;
        return second;
    }

    Clock::duration randomDelay(Clock::duration span) {
        std::uniform_int_distribution<long long> pick(
            0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());
        return std::chrono::microseconds(pick(random));
    }

    void report(const char* what) {
        std::printf("kill safety, %s: %d kills mid-run, %d runs finished first, %d files checked\n", what, kills,
                    completedRuns, filesChecked);
        RecordProperty("kills", kills);
        RecordProperty("filesChecked", filesChecked);
    }
};

TEST_F(KillSafety, PreferencesAreTheOldOrTheNewFile) {
    // Another program's key (and a nested value) must survive every write.
    const json foreign = {{"some.other.tool", {{"nested", {1, 2, {{"deep", "值"}}}}}}};
    json initial = foreign;
    initial["autoRefreshIntervalSeconds"] = 600;
    writeFile(preferences(), initial.dump(2));

    const auto span = fullRun({"settings", "interval", "600"});
    std::int64_t current = 600;
    for (int round = 0; round < 100; ++round) {
        const std::int64_t requested = current == 60 ? 300 : 60;
        runAndKill({"settings", "interval", std::to_string(requested)}, randomDelay(span));

        const std::string text = readFile(preferences());
        const json document = json::parse(text, nullptr, false);
        ++filesChecked;
        ASSERT_FALSE(document.is_discarded()) << "round " << round << ": not JSON:\n" << text;
        ASSERT_TRUE(document.is_object());
        EXPECT_EQ(document.value("some.other.tool", json()), foreign["some.other.tool"]) << "round " << round;
        const auto interval = document.value("autoRefreshIntervalSeconds", std::int64_t{-1});
        ASSERT_TRUE(interval == current || interval == requested) << "round " << round << ": " << interval;
        current = interval;
    }
    report("preferences");
}

TEST_F(KillSafety, ClaudeCodeSettingsAndBridgeScriptAreTheOldOrTheNewFile) {
    // Claude Code is installed (its configuration directory exists) with settings of its own.
    const json before = {{"model", "opus"},
                         {"permissions", {{"allow", {"Bash(git status)", "Read(~/.zshrc)"}}, {"deny", json::array()}}},
                         {"env", {{"ANTHROPIC_LOG", "debug"}}},
                         {"hooks", {{"PreToolUse", {{{"matcher", "Bash"}, {"hooks", json::array()}}}}}}};
    const auto settings = claude() / "settings.json";
    const auto script = claude() / "tallywick-statusline.sh";
    const std::vector<std::string> refresh{"status", "--json", "--product", "claude-code"};

    // One uninterrupted run shows what the new versions are.
    writeFile(settings, before.dump(2));
    const auto span = fullRun(refresh);
    const json installed = json::parse(readFile(settings), nullptr, false);
    ASSERT_TRUE(installed.is_object() && installed.contains("statusLine")) << readFile(settings);
    const json entry = installed["statusLine"];
    const std::string scriptText = readFile(script);
    ASSERT_FALSE(scriptText.empty());

    for (int round = 0; round < 100; ++round) {
        // Back to the old version each round, so that every run writes.
        writeFile(settings, before.dump(2));
        std::filesystem::remove(script);
        runAndKill(refresh, randomDelay(span));

        const std::string text = readFile(settings);
        const json document = json::parse(text, nullptr, false);
        ++filesChecked;
        ASSERT_FALSE(document.is_discarded()) << "round " << round << ": settings.json is not JSON:\n" << text;
        json withoutEntry = document;
        withoutEntry.erase("statusLine");
        EXPECT_EQ(withoutEntry, before) << "round " << round;
        if (document.contains("statusLine")) {
            EXPECT_EQ(document["statusLine"], entry) << "round " << round;
        }

        if (std::filesystem::exists(script)) {
            ++filesChecked;
            EXPECT_EQ(readFile(script), scriptText) << "round " << round << ": partial bridge script";
        }
    }
    report("Claude Code settings.json and bridge script");
}

TEST_F(KillSafety, UsageHistoryDatabasePassesItsIntegrityCheck) {
    // Every refresh records what the products report into the history: here Claude Code's
    // statusLine snapshot and a Codex rollout, both read from the disk.
    const auto fixtures = std::filesystem::path(TALLYWICK_TEST_FIXTURES) / "e2e";
    writeFile(home / ".local/share/Tallywick/ClaudeCode/latest-statusline.json",
              readFile(fixtures / "claude-code/statusline.json"));
    writeFile(home / ".codex/sessions/2026/12/13/rollout-2026-12-13T17-00-00-kill.jsonl",
              readFile(fixtures / "codex/rollout.jsonl"));
    std::filesystem::create_directories(claude());
    const std::vector<std::string> refresh{"status", "--json", "--product", "claude-code", "--product", "codex"};
    const auto span = fullRun(refresh);
    std::vector<std::filesystem::path> databases;
    if (std::filesystem::exists(state())) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(state())) {
            if (entry.path().extension() == ".sqlite3" || entry.path().extension() == ".sqlite" ||
                entry.path().extension() == ".db") {
                databases.push_back(entry.path());
            }
        }
    }
    if (databases.empty()) GTEST_SKIP() << "this build keeps no usage history on disk";

    for (int round = 0; round < 100; ++round) {
        runAndKill(refresh, randomDelay(span));
        for (const auto& database : databases) {
            ++filesChecked;
            ASSERT_EQ(integrity(database), "ok") << "round " << round << ": " << database;
        }
    }
    report("usage history");
}

TEST_F(KillSafety, SharedReadingsStayReadable) {
    // Every refresh writes each product's reading into the store the user's processes share;
    // a process killed mid-write must leave every reading whole for the next one. By hand, so
    // that every run writes.
    const auto fixtures = std::filesystem::path(TALLYWICK_TEST_FIXTURES) / "e2e";
    writeFile(home / ".local/share/Tallywick/ClaudeCode/latest-statusline.json",
              readFile(fixtures / "claude-code/statusline.json"));
    writeFile(home / ".codex/sessions/2026/12/13/rollout-2026-12-13T17-00-00-kill.jsonl",
              readFile(fixtures / "codex/rollout.jsonl"));
    std::filesystem::create_directories(claude());
    const std::vector<std::string> refresh{"status",      "--json",    "--refresh", "--product",
                                           "claude-code", "--product", "codex"};
    const auto span = fullRun(refresh);
    const auto database = state() / "tallywick/readings.sqlite3";
    ASSERT_TRUE(std::filesystem::exists(database));

    for (int round = 0; round < 100; ++round) {
        runAndKill(refresh, randomDelay(span));
        ++filesChecked;
        ASSERT_EQ(integrity(database), "ok") << "round " << round;
        std::vector<std::string> warnings;
        ReadingStore store(database, [&](const std::string& line) { warnings.push_back(line); });
        EXPECT_TRUE(warnings.empty()) << "round " << round << ": " << warnings.front();
        for (const auto& reading : store.all()) {
            // A row written at all is written whole: its snapshot, when it has one, decodes.
            EXPECT_TRUE(!reading.fetchedAt || reading.snapshot)
                << "round " << round << ": " << rawValue(reading.product);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(database.string() + ".corrupt"));
    report("shared readings");
}

}  // namespace
}  // namespace tallywick
