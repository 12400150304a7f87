/*
 * Exercises Subprocess::run, which launches a program with arguments and optional input,
 * environment, timeout and cancellation. It returns both output streams, the exit status or
 * terminating signal, and a timed-out flag. Most cases drive /bin/sh through shell(). Scripts that
 * echo $$ first let the test recover the child's pid from its output. The child is expected to
 * lead its own process group, so expectGone checks that the pid was reaped and that /proc lists no
 * living member of the group with that id.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stop_token>
#include <thread>

#include "platform/Cancellation.h"
#include "platform/Subprocess.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;

// Builds Options for sh -c script; every other field keeps its default.
Subprocess::Options shell(const std::string& script) {
    Subprocess::Options options;
    options.arguments = {"-c", script};
    return options;
}

// The child's pid from the first line of its output (scripts start with `echo $$`).
pid_t firstLinePid(const std::string& output) {
    // For output such as "1234\nrest" this gives 1234. std::stol throws if the output is empty or
    // does not start with digits.
    return static_cast<pid_t>(std::stol(output.substr(0, output.find('\n'))));
}

// Processes of the group that are still alive (zombies not counted: a grandchild killed with
// the group waits for init to reap it, which is no business of ours).
std::vector<pid_t> livingGroupMembers(pid_t group) {
    std::vector<pid_t> living;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Only entries under /proc with numeric names are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = test::readFile(entry.path() / "stat");
        // The command name in parentheses may itself contain spaces or ')', so parsing starts
        // after the last ')'. Skipping it and the following space leaves the state, the parent pid
        // and then the process group.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0, processGroup = 0;
        fields >> state >> parent >> processGroup;
        if (processGroup == group && state != 'Z') living.push_back(std::stoi(name));
    }
    return living;
}

// After run() returns, the child is reaped and nothing of its process group is alive.
void expectGone(pid_t pid) {
    // errno is cleared so the check reads the value set by this kill. Signal 0 only tests for
    // existence, and a zombie still answers it, so ESRCH also proves the child was reaped.
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1) << "child " << pid << " still exists (not reaped?)";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(livingGroupMembers(pid), std::vector<pid_t>{}) << "process group " << pid << " still has members";
}

TEST(Subprocess, CollectsBothPipesAndTheExitStatus) {
    // printf without a newline checks that output is kept byte for byte, with nothing appended.
    // exit 3 makes succeeded() false.
    auto result = Subprocess::run("/bin/sh", shell("echo out; echo err >&2; printf more; exit 3"));
    EXPECT_EQ(result.standardOutput, "out\nmore");
    EXPECT_EQ(result.standardError, "err\n");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.terminatingSignal, std::nullopt);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
}

TEST(Subprocess, ReportsExitCodes) {
    for (int code : {0, 1, 2, 42, 255}) {
        auto result = Subprocess::run("/bin/sh", shell("exit " + std::to_string(code)));
        EXPECT_EQ(result.exitStatus, code);
        EXPECT_EQ(result.succeeded(), code == 0);
    }
}

TEST(Subprocess, ReportsATerminatingSignal) {
    // The shell kills itself with SIGKILL, so there is a signal but no exit status.
    auto result = Subprocess::run("/bin/sh", shell("kill -KILL $$"));
    EXPECT_EQ(result.exitStatus, std::nullopt);
    EXPECT_EQ(result.terminatingSignal, SIGKILL);
    EXPECT_FALSE(result.timedOut);
}

TEST(Subprocess, PassesArgumentsVerbatimWithoutAShell) {
    // Each argument must reach printf unchanged, with no word splitting, quote removal, expansion
    // or globbing. The empty argument still counts and produces the trailing ||.
    auto result = Subprocess::run("/usr/bin/printf", {"%s|", "a b", "\"c\"", "$HOME", "*", ""});
    EXPECT_EQ(result.standardOutput, "a b|\"c\"|$HOME|*||");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Subprocess, FindsABareNameOnThePath) {
    // A name without a slash is looked up on PATH.
    auto result = Subprocess::run("sh", shell("echo found"));
    EXPECT_EQ(result.standardOutput, "found\n");
}

TEST(Subprocess, LargeOutputOnBothPipesDoesNotDeadlock) {
    // Far beyond a pipe's buffer on both, interleaved; standard error first, so a reader that
    // waited on standard output alone would stall the child for ever.
    auto options = shell(
        "head -c 3000000 /dev/zero | tr '\\0' e >&2; "
        "i=0; while [ $i -lt 4 ]; do head -c 500000 /dev/zero | tr '\\0' o; head -c 500000 /dev/zero | tr '\\0' e >&2; "
        "i=$((i+1)); done");
    // The generous timeout is a backstop: a deadlock shows up as timedOut instead of hanging the
    // suite.
    options.timeout = 60s;
    auto result = Subprocess::run("/bin/sh", options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, std::string(2000000, 'o'));
    EXPECT_EQ(result.standardError, std::string(5000000, 'e'));
}

TEST(Subprocess, WritesStandardInputWhileReadingOutput) {
    std::string input;
    // About 3 MB of numbered lines, far beyond a pipe buffer, so input must be fed while output is
    // being drained.
    for (int i = 0; input.size() < 3000000; ++i) input += "line " + std::to_string(i) + "\n";
    Subprocess::Options options;
    options.standardInput = input;
    options.timeout = 60s;
    auto result = Subprocess::run("/bin/cat", options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.standardOutput == input) << "echoed " << result.standardOutput.size() << " of " << input.size();
}

TEST(Subprocess, SmallStandardInputAndNoneAtAll) {
    Subprocess::Options options = shell("read line; echo \"got $line\"");
    options.standardInput = "hello\n";
    EXPECT_EQ(Subprocess::run("/bin/sh", options).standardOutput, "got hello\n");

    // Without input data the child reads the null device: end of file at once.
    auto result = Subprocess::run("/bin/cat");
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Subprocess, AChildThatIgnoresItsInputDoesNotHurtUs) {
    Subprocess::Options options = shell("exit 0");
    // The child never reads these 8 MB. The run must still end with exit status 0 once the child
    // exits and its end of the pipe closes.
    options.standardInput = std::string(8000000, 'x');
    auto result = Subprocess::run("/bin/sh", options);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Subprocess, ReplacesOrInheritsTheEnvironment) {
    Subprocess::Options replaced;
    // env must print exactly the replacement map, and an empty value is kept as EMPTY=. The
    // expected order matches the map's sorted keys.
    replaced.environment = std::map<std::string, std::string>{{"ONLY", "this one"}, {"EMPTY", ""}};
    EXPECT_EQ(Subprocess::run("/usr/bin/env", replaced).standardOutput, "EMPTY=\nONLY=this one\n");

    // With no environment option, the child inherits the parent's, including this variable for the
    // scope of the test.
    test::ScopedEnvironmentVariable variable("TALLYWICK_SUBPROCESS_TEST", "inherited");
    auto inherited = Subprocess::run("/usr/bin/env");
    EXPECT_NE(inherited.standardOutput.find("TALLYWICK_SUBPROCESS_TEST=inherited\n"), std::string::npos);
}

TEST(Subprocess, TheTimeoutTerminatesAndReaps) {
    Subprocess::Options options = shell("echo $$; sleep 60");
    options.timeout = 300ms;
    auto result = Subprocess::run("/bin/sh", options);
    EXPECT_TRUE(result.timedOut);
    // The timeout sends SIGTERM first; sh dies of it, so SIGTERM is the reported signal.
    EXPECT_EQ(result.terminatingSignal, SIGTERM);
    EXPECT_EQ(result.exitStatus, std::nullopt);
    expectGone(firstLinePid(result.standardOutput));
}

TEST(Subprocess, AChildThatIgnoresSigtermIsKilledAfterTheGrace) {
    // trap '' TERM makes the shell ignore SIGTERM, so after the 300 ms grace SIGKILL follows and
    // is the signal reported.
    Subprocess::Options options = shell("trap '' TERM; echo $$; while :; do sleep 0.05; done");
    options.timeout = 300ms;
    options.terminationGrace = 300ms;
    auto result = Subprocess::run("/bin/sh", options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminatingSignal, SIGKILL);
    expectGone(firstLinePid(result.standardOutput));
}

TEST(Subprocess, AProcessLeftBehindHoldingThePipesDoesNotHoldUsUp) {
    // sh exits at once; its background sleep keeps standard output open.
    Subprocess::Options options = shell("echo $$; sleep 30 & echo started");
    options.timeout = 20s;
    // run must return once sh exits, even though the background sleep still holds the output pipe
    // open. Waiting for end of file would run into the 20 s timeout.
    auto result = Subprocess::run("/bin/sh", options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.standardOutput.find("started\n"), std::string::npos);
    ::kill(-firstLinePid(result.standardOutput), SIGKILL);  // the orphaned sleep
}

TEST(Subprocess, CancellationTerminatesReapsAndThrows) {
    test::TempDirectory directory;
    auto pidFile = directory / "pid";
    std::stop_source stop;
    // Cancels only after the child has written a full line with its pid, so the cancellation hits
    // a running child.
    std::jthread canceller([&stop, &pidFile] {
        while (test::readFile(pidFile).find('\n') == std::string::npos) std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    // Within this scope, run observes the stop token. It is expected to terminate and reap the
    // child before throwing CancelledError.
    Cancellation::Scope scope(stop.get_token());
    // exec replaces the shell with sleep under the same pid, so the written pid is the one that
    // must be gone.
    Subprocess::Options options = shell("echo $$ > '" + pidFile.string() + "'; exec sleep 60");
    options.timeout = 120s;
    EXPECT_THROW(Subprocess::run("/bin/sh", options), CancelledError);
    expectGone(firstLinePid(test::readFile(pidFile)));
}

TEST(Subprocess, AMissingExecutableGivesAClearError) {
    try {
        Subprocess::run("/nonexistent/tallywick-helper", {"--version"});
        FAIL() << "expected a launch failure";
    } catch (const TallywickError& error) {
        EXPECT_EQ(error.description(), "无法启动程序“/nonexistent/tallywick-helper”：文件不存在");
    }
    // A bare name that is not found on PATH fails to launch as well.
    EXPECT_THROW(Subprocess::run("no-such-program-tallywick"), TallywickError);
}

TEST(Subprocess, AFileWithoutExecutePermissionGivesAClearError) {
    test::TempDirectory directory;
    auto script = directory.write("script.sh", "#!/bin/sh\necho hi\n");
    ::chmod(script.c_str(), 0644);
    try {
        Subprocess::run(script);
        FAIL() << "expected a launch failure";
    } catch (const TallywickError& error) {
        EXPECT_EQ(error.description(), "无法启动程序“" + script.string() + "”：没有执行权限");
    }
}

TEST(Subprocess, ConcurrentRunsDoNotShareTheirPipes) {
    // Were one run's pipe inherited by another's child, that `cat` would never see end of file.
    std::vector<Subprocess::Result> results(8);
    {
        // The jthreads join when this inner scope ends, before results are read.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < results.size(); ++i) {
            threads.emplace_back([&results, i] {
                Subprocess::Options options;
                options.standardInput = std::string(200000, static_cast<char>('a' + i));
                options.timeout = 30s;
                results[i] = Subprocess::run("/bin/cat", options);
            });
        }
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_FALSE(results[i].timedOut) << i;
        EXPECT_EQ(results[i].standardOutput, std::string(200000, static_cast<char>('a' + i))) << i;
    }
}

}  // namespace
}  // namespace tallywick
