// `tallywick metrics` through the program: the text format as promtool reads it, the textfile
// for node_exporter, and the HTTP endpoint for Prometheus.
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/Subprocess.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;

// `command -v` in the shell succeeds only when promtool can be found on PATH, so the promtool
// checks below run only where it is installed.
bool promtoolInstalled() { return Subprocess::run("/bin/sh", {"-c", "command -v promtool"}).succeeded(); }

// promtool's verdict on a metrics text: empty when it has nothing to say.
std::string promtoolComplaints(const std::string& text) {
    // The text goes to `promtool check metrics` on standard input. A zero exit with empty standard
    // output counts as no complaint. Anything else is returned prefixed, so an EXPECT_EQ against
    // "" prints promtool's own words on failure.
    Subprocess::Options options;
    options.arguments = {"check", "metrics"};
    options.standardInput = text;
    options.timeout = std::chrono::seconds(60);
    auto result = Subprocess::run("promtool", options);
    if (result.succeeded() && result.standardOutput.empty()) return "";
    return "promtool: " + result.standardOutput + result.standardError;
}

// A port on 127.0.0.1 that nothing listens on now.
int freePort() {
    // Binding to port 0 (the zero-initialised `sin_port`) lets the kernel pick an unused loopback
    // port, and getsockname reads back which one. The socket is closed before returning, so the
    // port is free for the server to bind.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Each test gets its own temporary home, so nothing the program reads or writes touches the real
// user's files.
class MetricsCommand : public ::testing::Test {
protected:
    TempDirectory home;

    // The HOME and XDG directories all point inside the temporary home. LC_ALL fixes the character
    // set while LANGUAGE alone picks the translation, and TZ=UTC keeps times independent of the
    // machine.
    std::map<std::string, std::string> environment(const std::string& language) const {
        std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_CONFIG_HOME", (home / ".config").string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"XDG_STATE_HOME", (home / ".local/state").string()},
                                               {"XDG_CACHE_HOME", (home / ".cache").string()},
                                               {"LC_ALL", "C.UTF-8"},
                                               {"LANGUAGE", language},
                                               {"TZ", "UTC"}};
        // Only these variables pass through from the test's own environment: the session bus, PATH
        // for finding tools, and sanitizer settings so sanitizer builds keep them in the child.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env[name] = value;
        }
        return env;
    }

    // Chinese is the default language, so a test must ask for "en" when it matches English
    // messages.
    Subprocess::Result run(const std::vector<std::string>& arguments, const std::string& language = "zh_CN") const {
        Subprocess::Options options;
        options.arguments = arguments;
        options.environment = environment(language);
        options.timeout = std::chrono::seconds(90);
        return Subprocess::run(TALLYWICK_EXECUTABLE, options);
    }
};

// Both languages must give the same untranslated exposition, since Prometheus series must not
// change with the user's locale.
TEST_F(MetricsCommand, DemoReadingsAreValidOpenMetricsWithoutTranslatedTextInBothLanguages) {
    for (const std::string language : {"zh_CN", "en"}) {
        SCOPED_TRACE(language);
        auto result = run({"metrics", "--demo"}, language);
        ASSERT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
        const std::string& text = result.standardOutput;
        // Guarantees the six-character `substr` below is in range.
        ASSERT_GE(text.size(), 6u);
        // OpenMetrics text must end with the `# EOF` line.
        EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");
        for (const char* family : {"tallywick_window_remaining_ratio", "tallywick_window_used",
                                   "tallywick_window_limit", "tallywick_window_reset_seconds", "tallywick_product_up",
                                   "tallywick_product_stale", "tallywick_reading_age_seconds"}) {
            // Every family needs both its HELP line and a TYPE line declaring it a gauge.
            EXPECT_NE(text.find(std::string("# HELP ") + family + " "), std::string::npos) << family;
            EXPECT_NE(text.find(std::string("# TYPE ") + family + " gauge\n"), std::string::npos) << family;
        }
        // The demo's plans are the catalogue's own names: in their English form in any language.
        for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
        // Pins the label order product, window, kind, unit, plan; the plan's value is left open.
        EXPECT_NE(text.find("tallywick_window_remaining_ratio{product=\"codex\",window=\"codex:rolling5Hours\","
                            "kind=\"rolling5Hours\",unit=\"messages\",plan="),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("tallywick_product_up{product=\"cursor\",plan=\"Pro\"} 1\n"), std::string::npos) << text;
        // The promtool check runs in each language when available. Otherwise the loop still checks
        // everything else before the skip below marks the test.
        if (promtoolInstalled()) EXPECT_EQ(promtoolComplaints(text), "");
    }
    if (!promtoolInstalled()) GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
}

// `--product` restricts output to the named products: grok's series appear and codex's do not.
TEST_F(MetricsCommand, OnlyTheNamedProducts) {
    auto result = run({"metrics", "--demo", "--product", "grok"});
    ASSERT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    EXPECT_NE(result.standardOutput.find("product=\"grok\""), std::string::npos);
    EXPECT_EQ(result.standardOutput.find("product=\"codex\""), std::string::npos);
}

// A file already at the target path must be overwritten completely, not appended to.
TEST_F(MetricsCommand, TextfileIsReplacedWholeAndReadableByTheCollector) {
    TempDirectory collector;
    const fs::path prom = collector.path() / "tallywick.prom";
    {
        std::ofstream old(prom);
        old << "old content\n";
    }
    auto result = run({"metrics", "--demo", "--textfile", collector.path().string()});
    ASSERT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    // In textfile mode the metrics go only to the file; standard output stays empty.
    EXPECT_EQ(result.standardOutput, "");
    std::ifstream in(prom);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (promtoolInstalled()) EXPECT_EQ(promtoolComplaints(text), "");
    EXPECT_EQ(text.find("old content"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 6), "# EOF\n");
    // Mode 0644 (rw-r--r--) lets a collector running as another user read the file.
    EXPECT_EQ(fs::status(prom).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // Nothing but the file is left behind.
    std::vector<std::string> names;
    // Directory order is unspecified, but with a single expected entry the comparison does not
    // depend on it.
    for (const auto& entry : fs::directory_iterator(collector.path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"tallywick.prom"});
}

// Covers both a regular file and a path that does not exist; "en" makes the English message
// matchable.
TEST_F(MetricsCommand, TextfileRefusesWhatIsNotADirectory) {
    TempDirectory scratch;
    const fs::path file = scratch.path() / "a-file";
    std::ofstream(file) << "x";
    for (const fs::path& target : {file, scratch.path() / "missing"}) {
        SCOPED_TRACE(target.string());
        auto result = run({"metrics", "--demo", "--textfile", target.string()}, "en");
        // Exit status 1, not the usage status 2, since the arguments themselves parse.
        EXPECT_EQ(result.exitStatus, std::optional<int>(1));
        EXPECT_NE(result.standardError.find(target.string() + " is not a directory"), std::string::npos)
            << result.standardError;
    }
    // The program must not create the missing directory.
    EXPECT_FALSE(fs::exists(scratch.path() / "missing"));
    // The regular file keeps its single byte "x", so it was not written to.
    EXPECT_EQ(fs::file_size(file), 1u);
}

// Each of these must be rejected as a usage error (exit 2): no port at all, port 0, port above
// 65535, an empty port, an unclosed IPv6 bracket, and trailing characters after the port.
TEST_F(MetricsCommand, ListenAddressesThatAreNotOneAreUsageErrors) {
    for (const std::string address :
         {"nonsense", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:", "[::1:9877", "127.0.0.1:9877x"}) {
        SCOPED_TRACE(address);
        auto result = run({"metrics", "--demo", "--listen", address});
        EXPECT_EQ(result.exitStatus, std::optional<int>(2)) << result.standardError;
    }
    // Serving and writing a textfile at once is also a usage error.
    auto both = run({"metrics", "--demo", "--listen", "9877", "--textfile", home.path().string()});
    EXPECT_EQ(both.exitStatus, std::optional<int>(2));
}

// The program serving its metrics, stopped with SIGTERM at the end.
class Server {
public:
    // The `char*` vectors point into `argv` and `envp`, which live in this frame until the child
    // calls execve. The program path is used as given, with no PATH search.
    Server(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment) {
        std::vector<std::string> argv{TALLYWICK_EXECUTABLE};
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
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test program that dies
            execve(argvPointers[0], argvPointers.data(), envpPointers.data());
            // Reached only when execve fails. `_exit` leaves without running the test program's
            // exit handlers in the child.
            _exit(127);
        }
    }
    // Covers tests that return early on a failed ASSERT before calling terminate.
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Sends SIGTERM and waits for the exit status.
    std::optional<int> terminate() {
        // A server that did not exit normally (for example, killed by a signal) yields nullopt
        // rather than a status.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Clearing the pid keeps the destructor from signalling a process that has already been
        // reaped.
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

// Asks until the server answers (it needs a moment to start), for at most about 30 seconds.
httplib::Result getWhenUp(httplib::Client& client, const std::string& path, const httplib::Headers& headers = {}) {
    // A refused connection gives a falsy result until the server listens. 300 attempts spaced 100
    // ms apart give the roughly 30 seconds, and the last result is returned even if it failed.
    for (int attempt = 0;; ++attempt) {
        auto result = client.Get(path, headers);
        if (result || attempt == 300) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TEST_F(MetricsCommand, ServesOnlyGetMetricsOnLoopbackAndStopsOnSigterm) {
    std::signal(SIGPIPE, SIG_IGN);  // a refused upload ends in a closed connection
    const int port = freePort();
    // A port alone means the loopback address.
    Server server({"metrics", "--demo", "--listen", std::to_string(port)}, environment("zh_CN"));
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);

    // An OpenMetrics Accept header must get the OpenMetrics content type and its `# EOF`
    // terminator.
    auto scrape = getWhenUp(client, "/metrics", {{"Accept", "application/openmetrics-text;version=1.0.0"}});
    ASSERT_TRUE(scrape) << "the server did not answer";
    EXPECT_EQ(scrape->status, 200);
    EXPECT_EQ(scrape->get_header_value("Content-Type"), "application/openmetrics-text; version=1.0.0; charset=utf-8");
    EXPECT_NE(scrape->body.find("tallywick_product_up{product=\"codex\""), std::string::npos);
    EXPECT_EQ(scrape->body.substr(scrape->body.size() - 6), "# EOF\n");

    // The server is already up, so a plain Get suffices. `text/plain` selects the classic 0.0.4
    // exposition format.
    auto classic = client.Get("/metrics", {{"Accept", "text/plain"}});
    ASSERT_TRUE(classic);
    EXPECT_EQ(classic->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");

    struct Case {
        std::string method, path;
        int status;
    };
    // Only the exact path /metrics exists, so other paths give 404 whatever the method. Other
    // methods on /metrics give 405. `POST /other` shows the path is judged before the method, and
    // `/../metrics` is not normalised to /metrics.
    for (const auto& c : std::vector<Case>{{"GET", "/", 404},
                                           {"GET", "/metrics/extra", 404},
                                           {"GET", "/../metrics", 404},
                                           {"POST", "/metrics", 405},
                                           {"PUT", "/metrics", 405},
                                           {"DELETE", "/metrics", 405},
                                           {"POST", "/other", 404}}) {
        SCOPED_TRACE(c.method + " " + c.path);
        httplib::Request request;
        request.method = c.method;
        request.path = c.path;
        auto answer = client.send(request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
    }
    // A body far beyond a scrape's is refused before it is read (the answer may come while
    // the client is still sending).
    httplib::Client uploader("127.0.0.1", port);
    uploader.set_write_timeout(10, 0);
    uploader.set_read_timeout(10, 0);
    // 1 << 20 is a 1 MiB body. If the server closes the connection mid-send, `large` is falsy and
    // no status is checked.
    auto large = uploader.Post("/metrics", std::string(1 << 20, 'x'), "text/plain");
    if (large) EXPECT_TRUE(large->status == 405 || large->status == 413) << large->status;

    // SIGTERM must end the server with exit status 0.
    EXPECT_EQ(server.terminate(), std::optional<int>(0));
}

TEST(MetricsAlertRules, TheSampleRulesLoadInPrometheus) {
    if (!promtoolInstalled()) GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    // The rules file is looked up two directory levels above the test fixtures directory.
    const fs::path rules = fs::path(TALLYWICK_TEST_FIXTURES).parent_path().parent_path() / "docs/tallywick-alerts.yml";
    Subprocess::Options options;
    options.arguments = {"check", "rules", rules.string()};
    options.timeout = std::chrono::seconds(60);
    auto result = Subprocess::run("promtool", options);
    EXPECT_TRUE(result.succeeded()) << result.standardOutput << result.standardError;
}

}  // namespace
}  // namespace tallywick
