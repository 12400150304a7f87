// `tallywick metrics` on the stand-in machine: the text format as promtool reads it, and a real
// Prometheus scraping `tallywick metrics --listen` and answering a query with the numbers.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "e2e/StandInMachine.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;

const std::vector<std::string> remoteHosts{hosts::anthropic, hosts::cursorApi, hosts::cursorWeb, hosts::kimi,
                                           hosts::zhipu,     hosts::minimax,   hosts::mimo,      hosts::chatGPT};

// Runs the shell's command -v, which exits non-zero when the name is not found; the tests that
// need the tool then skip instead of failing.
bool installed(const std::string& program) {
    return Subprocess::run("/bin/sh", {"-c", "command -v " + program}).succeeded();
}

// A port on 127.0.0.1 that nothing listens on now.
int freePort() {
    // Binding to port 0 lets the kernel pick an unused port, which getsockname then reports; the
    // socket is closed before returning, so the caller binds the number itself afterwards.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // On a failed bind or getsockname the descriptor is closed before throwing, so no socket is
    // left open.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    // sin_port is kept in network byte order, hence ntohs.
    return ntohs(address.sin_port);
}

// A long-running child (the program serving its metrics, Prometheus), its output in a file,
// ended with SIGTERM and never outliving the test program.
class Child {
public:
    // The strings are gathered in argv and envp first and the pointer arrays point into them, so
    // they must stay alive until exec, which they do because the child execs inside this
    // constructor. The given map is the child's whole environment: nothing of the test process's
    // own is passed on.
    Child(const std::string& executable, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& environment, const std::filesystem::path& log) {
        std::vector<std::string> argv{executable};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> envp;
        for (const auto& [k, v] : environment) envp.push_back(k + "=" + v);
        std::vector<char*> argvPointers, envpPointers;
        for (auto& a : argv) argvPointers.push_back(a.data());
        for (auto& e : envp) envpPointers.push_back(e.data());
        argvPointers.push_back(nullptr);
        envpPointers.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // The kernel sends SIGKILL to the child when its parent dies, so a crashed test run
            // leaves no server listening.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Standard output and standard error share one log, truncated for each child, and
            // standard input reads /dev/null; the O_CLOEXEC originals close at exec while their
            // dup2 copies on 0, 1 and 2 stay open.
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
            dup2(null, 0);
            dup2(out, 1);
            dup2(out, 2);
            // execvpe looks up a bare name such as prometheus on the search path; if exec fails
            // the child exits 127, the shell's status for a command that cannot be run.
            execvpe(argvPointers[0], argvPointers.data(), envpPointers.data());
            _exit(127);
        }
    }
    // A child never terminated, for instance when an ASSERT returned early, is killed outright and
    // reaped, so neither a process nor a zombie survives the test.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Sends SIGTERM and waits; the exit status when it exited.
    std::optional<int> terminate() {
        // SIGTERM gives the child the chance to shut down in order; pid_ becomes -1 so the
        // destructor does not signal a pid already reaped.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // An exit status only for a normal exit; a child ended by a signal yields nullopt.
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    // Reads the whole file; a log that was never written gives an empty string, so failure
    // messages still print.
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The text with every plan="…" label value taken out: what is left is the format's own.
std::string withoutPlanNames(const std::string& text) {
    // Matches plan=" followed by any run of backslash pairs or characters other than a quote or
    // backslash, then the closing quote, so an escaped quote does not end the value: plan="a
    // \"b\"" becomes plan="".
    static const std::regex plan(R"re(plan="(\\.|[^"\\])*")re");
    return std::regex_replace(text, plan, "plan=\"\"");
}

std::map<std::string, std::size_t> requestCounts(const StandInMachine& machine) {
    std::map<std::string, std::size_t> counts;
    for (const auto& host : remoteHosts) counts[host] = machine.vendor(host).requestCount();
    return counts;
}

TEST(MetricsEndToEnd, RealReadingsPassPromtoolCarryNoTranslatedTextAndComeFromTheSharedReadings) {
    StandInMachine machine;
    // A Chinese LANGUAGE asks for translated messages; the byte check below proves none reach the
    // metrics text.
    machine.variables["LANGUAGE"] = "zh_CN";
    auto first = machine.run({"metrics"});
    ASSERT_EQ(first.exitStatus, std::optional<int>(0)) << first.standardError;
    const std::string& text = first.standardOutput;
    EXPECT_NE(text.find("tallywick_product_up{product=\"kimi\""), std::string::npos) << text;
    EXPECT_NE(text.find("tallywick_window_remaining_ratio{product=\"kimi\",window=\"kimi:"), std::string::npos) << text;
    // The exposition must end with the OpenMetrics terminator line.
    EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");
    // Plan names come from vendors and may hold any UTF-8, so only they are blanked; every other
    // byte must be ASCII.
    for (unsigned char c : withoutPlanNames(text)) ASSERT_LT(c, 0x80) << text;

    // A second run within the spacing answers from what the first one read.
    const auto before = requestCounts(machine);
    // Confirms the first run did ask kimi, so the equal counts below are not trivially equal.
    EXPECT_GT(machine.vendor(hosts::kimi).requestCount(), 0u);
    auto second = machine.run({"metrics"});
    ASSERT_EQ(second.exitStatus, std::optional<int>(0)) << second.standardError;
    EXPECT_EQ(requestCounts(machine), before);

    // The checks above still count when the promtool part is skipped.
    if (!installed("promtool")) GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    Subprocess::Options options;
    options.arguments = {"check", "metrics"};
    // promtool reads the metrics on standard input; besides succeeding it must print nothing on
    // standard output.
    options.standardInput = text;
    options.timeout = std::chrono::seconds(60);
    auto check = Subprocess::run("promtool", options);
    EXPECT_TRUE(check.succeeded()) << check.standardOutput << check.standardError;
    EXPECT_EQ(check.standardOutput, "");
}

// A plan name as a vendor sent it, quotes and backslashes and all, is escaped in its label.
TEST(MetricsEndToEnd, AVendorsPlanNameIsEscapedInItsLabel) {
    StandInMachine machine;
    std::filesystem::create_directories(machine.codexRollout().parent_path());
    // A Codex rollout and a login file are placed in the machine's home; the login file is then
    // restricted to owner read and write.
    std::ofstream(machine.codexRollout()) << e2eFixture("codex/rollout-exec.jsonl");
    std::ofstream(machine.codexAuthFile()) << e2eFixture("codex/auth-chatgpt.json");
    std::filesystem::permissions(machine.codexAuthFile(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    machine.respond(hosts::chatGPT, "GET", "/backend-api/wham/usage", 200,
                    R"json({"plan_type":"team \"blue\" \\ east","rate_limit":{"allowed":true,"limit_reached":false,
        "primary_window":{"used_percent":25,"limit_window_seconds":18000,"reset_after_seconds":3600,"reset_at":4102444800}},
        "credits":null})json");
    auto result = machine.run({"metrics", "--product", "codex"});
    ASSERT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    EXPECT_NE(result.standardOutput.find(R"(plan="ChatGPT Codex · team \"blue\" \\ east")"), std::string::npos)
        << result.standardOutput;
    if (!installed("promtool")) GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    Subprocess::Options options;
    options.arguments = {"check", "metrics"};
    options.standardInput = result.standardOutput;
    options.timeout = std::chrono::seconds(60);
    auto check = Subprocess::run("promtool", options);
    EXPECT_TRUE(check.succeeded()) << check.standardOutput << check.standardError;
}

// Prometheus's answer to an instant query: the result vector, or nothing while it has none.
std::optional<json> query(httplib::Client& prometheus, const std::string& expression) {
    // Returns nothing for a failed connection, a non-200 answer, an unparsable body, a status
    // other than success or an empty result, so a caller can poll until a scrape has produced a
    // sample.
    auto answer = prometheus.Get("/api/v1/query", httplib::Params{{"query", expression}}, httplib::Headers{});
    if (!answer || answer->status != 200) return std::nullopt;
    // Parsing with exceptions off yields a discarded value instead of throwing on a bad body.
    auto document = json::parse(answer->body, nullptr, false);
    if (document.is_discarded() || document.value("status", "") != "success") return std::nullopt;
    const auto& result = document["data"]["result"];
    if (!result.is_array() || result.empty()) return std::nullopt;
    return result;
}

TEST(MetricsEndToEnd, PrometheusScrapesTheProgramAndAnswersWithItsGauges) {
    if (!installed("prometheus")) GTEST_SKIP() << "prometheus (Debian package prometheus) is not installed";
    StandInMachine machine;
    TempDirectory work;
    const int metricsPort = freePort();
    Child program(TALLYWICK_EXECUTABLE, {"metrics", "--listen", "127.0.0.1:" + std::to_string(metricsPort)},
                  machine.programEnvironment(), work / "tallywick.log");

    // The first scrape reads the vendors; wait for it here, so Prometheus's first one is quick.
    httplib::Client endpoint("127.0.0.1", metricsPort);
    // The first /metrics request reads every vendor before answering, hence the long read timeout.
    endpoint.set_read_timeout(60, 0);
    int warmUp = 0;
    // Sleeps 100 ms only after a failed connection, so 300 attempts give the program about 30
    // seconds to listen; any HTTP answer ends the loop and must be 200.
    for (int attempt = 0; attempt < 300 && warmUp == 0; ++attempt) {
        if (auto answer = endpoint.Get("/metrics"))
            warmUp = answer->status;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(warmUp, 200) << fileText(work / "tallywick.log");

    const int prometheusPort = freePort();
    {
        std::ofstream config(work / "prometheus.yml");
        // A one-second interval and timeout make a sample appear within seconds; the warm-up above
        // keeps the program's answer inside that timeout.
        config << "global:\n"
                  "  scrape_interval: 1s\n"
                  "  scrape_timeout: 1s\n"
                  "scrape_configs:\n"
                  "  - job_name: tallywick\n"
                  "    static_configs:\n"
                  "      - targets: ['127.0.0.1:"
               << metricsPort << "']\n";
    }
    // Prometheus gets only PATH, with /usr/bin:/bin when the test has none, and its storage lives
    // under the work directory, so each run starts with an empty database.
    Child prometheus(
        "prometheus",
        {"--config.file=" + (work / "prometheus.yml").string(), "--storage.tsdb.path=" + (work / "data").string(),
         "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort), "--log.level=warn"},
        {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}}, work / "prometheus.log");

    httplib::Client api("127.0.0.1", prometheusPort);
    api.set_read_timeout(10, 0);
    // Up to about 30 seconds for Prometheus to start and scrape once.
    std::optional<json> up;
    for (int attempt = 0; attempt < 150 && !up; ++attempt) {
        up = query(api, R"(tallywick_product_up{product="kimi"})");
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(up) << "no scrape arrived\n" << fileText(work / "prometheus.log") << fileText(work / "tallywick.log");
    // The job label comes from job_name in the config, proving the sample came from this scrape;
    // an instant query gives each value as [timestamp, string], so the gauge compares as the
    // string "1".
    EXPECT_EQ((*up)[0]["metric"]["job"], "tallywick");
    EXPECT_EQ((*up)[0]["value"][1], "1");

    auto ratio = query(api, R"(tallywick_window_remaining_ratio{product="kimi"})");
    ASSERT_TRUE(ratio);
    const auto& labels = (*ratio)[0]["metric"];
    // rfind with position 0 is a prefix test: the window label must start with kimi:.
    EXPECT_EQ(labels["window"].get<std::string>().rfind("kimi:", 0), 0u) << labels.dump();
    EXPECT_TRUE(labels.contains("kind") && labels.contains("unit")) << labels.dump();
    const double value = std::stod((*ratio)[0]["value"][1].get<std::string>());
    EXPECT_GE(value, 0.0);
    EXPECT_LE(value, 1.0);

    // Prometheus only has to exit normally; the program must exit with status 0 on SIGTERM.
    EXPECT_TRUE(prometheus.terminate().has_value());
    EXPECT_EQ(program.terminate(), std::optional<int>(0)) << fileText(work / "tallywick.log");
}

}  // namespace
}  // namespace tallywick::test
