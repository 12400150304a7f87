/*
 * Exercises the installer that wires a status-line bridge into a settings.json under a temporary
 * home, as well as the path resolver and the summary-line builder. Each fixture test builds an
 * installer from the fixture's settings, script and snapshot paths and calls install(). It then
 * checks the written JSON, the script text, file modes and inodes, or the typed error thrown and
 * the bytes left untouched. A second group installs the script and runs the stored command through
 * bash the same way the settings name it, feeding JSON on stdin and reading back the printed line
 * and the saved snapshot. The summary tests pin that line's rounding, fallbacks and character
 * filtering directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/Subprocess.h"
#include "providers/claude_code/ClaudeCodeStatusLineBridgeInstaller.h"
#include "providers/claude_code/ClaudeCodeStatusLineBridgePaths.h"
#include "providers/claude_code/ClaudeCodeStatusLineSummary.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using Installer = ClaudeCodeStatusLineBridgeInstaller;
using Result = ClaudeCodeStatusLineBridgeInstallResult;
using nlohmann::json;

// Masks with 07777 so only the permission, setuid, setgid and sticky bits are compared; for
// example, a regular file with st_mode 0100755 yields 0755. A failed stat is reported as a test
// failure, and the zeroed struct then gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A file replaced through a rename links a different inode at the path. An unchanged inode after a
// second install therefore shows that the file was edited in place or not written at all.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// A home directory laid out as on a user's machine, with the installer of the default wiring.
class BridgeInstallerTest : public testing::Test {
protected:
    // The home name is a parameter so that a subclass can put the home at a path containing a
    // quote and a space. Only the home itself is created here; .claude and the data directories
    // below it are left for the installer.
    explicit BridgeInstallerTest(const std::string& homeName = "home") : home(temp.path() / homeName) {
        fs::create_directories(home);
    }

    test::TempDirectory temp;
    fs::path home;
    // These mirror the default layout: settings and script share the .claude directory, and the
    // snapshot lives under the .local/share data path.
    fs::path settings() const { return home / ".claude" / "settings.json"; }
    fs::path script() const { return home / ".claude" / "tallywick-statusline.sh"; }
    fs::path snapshot() const { return home / ".local/share/Tallywick/ClaudeCode/latest-statusline.json"; }

    // Every fixture installer uses a 60-second interval, which the tests expect back as
    // refreshInterval 60. Passing another executable changes only the command embedded in the
    // script.
    Installer installer(fs::path executable = TALLYWICK_EXECUTABLE) const {
        return Installer(settings(), script(), snapshot(), 60, std::move(executable));
    }
    void writeSettings(const std::string& content) const {
        fs::create_directories(settings().parent_path());
        // Binary mode writes the content byte for byte, so the untouched-file checks can compare
        // exact bytes, including the invalid byte in one case.
        std::ofstream(settings(), std::ios::binary) << content;
    }

    // Runs the statusLine command the way Claude Code does: through a shell, JSON on stdin.
    Subprocess::Result runStatusLine(const std::string& input) const {
        // Takes the command from what the installer actually wrote. A wrong or badly quoted path
        // therefore shows up as a shell failure instead of passing unnoticed.
        auto entry = json::parse(test::readFile(settings()))["statusLine"];
        Subprocess::Options options;
        options.arguments = {"-c", entry["command"].get<std::string>()};
        options.standardInput = input;
        options.timeout = std::chrono::seconds(60);
        return Subprocess::run("/bin/bash", options);
    }
};

// The second install must report alreadyInstalled and leave both files identical in content and
// inode.
TEST_F(BridgeInstallerTest, FreshHomeGetsScriptAndSettingsAndSecondInstallTouchesNothing) {
    auto bridge = installer();
    EXPECT_EQ(bridge.install(), Result::installed);

    EXPECT_EQ(json::parse(test::readFile(settings())),
              (json{{"statusLine", {{"type", "command"}, {"command", script().string()}, {"refreshInterval", 60}}}}));
    const std::string text = test::readFile(script());
    EXPECT_EQ(text, bridge.scriptText());
    EXPECT_EQ(text.substr(0, text.find('\n')), "#!/bin/bash");
    // The snapshot path is embedded single-quoted on its own assignment line, so the script does
    // not depend on the caller's environment to find it.
    EXPECT_NE(text.find("\nSNAPSHOT_PATH='" + snapshot().string() + "'\n"), std::string::npos);
    // The summary command's stderr is discarded, so a missing or failing executable adds nothing
    // to the status-line output.
    EXPECT_NE(text.find("| '" + std::string(TALLYWICK_EXECUTABLE) + "' statusline-summary 2>/dev/null)\"\n"),
              std::string::npos);
    // The script ends with a fallback that prints just the program name; the test without an
    // executable relies on it.
    EXPECT_TRUE(text.ends_with("\n  echo \"Tallywick\"\nfi"));
    EXPECT_EQ(modeOf(script()), 0755u);
    // A settings file created from scratch gets 0600, while the script gets 0755 so the shell can
    // run it by path.
    EXPECT_EQ(modeOf(settings()), 0600u);

    const std::string settingsBytes = test::readFile(settings());
    const ino_t settingsInode = inodeOf(settings()), scriptInode = inodeOf(script());
    EXPECT_EQ(bridge.install(), Result::alreadyInstalled);
    EXPECT_EQ(test::readFile(settings()), settingsBytes);
    EXPECT_EQ(test::readFile(script()), text);
    // Not even rewritten with the same bytes: a concurrent edit by Claude Code cannot be lost.
    EXPECT_EQ(inodeOf(settings()), settingsInode);
    EXPECT_EQ(inodeOf(script()), scriptInode);
}

// Everything outside statusLine must round-trip: a 20-digit integer, negative, fractional and
// 1e300 numbers, false, null, and non-ASCII keys and values.
TEST_F(BridgeInstallerTest, EveryOtherKeySurvivesSortedAndTheFileKeepsItsPermissions) {
    const std::string original = R"json({
  "permissions": {"allow": ["Bash(ls:*)"], "deny": []},
  "model": "opus",   "env": {"ANTHROPIC_BASE_URL": "https://example.test", "Ünïcode": "中文 ✓"},
  "big": 18446744073709551615, "negative": -42, "fraction": 0.1, "exp": 1e300, "flag": false, "nothing": null,
  "statusLine": "an old string entry"
})json";
    writeSettings(original);
    // 0640 differs from the 0600 given to new files, so keeping it proves the mode was carried
    // over rather than reset.
    fs::permissions(settings(), fs::perms(0640));

    EXPECT_EQ(installer().install(), Result::installed);

    json before = json::parse(original);
    json after = json::parse(test::readFile(settings()));
    EXPECT_EQ(after["statusLine"]["command"], script().string());
    after.erase("statusLine");
    before.erase("statusLine");
    EXPECT_EQ(after, before);
    // The file must equal a 2-space-indented dump of itself. nlohmann's default object type orders
    // keys, which is why big precedes env and env precedes permissions below.
    EXPECT_EQ(test::readFile(settings()), json::parse(test::readFile(settings())).dump(2));
    const std::string written = test::readFile(settings());
    EXPECT_LT(written.find("\"big\""), written.find("\"env\""));
    EXPECT_LT(written.find("\"env\""), written.find("\"permissions\""));
    // Non-ASCII text must appear as raw UTF-8 rather than as escape sequences.
    EXPECT_NE(written.find("中文 ✓"), std::string::npos);
    EXPECT_EQ(modeOf(settings()), 0640u);
    EXPECT_EQ(installer().install(), Result::alreadyInstalled);
}

// For each input that cannot be merged, install must throw InstallError of the listed kind and
// leave the file exactly as written. An empty expected message means only the kind is checked.
TEST_F(BridgeInstallerTest, SettingsThatCannotBeMergedAreLeftByteForByte) {
    const std::string foreign = R"({"statusLine": {"type": "command", "command": "~/bin/my-status.sh"}})";
    struct Case {
        std::string content;
        Installer::InstallError::Case kind;
        std::string message;
    } cases[] = {
        {"{\n  // a comment\n  \"model\": \"opus\"\n}", Installer::InstallError::Case::malformedSettings,
         "Claude Code settings.json 不是有效的 JSON（第 2 行第 3 列）：" + settings().string() +
             "。Tallywick 没有修改它，请修正后再刷新。"},
        {R"({"model": "opus",})", Installer::InstallError::Case::malformedSettings, ""},
        {"{\"model\": \"\xff\"}", Installer::InstallError::Case::malformedSettings, ""},
        {"  \n", Installer::InstallError::Case::malformedSettings, ""},
        // A number beyond what a double holds cannot be written back unchanged.
        {"{\n  \"model\": \"opus\",\n  \"limit\": 1.7976931348627693134863157e308\n}",
         Installer::InstallError::Case::malformedSettings,
         "Claude Code settings.json 不是有效的 JSON（第 3 行第 12 列）：" + settings().string() +
             "。Tallywick 没有修改它，请修正后再刷新。"},
        {R"([{"statusLine": 1}])", Installer::InstallError::Case::invalidSettings,
         "Claude Code settings.json 不是 JSON object"},
        {"42", Installer::InstallError::Case::invalidSettings, ""},
        {std::string(1000, '[') + std::string(1000, ']'), Installer::InstallError::Case::nestedTooDeeply, ""},
        {foreign, Installer::InstallError::Case::existingStatusLine,
         "Claude Code 已配置其它 statusLine：~/bin/my-status.sh。为避免覆盖，请先手动合并 statusLine 脚本。"},
        {R"({"statusLine": {"type": "command", "command": 7}})", Installer::InstallError::Case::existingStatusLine,
         "Claude Code 已配置其它 statusLine：未知命令。为避免覆盖，请先手动合并 statusLine 脚本。"},
        {R"({"statusLine": {}})", Installer::InstallError::Case::existingStatusLine, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 60));
        writeSettings(c.content);
        try {
            installer().install();
            ADD_FAILURE() << "expected the install to fail";
        } catch (const Installer::InstallError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            if (!c.message.empty()) {
                EXPECT_EQ(error.description(), c.message);
            }
        }
        // Checked after every case, including an unexpected success, so any write to a rejected
        // file is caught.
        EXPECT_EQ(test::readFile(settings()), c.content);
    }
}

// An entry that already points at this script is updated to the current interval (5 becomes 60). A
// non-object statusLine such as an array is overwritten while other keys stay. A zero-byte file is
// treated like an empty object.
TEST_F(BridgeInstallerTest, OwnEntryIsUpdatedAndNonObjectEntriesAndEmptyFilesAreReplaced) {
    for (const std::string& content :
         {R"({"statusLine": {"type": "command", "command": ")" + script().string() + R"(", "refreshInterval": 5}})",
          std::string(R"({"statusLine": ["x"], "a": 1})"), std::string()}) {
        SCOPED_TRACE(content);
        writeSettings(content);
        EXPECT_EQ(installer().install(), Result::installed);
        auto entry = json::parse(test::readFile(settings()))["statusLine"];
        EXPECT_EQ(entry, (json{{"type", "command"}, {"command", script().string()}, {"refreshInterval", 60}}));
    }
}

TEST_F(BridgeInstallerTest, ScriptBecomesExecutableWithoutLosingBitsAlreadySet) {
    auto bridge = installer();
    // Each expected mode equals the old mode OR 0755. So 0600 becomes 0755, 0644 becomes 0755, and
    // 0775 stays 0775 because its group-write bit is kept.
    for (auto [before, after] : {std::pair{0600u, 0755u}, {0700u, 0755u}, {0775u, 0775u}, {0644u, 0755u}}) {
        SCOPED_TRACE(before);
        fs::create_directories(script().parent_path());
        // The file already holds the exact script text, so only the mode differs from an installed
        // state.
        std::ofstream(script(), std::ios::binary) << bridge.scriptText();
        fs::permissions(script(), fs::perms(before));
        bridge.install();
        EXPECT_EQ(modeOf(script()), after);
    }
    // A changed script (another executable) is rewritten and keeps its bits.
    fs::permissions(script(), fs::perms(0775));
    // A different executable changes the script text and forces a rewrite, which must keep the
    // 0775 set just before.
    installer("/opt/elsewhere/tallywick").install();
    EXPECT_NE(test::readFile(script()).find("'/opt/elsewhere/tallywick' statusline-summary"), std::string::npos);
    EXPECT_EQ(modeOf(script()), 0775u);
}

// A regular file at the .claude path makes directory creation fail. The error must name that path,
// and the file's content must be left as it was.
TEST_F(BridgeInstallerTest, ScriptDirectoryThatCannotBeCreatedIsReportedWithItsPath) {
    std::ofstream(home / ".claude", std::ios::binary) << "a file where the directory should be";
    try {
        installer().install();
        FAIL();
    } catch (const TallywickError& error) {
        EXPECT_EQ(error.description(), "无法创建目录“" + (home / ".claude").string() + "”：路径中有一级不是目录");
    }
    EXPECT_EQ(test::readFile(home / ".claude"), "a file where the directory should be");
}

// The settings path is a symlink into another directory. The installer must write through it to
// the target instead of replacing the link with a regular file.
TEST_F(BridgeInstallerTest, SymlinkedSettingsStayLinked) {
    const fs::path dotfiles = temp.path() / "dotfiles" / "claude-settings.json";
    fs::create_directories(dotfiles.parent_path());
    std::ofstream(dotfiles) << R"({"model": "sonnet"})";
    fs::create_directories(settings().parent_path());
    fs::create_symlink(dotfiles, settings());

    EXPECT_EQ(installer().install(), Result::installed);
    EXPECT_TRUE(fs::is_symlink(settings()));
    auto stored = json::parse(test::readFile(dotfiles));
    EXPECT_EQ(stored["model"], "sonnet");
    EXPECT_EQ(stored["statusLine"]["command"], script().string());
}

// Without CLAUDE_CONFIG_DIR, settings and script sit in HOME/.claude. The snapshot goes under
// XDG_DATA_HOME when that is set, otherwise under HOME/.local/share. A CLAUDE_CONFIG_DIR that is
// set but empty counts as unset.
TEST(ClaudeCodeStatusLineBridgePaths, ClaudeConfigDirReplacesDotClaude) {
    MapEnvironment plain{{"HOME", "/home/me"}, {"XDG_DATA_HOME", "/data/me"}};
    EXPECT_EQ(ClaudeCodeStatusLineBridgePaths::settingsURL(plain), "/home/me/.claude/settings.json");
    EXPECT_EQ(ClaudeCodeStatusLineBridgePaths::scriptURL(plain), "/home/me/.claude/tallywick-statusline.sh");
    EXPECT_EQ(ClaudeCodeStatusLineBridgePaths::snapshotURL(plain),
              "/data/me/Tallywick/ClaudeCode/latest-statusline.json");
    EXPECT_EQ(ClaudeCodeStatusLineBridgePaths::snapshotURL(MapEnvironment{{"HOME", "/home/me"}}),
              "/home/me/.local/share/Tallywick/ClaudeCode/latest-statusline.json");

    MapEnvironment configured{{"HOME", "/home/me"}, {"CLAUDE_CONFIG_DIR", "/work/claude-config"}};
    EXPECT_EQ(ClaudeCodeStatusLineBridgePaths::settingsURL(configured), "/work/claude-config/settings.json");
    EXPECT_EQ(ClaudeCodeStatusLineBridgePaths::scriptURL(configured), "/work/claude-config/tallywick-statusline.sh");
    MapEnvironment empty{{"HOME", "/home/me"}, {"CLAUDE_CONFIG_DIR", ""}};
    EXPECT_EQ(ClaudeCodeStatusLineBridgePaths::settingsURL(empty), "/home/me/.claude/settings.json");

    EXPECT_TRUE(ClaudeCodeStatusLineBridgePaths::currentExecutable().is_absolute());
}

// With all three paths derived from the environment, the files land in the configured directory
// and nothing is created under HOME/.claude.
TEST_F(BridgeInstallerTest, InstallsIntoClaudeConfigDir) {
    MapEnvironment environment{{"HOME", home.string()},
                               {"CLAUDE_CONFIG_DIR", (temp.path() / "cfg").string()},
                               {"XDG_DATA_HOME", (temp.path() / "data").string()}};
    Installer bridge(ClaudeCodeStatusLineBridgePaths::settingsURL(environment),
                     ClaudeCodeStatusLineBridgePaths::scriptURL(environment),
                     ClaudeCodeStatusLineBridgePaths::snapshotURL(environment), 60, TALLYWICK_EXECUTABLE);
    EXPECT_EQ(bridge.install(), Result::installed);
    EXPECT_TRUE(fs::exists(temp.path() / "cfg/settings.json"));
    EXPECT_TRUE(fs::exists(temp.path() / "cfg/tallywick-statusline.sh"));
    EXPECT_FALSE(fs::exists(home / ".claude"));
}

// --- the installed script, run by bash ----------------------------------------------------

const std::string withLimits =
    R"({"session_id":"s1","model":{"id":"claude-opus-4","display_name":"Opus"},)"
    R"("rate_limits":{"five_hour":{"used_percentage":37.5,"resets_at":1767225600},"seven_day":{"used_percentage":12.4}}})";
// withLimits carries rate limits and a display name, while contextOnly carries only a model id and
// context usage; both are shared by the script and summary tests. resets_at and
// context_window_size never appear in an expected line.
const std::string contextOnly =
    R"({"model":{"id":"claude-sonnet-4"},"context_window":{"used_percentage":42.5,"context_window_size":200000}})";

// Each run must exit 0, print the summary line, and leave the raw stdin bytes as the snapshot.
TEST_F(BridgeInstallerTest, ScriptSavesTheSnapshotAndPrintsTheSummary) {
    installer().install();
    struct Case {
        std::string input, line;
    } cases[] = {
        {withLimits, "Tallywick [Opus] 5h:38% 7d:12%"},
        {contextOnly, "Tallywick [claude-sonnet-4] ctx:43%"},
        {R"({"session_id":"s2"})", "Tallywick [Claude]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto result = runStatusLine(c.input);
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, c.line + "\n");
        // The snapshot holds stdin exactly as sent, not reformatted JSON.
        EXPECT_EQ(test::readFile(snapshot()), c.input);
    }
    // Empty input keeps the last snapshot; the status line still says something.
    auto result = runStatusLine("");
    EXPECT_EQ(result.standardOutput, "Tallywick\n");
    // cases[2] was the last non-empty run, so its input must still be the snapshot after the empty
    // one.
    EXPECT_EQ(test::readFile(snapshot()), cases[2].input);
    // Only the snapshot is left behind: its temporary file was renamed into place.
    EXPECT_EQ(std::distance(fs::directory_iterator(snapshot().parent_path()), fs::directory_iterator()), 1);
}

// The executable path does not exist, so the summary command fails. Its stderr is discarded and
// the fallback prints the name, yet the snapshot is still saved and the exit status stays 0.
TEST_F(BridgeInstallerTest, ScriptWithoutItsExecutableStillSavesAndPrintsTallywick) {
    installer(temp.path() / "gone" / "tallywick").install();
    auto result = runStatusLine(withLimits);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "Tallywick\n");
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(test::readFile(snapshot()), withLimits);
}

class QuotedHomeTest : public BridgeInstallerTest {
protected:
    // A single quote and a space in the home name put both into every derived path, which tests
    // quoting in the script and in the settings command.
    QuotedHomeTest() : BridgeInstallerTest("it's my home") {}
};

TEST_F(QuotedHomeTest, QuoteAndSpacesInTheHomeArePassedToTheShellIntact) {
    auto bridge = installer();
    EXPECT_EQ(bridge.install(), Result::installed);
    const std::string text = test::readFile(script());
    const std::string quoted = Installer::shellQuoted(snapshot().string());
    // The quote is written as close-quote, backslash-quote, reopen-quote, the usual way to embed '
    // inside a single-quoted shell word.
    EXPECT_NE(quoted.find("it'\\''s my home"), std::string::npos);
    EXPECT_NE(text.find("\nSNAPSHOT_PATH=" + quoted + "\n"), std::string::npos);
    // Claude Code runs the command through a shell: the path is quoted there as well.
    EXPECT_EQ(json::parse(test::readFile(settings()))["statusLine"]["command"],
              Installer::shellQuoted(script().string()));
    // The quoted command is recognised as the installer's own entry on reinstall, so it is neither
    // rewritten nor rejected as a foreign statusLine.
    EXPECT_EQ(bridge.install(), Result::alreadyInstalled);

    auto result = runStatusLine(contextOnly);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "Tallywick [claude-sonnet-4] ctx:43%\n");
    EXPECT_EQ(test::readFile(snapshot()), contextOnly);
}

// The expected percentages match rounding halves upward: 37.5 to 38, 12.4 to 12, 2.5 to 3, -2.5 to
// -2, -0.2 to 0 and 99.5 to 100.
TEST(ClaudeCodeStatusLineSummary, BuildsTheLineLikeTheStatusBarAlwaysDid) {
    struct Case {
        std::string input, line;
    } cases[] = {
        {withLimits, "Tallywick [Opus] 5h:38% 7d:12%"},
        {R"({"model":{"display_name":"","id":"m"},"rate_limits":{"seven_day":{"used_percentage":2.5}}})",
         "Tallywick [m] 7d:3%"},
        {R"({"rate_limits":{"five_hour":{"used_percentage":-2.5}},"context_window":{"used_percentage":9}})",
         "Tallywick [Claude] 5h:-2%"},
        {R"({"rate_limits":{"five_hour":{"used_percentage":-0.2}}})", "Tallywick [Claude] 5h:0%"},
        {R"({"rate_limits":null,"context_window":{"used_percentage":99.5}})", "Tallywick [Claude] ctx:100%"},
        {R"({"rate_limits":{"five_hour":{}},"context_window":{}})", "Tallywick [Claude]"},
        {R"({"model":{"display_name":"Evil\n\u001b[31mRed"}})", "Tallywick [Evil[31mRed]"},
        {"", ""},
        {"not json", ""},
        {"[1,2]", ""},
        {"null", ""},
    };
    // The cases cover these fallbacks. An empty display_name falls back to the model id, and a
    // missing model to the literal Claude. ctx appears only when no rate-limit percentage is
    // shown, and empty limit or context objects add nothing. The newline and escape characters are
    // dropped. Empty, non-JSON, array and null input give an empty line.
    for (const auto& c : cases) {
        EXPECT_EQ(ClaudeCodeStatusLineSummary::line(c.input), c.line) << c.input;
    }
}

}  // namespace
}  // namespace tallywick
