/*
 * Runs the program the way status bars do and checks what they read from it: the Waybar JSON line
 * and the plain `line` text, both fed by a Codex rollout file each test writes into a temporary
 * home. Most tests start a fresh process with `Subprocess::run` and inspect its finished output.
 * The long-running feed test uses `FeedProcess` instead, which forks the program with its standard
 * output and error on pipes. That lets the test read lines as they appear, close the output the
 * way a bar does when it goes away, and then collect the exit status.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/Subprocess.h"
#include "support/RefusingPort.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using test::TempDirectory;

// The program as a status bar runs it: started once, read line by line for as long as the
// bar lives, and left when the bar closes its end of the pipe.
class FeedProcess {
public:
    FeedProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment) {
        std::vector<std::string> argv{TALLYWICK_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> envp;
        for (const auto& [k, v] : environment) envp.push_back(k + "=" + v);
        std::vector<char*> argvPointers, envpPointers;
        for (auto& a : argv) argvPointers.push_back(a.data());
        for (auto& e : envp) envpPointers.push_back(e.data());
        argvPointers.push_back(nullptr);
        envpPointers.push_back(nullptr);

        int out[2], err[2];
        // O_CLOEXEC keeps the parent's pipe ends from staying open in the executed program. dup2
        // clears that flag on the copies made at 1 and 2.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            // Standard input is /dev/null, so the program never waits on the test's terminal.
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            execve(argvPointers[0], argvPointers.data(), envpPointers.data());
            _exit(127);
        }
        // The parent must drop its write ends; otherwise a read would never see end of file after
        // the child exits.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }

    // Kills the child only if waitForExit has not already reaped it.
    ~FeedProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        close(err_);
    }

    // The next whole line of standard output, or nothing when none comes within `timeout`.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout) {
        // `buffer_` keeps any partial line between calls, so a line split across reads is returned
        // whole once its newline arrives.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return std::nullopt;
            pollfd fd{out_, POLLIN, 0};
            // On a poll timeout or an interrupted poll the loop goes round again, and the deadline
            // check above returns nullopt once time is up.
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            ssize_t n = read(out_, chunk, sizeof chunk);
            // End of file (the program exited) or a read error also gives no line.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // What a status bar does when it goes away.
    void closeOutput() {
        // Once the only read end is closed, the program's next write to standard output fails.
        close(out_);
        out_ = -1;
    }

    // The exit status, or nothing (and the process killed) when it has not ended in time.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // WNOHANG lets the loop keep checking against the deadline instead of blocking.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                // A death by signal is reported shell-style, e.g. SIGKILL (9) gives 137.
                return 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    std::string standardError() {
        std::string text;
        char chunk[4096];
        // Non-blocking mode makes the loop stop when the pipe is empty instead of waiting for a
        // child that is still running; only what is already written is returned.
        fcntl(err_, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(err_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
        return text;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

// A user whose only product is Codex, fed by a rollout file this test writes.
class StatusBarFeeds : public testing::Test {
protected:
    TempDirectory home;

    // `extra` entries override the defaults, which is how a test adds API keys or connection
    // redirects.
    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) {
        std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_CONFIG_HOME", (home / ".config").string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"LC_ALL", "C.UTF-8"},
                                               {"LANGUAGE", "zh_CN"},  // the Chinese texts these tests check
                                               {"TZ", "UTC"}};
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env[name] = value;
        }
        for (auto& [k, v] : extra) env[k] = v;
        return env;
    }

    Subprocess::Result run(std::vector<std::string> arguments, std::map<std::string, std::string> extra = {}) {
        Subprocess::Options options;
        options.arguments = std::move(arguments);
        options.environment = environment(std::move(extra));
        options.timeout = std::chrono::seconds(60);
        return Subprocess::run(TALLYWICK_EXECUTABLE, options);
    }

    // Codex's 5-hour window with this share used, resetting three hours from now.
    void writeRollout(int usedPercent) {
        // 3 × 3600 + 30 puts the reset just over three hours away by the time the program reads
        // it. In the 300-minute window this means two hours have passed.
        auto resetsAt = std::time(nullptr) + 3 * 3600 + 30;
        home.write(".codex/sessions/2026/12/13/rollout-2026-12-13T17-40-00-feed.jsonl",
                   R"({"timestamp":"2026-12-13T17:58:02.123Z","type":"event_msg","payload":{"type":"token_count",)"
                   R"("rate_limits":{"primary":{"used_percent":)" +
                       std::to_string(usedPercent) + R"(,"window_minutes":300,"resets_at":)" +
                       std::to_string(resetsAt) + R"(},"plan_type":"plus"}}})" + "\n");
    }
};

TEST_F(StatusBarFeeds, WaybarClassFollowsTheTightestShareAtEachThreshold) {
    struct Case {
        int used;
        std::string text;
        std::string className;
        int percentage;
    };
    // The cases pin the class boundaries by remaining share: 25 % is still ok, 24 % and 10 % are
    // low, 9 % and 1 % are critical, and 0 % is depleted.
    for (const auto& c : std::vector<Case>{{63, "Codex 37%", "ok", 37},
                                           {75, "Codex 25%", "ok", 25},
                                           {76, "Codex 24%", "low", 24},
                                           {90, "Codex 10%", "low", 10},
                                           {91, "Codex 9%", "critical", 9},
                                           {99, "Codex 1%", "critical", 1},
                                           {100, "Codex 0%", "depleted", 0}}) {
        writeRollout(c.used);
        auto result = run({"waybar", "--once", "--product", "codex"});
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        // `--once` prints exactly one line and then exits.
        ASSERT_EQ(std::count(result.standardOutput.begin(), result.standardOutput.end(), '\n'), 1)
            << result.standardOutput;
        auto line = nlohmann::json::parse(result.standardOutput);
        EXPECT_EQ(line["text"], c.text) << c.used;
        EXPECT_EQ(line["class"], c.className) << c.used;
        EXPECT_EQ(line["percentage"], c.percentage) << c.used;
        // The reset is a clock time, so the tooltip never goes stale between refreshes.
        std::string tooltip = line["tooltip"];
        // `substr(6)` drops "Codex " from the text, e.g. "Codex 37%" gives "37%". The tooltip must
        // start with the 5-hour window's remaining share.
        EXPECT_EQ(tooltip.rfind("Codex：5 小时 剩余 " + c.text.substr(6) + " · ", 0), 0u) << tooltip;
        EXPECT_NE(tooltip.find(" 重置"), std::string::npos) << tooltip;
    }
}

TEST_F(StatusBarFeeds, LineFillsThePlaceholdersOfItsFormat) {
    writeRollout(63);
    auto plain = run({"line", "--product", "codex"});
    ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
    EXPECT_EQ(plain.standardOutput, "Codex 37%\n");

    // `{all}` expands to the whole default text. The unterminated `{x` is not a placeholder and is
    // copied through literally.
    auto formatted =
        run({"line", "--product", "codex", "--format", "{name}|{remaining}|{window}|{reset}|{pace}|{all}|{x"});
    ASSERT_EQ(formatted.exitStatus, 0) << formatted.standardError;
    // Two of the window's five hours are gone and 63 % is used: ahead of pace, and out before the reset.
    auto fields = formatted.standardOutput;
    // Worked through: 63 % used in 2 of 5 hours is 31.5 % per hour, so the remaining 37 % lasts
    // about 1.2 hours. That is well before the reset three hours away.
    auto pace = fields.find("|偏快 · 按当前速度约 ");
    ASSERT_NE(pace, std::string::npos) << fields;
    EXPECT_EQ(fields.substr(0, pace), "Codex|37%|5 小时|3h 后") << fields;
    EXPECT_TRUE(fields.ends_with(" 用完|Codex 37%|{x\n")) << fields;

    // Each of these is a usage error (exit 2) with nothing on standard output: an unknown
    // placeholder, `--interval` given to `line`, and `--json` given to `waybar`.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"line", "--format", "{name} {left}"}, {"line", "--interval", "60"}, {"waybar", "--json"}}) {
        auto wrong = run(arguments);
        EXPECT_EQ(wrong.exitStatus, 2) << arguments[1];
        EXPECT_TRUE(wrong.standardOutput.empty());
    }
    EXPECT_NE(run({"line", "--format", "{name} {left}"}).standardError.find("未知的占位符“{left}”"), std::string::npos);
}

TEST_F(StatusBarFeeds, EveryProductFailingIsAnErrorNotAnExit) {
    // No Codex rollout at all, and Kimi's host refuses connections.
    test::RefusingPort kimi;
    // TALLYWICK_CONNECT_TO sends the program's connections to Kimi's host on port 443 to the local
    // refusing port instead.
    std::map<std::string, std::string> extra{
        {"KIMI_API_KEY", "sk-feed-test"},
        {"TALLYWICK_CONNECT_TO", "api.kimi.com:443:127.0.0.1:" + std::to_string(kimi.port())}};

    // The line still tells the bar; the exit status tells a script that nothing could be read.
    auto waybar = run({"waybar", "--once", "--product", "codex", "--product", "kimi"}, extra);
    // Still a single JSON line with the error class, but exit status 1 because no product could be
    // read.
    ASSERT_EQ(waybar.exitStatus, 1) << waybar.standardError;
    auto line = nlohmann::json::parse(waybar.standardOutput);
    EXPECT_EQ(line["class"], "error");
    EXPECT_EQ(line["text"], "Tallywick 刷新失败");
    EXPECT_EQ(line["percentage"], 0);
    std::string tooltip = line["tooltip"];
    EXPECT_EQ(tooltip.rfind("Codex：刷新失败：", 0), 0u) << tooltip;
    // Each failed product gets its own tooltip line, the second one starting after a newline.
    EXPECT_NE(tooltip.find("\nKimi Token Plan：刷新失败："), std::string::npos) << tooltip;

    auto plain = run({"line", "--product", "codex", "--product", "kimi"}, extra);
    EXPECT_EQ(plain.exitStatus, 1);
    EXPECT_EQ(plain.standardOutput, "Tallywick 刷新失败\n");
}

TEST_F(StatusBarFeeds, WaybarPrintsOnlyChangesAndLeavesQuietlyWhenTheBarGoes) {
    writeRollout(63);
    // A one-second interval keeps the wait for a change short.
    FeedProcess feed({"waybar", "--interval", "1", "--product", "codex"}, environment());
    auto first = feed.nextLine(30s);
    ASSERT_TRUE(first) << feed.standardError();
    EXPECT_EQ(nlohmann::json::parse(*first)["text"], "Codex 37%");

    // Refreshes every second; a line is printed only when it differs from the one before (the
    // tooltip's forecast may move on by a minute while the figures stay).
    std::string previous = *first;
    auto nextChange = [&](std::chrono::milliseconds wait) {
        auto line = feed.nextLine(wait);
        if (line) {
            EXPECT_NE(*line, previous) << "the same line printed twice";
            previous = *line;
        }
        return line;
    };
    while (auto again = nextChange(3500ms)) EXPECT_EQ(nlohmann::json::parse(*again)["text"], "Codex 37%");

    // 80 % used leaves 20 %, which falls in the low band.
    writeRollout(80);
    nlohmann::json changed;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto line = nextChange(15s);
        ASSERT_TRUE(line) << feed.standardError();
        changed = nlohmann::json::parse(*line);
        // Intermediate lines may appear before the new figure shows, so reading continues until it
        // does or the 30-second deadline passes.
        if (changed["text"] == "Codex 20%") break;
    }
    EXPECT_EQ(changed["text"], "Codex 20%");
    EXPECT_EQ(changed["class"], "low");

    // Closing the bar's end must make the program exit with status 0 and write nothing to standard
    // error.
    feed.closeOutput();
    EXPECT_EQ(feed.waitForExit(10s), 0);
    EXPECT_EQ(feed.standardError(), "");
}

}  // namespace
}  // namespace tallywick
