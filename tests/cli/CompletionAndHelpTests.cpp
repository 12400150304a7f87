/*
 * Checks the completion scripts the program prints for bash, fish and zsh by loading each one into
 * the real shell and asking which words it offers after a typed command line. It also checks the
 * help text and the usage errors. The Completions fixture runs children with HOME in a temporary
 * directory and LANGUAGE=zh_CN, and saves each printed script there. One shared table of typed
 * lines, with the words that must and must not appear, drives all three shells. Each test calls
 * the shell's completion function directly and strips descriptions from the candidates before
 * comparing.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/Subprocess.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::TempDirectory;

// Used wherever a product ID is the expected completion.
const std::vector<std::string> productIDs{"claude-code", "codex",   "gemini-antigravity", "cursor", "kimi", "grok",
                                          "zhipu",       "minimax", "xiaomi-mimo"};

// Keeps non-empty lines, cut at the first tab so that "word<TAB>description" compares as "word".
// For "--json\tPrint\n\n" the result is {"--json"}. A line with no tab is kept whole, because
// substr with npos takes the rest.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line.substr(0, line.find('\t')));
    }
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The completion scripts as the shells load them, written by the program itself.
class Completions : public testing::Test {
protected:
    TempDirectory home;

    // The environment is replaced rather than extended, so user settings in the caller cannot
    // change what the program or the shell prints.
    Subprocess::Result run(const std::string& executable, std::vector<std::string> arguments) {
        Subprocess::Options options;
        options.arguments = std::move(arguments);
        options.environment = std::map<std::string, std::string>{{"HOME", home.path().string()},
                                                                 {"LC_ALL", "C.UTF-8"},
                                                                 {"LANGUAGE", "zh_CN"},
                                                                 {"PATH", std::getenv("PATH")}};
        // Sanitizer options reach the child only when the test process has them set.
        if (const char* asan = std::getenv("ASAN_OPTIONS")) (*options.environment)["ASAN_OPTIONS"] = asan;
        options.timeout = std::chrono::seconds(30);
        return Subprocess::run(executable, options);
    }

    // Returns the path of completions.<shell> in the temporary home, which the shell tests source.
    // A nonzero exit is reported, but the test continues with whatever was printed.
    std::string script(const std::string& shell) {
        auto result = run(TALLYWICK_EXECUTABLE, {"completions", shell});
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        return home.write("completions." + shell, result.standardOutput).string();
    }

    // command -v exits 0 only when the name resolves, so a missing shell skips its test instead of
    // failing it.
    static bool shellAvailable(const std::string& shell) {
        return Subprocess::run("/bin/sh", {"-c", "command -v " + shell}).exitStatus == 0;
    }
};

struct CompletionCase {
    std::string typed;  // the command line up to the cursor
    std::vector<std::string> offered;
    std::vector<std::string> notOffered;
};

// A trailing space means a new, empty word is being completed. Without one, the last word is the
// prefix: after "tallywick waybar --" only waybar's options may appear, and --json must not.
std::vector<CompletionCase> completionCases() {
    return {
        {"tallywick ",
         {"status", "detail", "watch", "waybar", "line", "settings", "credentials"},
         {"completions", "help"}},
        {"tallywick detail ", productIDs, {"status"}},
        {"tallywick settings ", {"interval", "enable", "disable", "order", "telemetry"}, {"codex"}},
        {"tallywick settings interval ", {"0", "60", "300", "600", "1800"}, {}},
        {"tallywick settings order codex ", productIDs, {}},
        {"tallywick credentials set ", productIDs, {}},
        {"tallywick waybar --", {"--product", "--interval", "--once", "--demo", "--help"}, {"--json", "--format"}},
        {"tallywick --", {"--json", "--product", "--demo"}, {"--once"}},
        {"tallywick watch --product ", productIDs, {"status"}},
        {"tallywick line --product=", productIDs, {}},
    };
}

TEST_F(Completions, BashOffersCommandsOptionsAndProductIDs) {
    if (!shellAvailable("bash")) GTEST_SKIP() << "bash is not installed";
    auto file = script("bash");
    for (const auto& c : completionCases()) {
        // bash splits the line into words, and "--option=value" at the "=".
        std::string typed = c.typed;
        // "tallywick line --product=" becomes the words tallywick, line, --product and "=". No
        // empty word follows, because the line ends in "=", so COMP_CWORD is 3.
        if (auto equals = typed.find('='); equals != std::string::npos) typed.replace(equals, 1, " =");
        // --norc keeps user completions out, and a failed source exits 3, which the assertion
        // below reports. After shift, $@ holds only the words, and _tallywick's COMPREPLY is
        // printed one entry per line.
        std::vector<std::string> arguments{"--norc", "-c",
                                           "source \"$1\" || exit 3; shift; COMP_WORDS=(\"$@\"); "
                                           "COMP_CWORD=$(($# - 1)); _tallywick; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                           "bash", file};
        std::istringstream words(typed);
        for (std::string word; words >> word;) arguments.push_back(word);
        // For "tallywick detail " the words are tallywick, detail and "", so COMP_CWORD is 2.
        if (typed.back() == ' ') arguments.push_back("");
        auto result = run("bash", arguments);
        ASSERT_EQ(result.exitStatus, 0) << c.typed << "\n" << result.standardError;
        EXPECT_EQ(result.standardError, "") << c.typed;
        auto offered = lines(result.standardOutput);
        for (const auto& word : c.offered) EXPECT_TRUE(contains(offered, word)) << c.typed << " → " << word;
        for (const auto& word : c.notOffered) EXPECT_FALSE(contains(offered, word)) << c.typed << " → " << word;
    }
}

TEST_F(Completions, FishOffersCommandsOptionsAndProductIDs) {
    if (!shellAvailable("fish")) GTEST_SKIP() << "fish is not installed (scripts/setup installs it)";
    auto file = script("fish");
    for (const auto& c : completionCases()) {
        // complete -C prints the candidates fish would show on Tab. "and" stops the command when
        // sourcing fails, so the exit status is then nonzero.
        auto result = run("fish", {"--no-config", "-c", "source $argv[1]; and complete -C $argv[2]", file, c.typed});
        ASSERT_EQ(result.exitStatus, 0) << c.typed << "\n" << result.standardError;
        EXPECT_EQ(result.standardError, "") << c.typed;
        auto offered = lines(result.standardOutput);
        // fish completes "--product=" as whole tokens.
        std::string prefix = c.typed.ends_with("=") ? c.typed.substr(c.typed.rfind(' ') + 1) : "";
        for (const auto& word : c.offered) EXPECT_TRUE(contains(offered, prefix + word)) << c.typed << " → " << word;
        for (const auto& word : c.notOffered)
            EXPECT_FALSE(contains(offered, prefix + word)) << c.typed << " → " << word;
    }
}

TEST_F(Completions, ZshOffersCommandsOptionsAndProductIDs) {
    if (!shellAvailable("zsh")) GTEST_SKIP() << "zsh is not installed (scripts/setup installs it)";
    // The completion function run outside zsh's completion system, with _describe and
    // compset standing in: they print the candidates they are given.
    auto driver = home.write("drive.zsh",
                             "_describe() { local name=${@[-1]}; print -rl -- \"${(@P)name}\"; }\n"
                             "compset() { [[ $1 == -P ]] && cur=${cur#*=}; }\n"
                             "source \"$1\" >/dev/null 2>&1 || exit 3\n"  // its last line runs it once, without words
                             "shift\n"
                             "words=(\"$@\"); CURRENT=$#\n"
                             "_tallywick\n");
    auto file = script("zsh");
    for (const auto& c : completionCases()) {
        // -f skips the user's startup files. CURRENT=$# is the 1-based index of the last word, the
        // one under the cursor.
        std::vector<std::string> arguments{"-f", driver.string(), file};
        std::istringstream words(c.typed);
        for (std::string word; words >> word;) arguments.push_back(word);
        if (c.typed.back() == ' ') arguments.push_back("");
        auto result = run("zsh", arguments);
        ASSERT_EQ(result.exitStatus, 0) << c.typed << "\n" << result.standardError;
        EXPECT_EQ(result.standardError, "") << c.typed;
        std::vector<std::string> offered;
        // _describe entries have the form name:description, so the text before the first colon is
        // the candidate.
        for (const auto& line : lines(result.standardOutput)) offered.push_back(line.substr(0, line.find(':')));
        for (const auto& word : c.offered) EXPECT_TRUE(contains(offered, word)) << c.typed << " → " << word;
        for (const auto& word : c.notOffered) EXPECT_FALSE(contains(offered, word)) << c.typed << " → " << word;
    }
}

// Help and option checks come from the same table.
class CommandTable : public Completions {};

// The full help must list waybar and line and must never mention completions. "help waybar" must
// print exactly what "waybar --help" prints.
TEST_F(CommandTable, HelpListsEachCommandsOwnOptions) {
    auto all = run(TALLYWICK_EXECUTABLE, {"--help"});
    ASSERT_EQ(all.exitStatus, 0);
    EXPECT_NE(all.standardOutput.find("  waybar "), std::string::npos);
    EXPECT_NE(all.standardOutput.find("  line "), std::string::npos);
    EXPECT_EQ(all.standardOutput.find("completions"), std::string::npos);

    auto waybar = run(TALLYWICK_EXECUTABLE, {"waybar", "--help"});
    EXPECT_NE(waybar.standardOutput.find("tallywick waybar [--product ID]… [--interval SECONDS] [--once]"),
              std::string::npos)
        << waybar.standardOutput;
    EXPECT_EQ(waybar.standardOutput.find("--json"), std::string::npos);
    EXPECT_EQ(run(TALLYWICK_EXECUTABLE, {"help", "waybar"}).standardOutput, waybar.standardOutput);

    // Each misuse must exit 2 with its Chinese message on standard error. --json=yes counts as an
    // unknown option, not as --json given a value.
    for (const auto& [arguments, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"watch", "--json"}, "--json 只能用于 status"},
             {{"status", "--once"}, "--once 只能用于 waybar"},
             {{"status", "--product"}, "选项 --product 需要一个值"},
             {{"status", "--json=yes"}, "未知的选项“--json=yes”"}}) {
        auto result = run(TALLYWICK_EXECUTABLE, arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments[1];
        EXPECT_NE(result.standardError.find(message), std::string::npos) << result.standardError;
    }
}

}  // namespace
}  // namespace tallywick
