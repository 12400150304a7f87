/*
 * Tests the trigger that refreshes the status line by running the CLI once in print mode with a
 * short prompt. The executables and login shells are stub /bin/sh scripts written into a temporary
 * directory. The options helper fixes HOME, PATH, LANG and a token, plus a stub login shell whose
 * printed output may join the search path. The tests cover the exact argument list and environment
 * given to the probe, and how PATH is built from fixed directories, the login shell's answer and
 * the previous PATH. They also cover the error kinds for failure, timeout and launch failure, and
 * how the default executable is chosen.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "providers/claude_code/ClaudeCodeCLIProbeRefreshTrigger.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using Trigger = ClaudeCodeCLIProbeRefreshTrigger;
using namespace std::chrono_literals;

const std::string prompt = "Reply with exactly OK. Do not inspect files or use tools.";

class CLIProbeTest : public testing::Test {
protected:
    test::TempDirectory temp;
    fs::path home = temp.path() / "home";
    fs::path record = temp.path() / "record";

    // An executable shell script at `path`.
    fs::path program(const fs::path& path, const std::string& body) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms(0755));
        return path;
    }
    // A login shell that prints the given output and exits with the status.
    fs::path loginShell(const std::string& output, int status = 0) const {
        // The output is passed to printf '%s' inside single quotes, so it must not contain a
        // quote. A non-zero status makes the trigger ignore whatever was printed.
        return program(temp.path() / "login-shell",
                       "printf '%s' '" + output + "'\nexit " + std::to_string(status) + "\n");
    }
    // The environment is given explicitly instead of inherited. The token value t lets a test see
    // that the variable reaches the probe.
    Trigger::Options options(fs::path shell) const {
        Trigger::Options o;
        o.environment = std::map<std::string, std::string>{
            {"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"CLAUDE_CODE_OAUTH_TOKEN", "t"}};
        o.homeDirectory = home;
        o.loginShell = std::move(shell);
        return o;
    }
    // These directories lead the probe's PATH in this order, before anything from the login shell
    // or the previous PATH.
    std::string fixedDirectories() const {
        return (home / ".local/bin").string() + ":" + (home / ".claude/local").string() +
               ":/usr/local/bin:/usr/bin:/bin";
    }
};

TEST_F(CLIProbeTest, SuccessfulRunGetsTheArgumentsAndTheExtendedSearchPath) {
    auto claude = program(home / ".local/bin/claude", "for a in \"$@\"; do echo \"$a\"; done > '" + record.string() +
                                                          "'\n"
                                                          "echo \"PATH=$PATH\" >> '" +
                                                          record.string() +
                                                          "'\n"
                                                          "echo \"TOKEN=$CLAUDE_CODE_OAUTH_TOKEN\" >> '" +
                                                          record.string() +
                                                          "'\n"
                                                          "echo '{\"result\":\"OK\"}'\necho 'chatter' >&2\n");
    // An executable at HOME/.local/bin/claude is the first candidate, so it is chosen as the
    // default.
    ASSERT_EQ(Trigger::defaultExecutableURL(home), claude);
    // Start-up files print a banner first; the path repeats /usr/bin and has blanks around an entry.
    Trigger trigger(claude, 45, prompt, options(loginShell("Welcome!\n/opt/tools:/usr/bin: /srv/bin \n")));
    EXPECT_NO_THROW(trigger.refreshStatusLine());
    // The arguments, in order, are print mode, JSON output, no session persistence, a 0.05 budget
    // cap, then the prompt. The stderr chatter does not make the run fail.
    EXPECT_EQ(test::readFile(record), "-p\n--output-format\njson\n--no-session-persistence\n--max-budget-usd\n0.05\n" +
                                          prompt + "\nPATH=" + fixedDirectories() +
                                          ":/opt/tools:/srv/bin:/usr/bin:/bin\nTOKEN=t\n");
}

TEST_F(CLIProbeTest, ThroughEnvTheClaudeOnTheSearchPathIsFound) {
    program(home / ".claude/local/claude", "echo \"$@\" > '" + record.string() + "'\n");
    // envExecutable puts claude first in the arguments, so it is resolved on the assembled PATH,
    // where HOME/.claude/local supplies it; the failing login shell contributes nothing.
    Trigger trigger(Trigger::envExecutable, 45, "hi", options(loginShell("", 1)));
    EXPECT_EQ(trigger.arguments().front(), "claude");
    trigger.refreshStatusLine();
    EXPECT_EQ(test::readFile(record), "-p --output-format json --no-session-persistence --max-budget-usd 0.05 hi\n");
}

// The message carries the exit status and stderr trimmed of surrounding blanks; stdout is ignored.
// Stderr that is blank or not valid UTF-8 gets the no-output text instead.
TEST_F(CLIProbeTest, FailedRunReportsItsStatusAndTrimmedStandardError) {
    struct Case {
        std::string body, message;
    } cases[] = {
        {"echo 'ignored output'\necho 'Invalid API key · Please run /login' >&2\nexit 1\n",
         "Claude Code 主动探测失败（1）：Invalid API key · Please run /login"},
        {"exit 2\n", "Claude Code 主动探测失败（2）：无错误输出"},
        {"printf '  \\n\\t' >&2\nexit 3\n", "Claude Code 主动探测失败（3）：无错误输出"},
        {"printf '\\377\\376 broken' >&2\nexit 4\n", "Claude Code 主动探测失败（4）：无错误输出"},
    };
    for (const auto& c : cases) {
        Trigger trigger(program(temp.path() / "claude", c.body), 45, prompt, options(loginShell("", 1)));
        try {
            trigger.refreshStatusLine();
            ADD_FAILURE() << c.body;
        } catch (const Trigger::ProbeError& error) {
            EXPECT_EQ(error.kind(), Trigger::ProbeError::Case::failed);
            EXPECT_EQ(error.description(), c.message);
        }
    }
}

TEST_F(CLIProbeTest, ProbeThatOutlivesItsTimeOutIsTerminatedAndReaped) {
    auto claude = program(temp.path() / "claude", "echo $$ > '" + record.string() + "'\nsleep 30\n");
    // A 0.5-second limit against a 30-second sleep forces the timeout path.
    Trigger trigger(claude, 0.5, prompt, options(loginShell("", 1)));
    try {
        trigger.refreshStatusLine();
        FAIL();
    } catch (const Trigger::ProbeError& error) {
        EXPECT_EQ(error.kind(), Trigger::ProbeError::Case::timedOut);
        EXPECT_EQ(error.description(), "Claude Code 主动探测超时");
    }
    // The stub wrote its own process id before sleeping. Signal 0 only tests existence, and it
    // would still succeed on an unreaped zombie.
    const pid_t pid = std::stoi(test::readFile(record));
    EXPECT_EQ(::kill(pid, 0), -1);  // gone, not even a zombie
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(CLIProbeTest, MissingExecutableIsALaunchError) {
    // A path that does not exist cannot be started. This must surface as a TallywickError naming
    // the path, never as a ProbeError, which is kept for a probe that actually ran.
    Trigger trigger(temp.path() / "no-such-claude", 45, prompt, options(loginShell("", 1)));
    try {
        trigger.refreshStatusLine();
        FAIL();
    } catch (const Trigger::ProbeError&) {
        FAIL() << "a launch failure is not a probe result";
    } catch (const TallywickError& error) {
        EXPECT_NE(error.description().find("no-such-claude"), std::string::npos);
    }
}

TEST_F(CLIProbeTest, LoginShellThatFailsHangsOrIsMissingLeavesTheFixedDirectories) {
    // Whenever the login shell gives no usable answer, PATH is the fixed directories followed by
    // the previous PATH /usr/bin:/bin.
    const std::string expected = fixedDirectories() + ":/usr/bin:/bin";

    // Exit status 1 discards the printed /opt/x.
    Trigger failing(Trigger::envExecutable, 45, prompt, options(loginShell("/opt/x", 1)));
    EXPECT_EQ(failing.probeEnvironment().at("PATH"), expected);

    auto hangingOptions = options(program(temp.path() / "hanging-shell", "sleep 30\n"));
    // The 300 ms limit cuts off the 30-second sleep, so the lookup falls back instead of waiting.
    hangingOptions.loginShellTimeout = 300ms;
    Trigger hanging(Trigger::envExecutable, 45, prompt, hangingOptions);
    EXPECT_EQ(hanging.probeEnvironment().at("PATH"), expected);

    std::vector<std::string> warnings;
    auto missingOptions = options(temp.path() / "nosuch-shell");
    // A shell that cannot be started yields exactly one warning, whose prefix names the shell's
    // file name and the -lic flags.
    missingOptions.warningSink = [&](const std::string& line) { warnings.push_back(line); };
    Trigger missing(Trigger::envExecutable, 45, prompt, missingOptions);
    EXPECT_EQ(missing.probeEnvironment().at("PATH"), expected);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("警告：通过 nosuch-shell -lic 探测终端 PATH 失败：", 0), 0u) << warnings[0];

    // Without a previous PATH nothing is appended (an empty entry would mean the current directory).
    auto bare = options(loginShell("", 1));
    bare.environment->erase("PATH");
    EXPECT_EQ(Trigger(Trigger::envExecutable, 45, prompt, bare).probeEnvironment().at("PATH"), fixedDirectories());
}

TEST_F(CLIProbeTest, LoginShellIsAskedWithLicFromShellVariable) {
    auto shell = program(temp.path() / "user-shell", "echo \"$1|$2\" > '" + record.string() + "'\necho /from/shell\n");
    // An empty loginShell makes the trigger use SHELL from the given environment. The stub records
    // its first two arguments and answers /from/shell.
    auto o = options({});
    (*o.environment)["SHELL"] = shell.string();
    Trigger trigger(Trigger::envExecutable, 45, prompt, o);
    EXPECT_EQ(trigger.probeEnvironment().at("PATH"), fixedDirectories() + ":/from/shell:/usr/bin:/bin");
    // The shell receives -lic and echo $PATH as its two arguments.
    EXPECT_EQ(test::readFile(record), "-lic|echo $PATH\n");
}

// Candidates are tried in order, and a file without execute permission is skipped, so the
// .claude/local one stays chosen. With no candidate at all, the default is /usr/bin/env.
TEST_F(CLIProbeTest, DefaultExecutableIsTheFirstExecutableCandidate) {
    program(home / ".claude/local/claude", "exit 0\n");
    EXPECT_EQ(Trigger::defaultExecutableURL(home), home / ".claude/local/claude");
    fs::create_directories(home / ".local/bin");
    std::ofstream(home / ".local/bin/claude") << "#!/bin/sh\n";  // not executable: skipped
    EXPECT_EQ(Trigger::defaultExecutableURL(home), home / ".claude/local/claude");

    const fs::path empty = temp.path() / "empty-home";
    // System-wide locations are candidates too, so the empty-home expectation holds only when
    // neither exists.
    if (fs::exists("/usr/local/bin/claude") || fs::exists("/usr/bin/claude")) {
        GTEST_SKIP() << "a system-wide claude is installed";
    }
    EXPECT_EQ(Trigger::defaultExecutableURL(empty), "/usr/bin/env");
    // Given a direct executable, the arguments start with -p, unlike envExecutable where claude
    // comes first; the options argument may be omitted.
    EXPECT_EQ(Trigger("/usr/local/bin/claude", 45, prompt).arguments().front(), "-p");
}

}  // namespace
}  // namespace tallywick
