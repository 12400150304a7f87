/*
 * Runs every front end of the program with LANGUAGE=en and fails wherever standard output or
 * standard error holds Chinese, which catches untranslated text. firstChineseLine removes the
 * allowed texts from each line and walks it code point by code point with ICU's U8_NEXT, returning
 * the first line with a code point in isChinese's ranges. The EnglishEverywhere fixture runs the
 * executable with a temporary home and XDG directories, optional standard input, and extra
 * environment entries laid over the defaults. listedCommands reads the command names from --help,
 * so a command added to the help is covered without editing the tests.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <unicode/utf8.h>

#include "platform/Subprocess.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::TempDirectory;

// The products whose detail view is checked, both with and without demonstration data.
const std::vector<std::string> productIDs{"claude-code", "codex",   "gemini-antigravity", "cursor", "kimi", "grok",
                                          "zhipu",       "minimax", "xiaomi-mimo"};

// Chinese that is allowed in English output because it is not ours to translate: the name a
// language is listed under in its own language.
const std::vector<std::string> allowedChinese{"简体中文"};

// Code points outside these four blocks are not counted. Curly quotes, the em dash, ▶ and █
// therefore pass, as the detection test shows.
bool isChinese(UChar32 c) {
    return (c >= 0x4E00 && c <= 0x9FFF) ||  // CJK unified ideographs
           (c >= 0x3400 && c <= 0x4DBF) ||  // extension A
           (c >= 0x3000 && c <= 0x303F) ||  // CJK symbols and punctuation (、。「」)
           (c >= 0xFF00 && c <= 0xFFEF);    // full-width forms (，：（）)
}

// The first line of `text` holding a Chinese character outside the allowed texts; empty if none.
std::string firstChineseLine(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string checked = line;
        for (const auto& allowed : allowedChinese) {
            // Every occurrence of each allowed text is erased before the check, so "Language:
            // 简体中文" is checked as "Language: ". The line returned is still the original one.
            for (auto at = checked.find(allowed); at != std::string::npos; at = checked.find(allowed)) {
                checked.erase(at, allowed.size());
            }
        }
        int32_t i = 0, length = static_cast<int32_t>(checked.size());
        while (i < length) {
            UChar32 c;
            // U8_NEXT moves i past one code point and sets c negative for an ill-formed sequence,
            // so invalid bytes are skipped, not reported.
            U8_NEXT(checked.data(), i, length, c);
            if (c >= 0 && isChinese(c)) return line;
        }
    }
    return {};
}

TEST(ChineseDetection, FindsIdeographsAndChinesePunctuationButNotTheAllowedNames) {
    EXPECT_EQ(firstChineseLine("fine\n剩余 29%\n"), "剩余 29%");
    EXPECT_EQ(firstChineseLine("a、b"), "a、b");
    EXPECT_EQ(firstChineseLine("key：value"), "key：value");
    EXPECT_EQ(firstChineseLine("Language: 简体中文 · “quoted” — 37% left ▶ █"), "");
}

// Every front end of the terminal program run as a user with an English locale runs it.
class EnglishEverywhere : public testing::Test {
protected:
    TempDirectory home;

    struct Run {
        std::string command;
        Subprocess::Result result;
    };

    // extra is applied last and so overrides the defaults, for example LANGUAGE=zh_CN below. input
    // becomes the child's standard input, which credentials set reads its key from.
    Subprocess::Result run(const std::vector<std::string>& arguments, std::string input = {},
                           std::map<std::string, std::string> extra = {},
                           std::chrono::seconds timeout = std::chrono::seconds(60)) {
        Subprocess::Options options;
        options.arguments = arguments;
        std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_CONFIG_HOME", (home / ".config").string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"XDG_STATE_HOME", (home / ".local/state").string()},
                                               {"XDG_CACHE_HOME", (home / ".cache").string()},
                                               {"LC_ALL", "C.UTF-8"},
                                               {"LANGUAGE", "en"},
                                               {"TZ", "UTC"}};
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env[name] = value;
        }
        for (auto& [k, v] : extra) env[k] = v;
        options.environment = env;
        options.standardInput = std::move(input);
        options.timeout = timeout;
        return Subprocess::run(TALLYWICK_EXECUTABLE, options);
    }

    // Fails, naming the command, where its standard output or error holds Chinese.
    void expectEnglish(const std::vector<std::string>& arguments, const Subprocess::Result& result) {
        std::string command = "tallywick";
        // This text only names the command in failure messages.
        for (const auto& a : arguments) command += " " + a;
        EXPECT_EQ(firstChineseLine(result.standardOutput), "") << command << " (standard output)";
        EXPECT_EQ(firstChineseLine(result.standardError), "") << command << " (standard error)";
    }

    Subprocess::Result runInEnglish(const std::vector<std::string>& arguments, std::string input = {},
                                    std::map<std::string, std::string> extra = {}) {
        auto result = run(arguments, std::move(input), std::move(extra));
        expectEnglish(arguments, result);
        return result;
    }

    // The command words --help lists, read from its "Commands:" section.
    std::vector<std::string> listedCommands() {
        auto help = run({"--help"});
        std::vector<std::string> words;
        std::istringstream lines(help.standardOutput);
        bool inCommands = false;
        for (std::string line; std::getline(lines, line);) {
            if (line == "Commands:") {
                inCommands = true;
                continue;
            }
            if (!inCommands) continue;
            // The Commands section ends at the first empty line after its heading.
            if (line.empty()) break;
            // Entries are indented by two spaces, and the word runs up to the next space, so "
            // waybar [--product ID]…" gives "waybar". With no further space, substr takes the rest
            // of the line. A word listed on several lines is kept once.
            std::string word = line.substr(2, line.find(' ', 2) - 2);
            if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
        }
        return words;
    }
};

TEST_F(EnglishEverywhere, HelpOfEveryCommandCompletionsAndManualReference) {
    auto commands = listedCommands();
    // Requiring at least 10 words makes the test fail if a change to the help layout empties the
    // list, instead of quietly checking nothing.
    ASSERT_GE(commands.size(), 10u) << "the help lists no commands under \"Commands:\"";
    runInEnglish({"--help"});
    runInEnglish({"help"});
    for (const auto& command : commands) {
        auto result = runInEnglish({command, "--help"});
        EXPECT_EQ(result.exitStatus, 0) << command;
    }
    // The completion scripts themselves must hold no Chinese either.
    for (const auto& shell : {"bash", "zsh", "fish"}) runInEnglish({"completions", shell});
    runInEnglish({"manual-reference"});
    runInEnglish({"--version"});
}

TEST_F(EnglishEverywhere, DemoFrontEnds) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--demo"},
             {"status", "--demo", "--json"},
             {"waybar", "--demo", "--once"},
             {"line", "--demo"},
             {"line", "--demo", "--format", "{all}"},
             {"history", "--demo"},
             {"history", "--demo", "--json"},
             {"history", "--demo", "--csv"},
             {"settings"},
             {"feedback", "--demo"},
         }) {
        auto result = runInEnglish(arguments);
        EXPECT_EQ(result.exitStatus, 0) << arguments[0] << "\n" << result.standardError;
    }
    for (const auto& id : productIDs) {
        auto result = runInEnglish({"detail", id, "--demo"});
        EXPECT_EQ(result.exitStatus, 0) << id << "\n" << result.standardError;
    }
}

// watch redraws until it is stopped: its first screen is what it printed before the signal.
TEST_F(EnglishEverywhere, WatchFirstScreen) {
    std::vector<std::string> arguments{"watch", "--demo"};
    // The 10-second timeout is what ends watch. The Ctrl-C hint shows that a full screen was
    // printed before the check.
    auto result = run(arguments, {}, {}, std::chrono::seconds(10));
    ASSERT_NE(result.standardOutput.find("Ctrl-C"), std::string::npos) << result.standardOutput << result.standardError;
    expectEnglish(arguments, result);
}

// A machine where nothing is set up: every product's pending view, doctor's first steps, the
// credentials and settings tabs.
TEST_F(EnglishEverywhere, NothingSetUp) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"status"},
             {"status", "--json"},
             {"doctor"},
             {"doctor", "--json"},
             {"credentials"},
             {"history"},
             {"line"},
             {"waybar", "--once"},
         }) {
        auto result = runInEnglish(arguments);
        EXPECT_EQ(result.exitStatus, 0) << arguments[0] << "\n" << result.standardError;
    }
    // Only the language is checked here; detail's exit status is not asserted.
    for (const auto& id : productIDs) runInEnglish({"detail", id});
}

TEST_F(EnglishEverywhere, ErrorPaths) {
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string input;
    };
    // Usage errors exit 2. The two credentials set cases that feed standard input reach the
    // command and exit 1: one gives a key of only blanks, the other names a second product.
    for (const auto& c : std::vector<Case>{
             {{"frobnicate"}, 2, ""},
             {{"--bogus"}, 2, ""},
             {{"status", "--json=yes"}, 2, ""},
             {{"status", "--product"}, 2, ""},
             {{"status", "--product", "Codex"}, 2, ""},
             {{"status", "extra"}, 2, ""},
             {{"watch", "--json"}, 2, ""},
             {{"watch", "--interval", "0.5"}, 2, ""},
             {{"waybar", "--once", "--interval", "60"}, 2, ""},
             {{"line", "--format", "{bogus}"}, 2, ""},
             {{"line", "--interval", "60"}, 2, ""},
             {{"detail"}, 2, ""},
             {{"detail", "nope"}, 2, ""},
             {{"doctor", "--demo"}, 2, ""},
             {{"history", "--since", "5x"}, 2, ""},
             {{"history", "--json", "--csv"}, 2, ""},
             {{"settings", "interval", "45"}, 2, ""},
             {{"settings", "interval"}, 2, ""},
             {{"settings", "order"}, 2, ""},
             {{"settings", "order", "kimi", "kimi"}, 2, ""},
             {{"settings", "telemetry", "maybe"}, 2, ""},
             {{"settings", "history", "maybe"}, 2, ""},
             {{"settings", "alerts", "200"}, 2, ""},
             {{"settings", "zhipu-host", "example.com"}, 2, ""},
             {{"settings", "kimi-host", "example.com"}, 2, ""},
             {{"settings", "language", "fr"}, 2, ""},
             {{"settings", "colour", "red"}, 2, ""},
             {{"credentials", "forget", "kimi"}, 2, ""},
             {{"credentials", "set", "kimi", "sk-on-the-command-line"}, 2, ""},
             {{"credentials", "set", "kimi"}, 1, "  \n"},
             {{"credentials", "set", "codex"}, 1, "x\n"},
             {{"completions", "tcsh"}, 2, ""},
             {{"feedback", "extra"}, 2, ""},
             {{"statusline-summary", "extra"}, 2, ""},
         }) {
        auto result = runInEnglish(c.arguments, c.input);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.arguments[0] << "\n" << result.standardError;
    }

    // Without a Secret Service: saving fails clearly, and the environment variables still work.
    const std::map<std::string, std::string> noBus{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallywick-bus"},
                                                   {"TALLYWICK_CREDENTIALS_STORE", "keyring"}};
    EXPECT_EQ(runInEnglish({"credentials", "set", "zhipu"}, "key\n", noBus).exitStatus, 1);
    auto withKey = noBus;
    withKey["KIMI_API_KEY"] = "sk-env";
    runInEnglish({"credentials"}, {}, withKey);
}

TEST_F(EnglishEverywhere, SettingsChangedAndShownAgain) {
    // Each change is saved in the temporary home and carries over to the later runs in this test.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"settings", "disable", "grok"},
             {"settings", "order", "minimax", "codex"},
             {"settings", "alerts", "30,10"},
             {"settings", "kimi-host", "api.kimi.ai"},
             {"settings", "history", "off"},
             {"settings", "language", "en"},
         }) {
        auto result = runInEnglish(arguments);
        EXPECT_EQ(result.exitStatus, 0) << arguments[1] << "\n" << result.standardError;
    }
    runInEnglish({"credentials"});
    runInEnglish({"detail", "grok"});  // turned off
    runInEnglish({"history"});         // recording off
    // The preference wins over a Chinese environment.
    auto result = run({"--demo"}, {}, {{"LANGUAGE", "zh_CN"}});
    // The second element is only a label that names this case in failure messages.
    expectEnglish({"--demo", "(LANGUAGE=zh_CN, language preference en)"}, result);
}

}  // namespace
}  // namespace tallywick
