#include "e2e/StandInMachine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "providers/cursor/CursorTestSupport.h"

// posix_spawn below passes this process's own environment to the language server.
extern char** environ;

namespace tallywick::test {

namespace fs = std::filesystem;

namespace {

// 2026-12-13T17:00:00Z: when Claude Code last wrote its statusLine snapshot.
constexpr std::time_t statusLineWrittenAt = 1797181200;
// 2026-12-13T17:58:03Z: the last line of the Codex rollout.
constexpr std::time_t rolloutWrittenAt = 1797184683;

// Method names double as the answer file names, method.json, in the answers directory.
constexpr const char* quotaSummaryMethod = "RetrieveUserQuotaSummary";
constexpr const char* userStatusMethod = "GetUserStatus";

void setModificationTime(const fs::path& path, std::time_t seconds) {
    // Sets both access and modification time to the given second; a failure throws instead of
    // leaving the current time in place.
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot set the modification time of " + path.string());
    }
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The flush is checked so a failed write throws instead of leaving a short file.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string cursorToken(std::int64_t expiresAt, const std::string& sessionID) {
    nlohmann::json payload{{"sub", credentials::cursorUserID},
                           {"iss", "https://authentication.cursor.sh"},
                           {"aud", "https://cursor.com"},
                           {"scope", "openid profile email offline_access"},
                           {"type", "session"},
                           {"sid", sessionID},
                           {"exp", expiresAt}};
    return jwt(payload.dump());
}

}  // namespace

namespace credentials {
std::string cursorAccessToken() { return cursorToken(4102444800, "e2e-current"); }         // 2100-01-01
std::string expiredCursorAccessToken() { return cursorToken(1577836800, "e2e-expired"); }  // 2020-01-01
std::string refreshedCursorAccessToken() { return cursorToken(4102444800, "e2e-refreshed"); }

std::string cursorSessionCookie(const std::string& accessToken) {
    // Cookie value: the user ID, two colons, then the access token.
    return "WorkosCursorSessionToken=" + cursorUserID + "::" + accessToken;
}
}  // namespace credentials

fs::path e2eFixturePath(const std::string& relativePath) {
    return fs::path(TALLYWICK_TEST_FIXTURES) / "e2e" / relativePath;
}

std::string e2eFixture(const std::string& relativePath) { return readFile(e2eFixturePath(relativePath)); }

void enterPrivateProcessList(int argc, char** argv) {
    constexpr const char* marker = "TALLYWICK_TEST_PRIVATE_PROCESS_LIST";
    // The marker is set before anything can fail, so the re-executed binary, which inherits it,
    // returns here at once, and a process that could not move is not tried again.
    if (std::getenv(marker)) return;  // in it already, or it could not be had
    ::setenv(marker, "1", 1);
    auto warn = [](const std::string& why) {
        std::cerr << "warning: " << why
                  << "; running with the machine's process list, where another test run's stand-in language "
                     "server can be found before this run's own\n";
    };

    std::string unshare;
    // The first executable unshare found at either path is used; with none, the tests run in the
    // machine's process list.
    for (const char* candidate : {"/usr/bin/unshare", "/bin/unshare"}) {
        if (::access(candidate, X_OK) == 0) {
            unshare = candidate;
            break;
        }
    }
    if (unshare.empty()) return warn("unshare is not installed");
    std::vector<std::string> arguments;
    // Without root a user namespace is needed; mapping the user to itself keeps the uid that
    // the D-Bus session and the keyring know.
    if (::geteuid() != 0) arguments.push_back("--map-current-user");
    // A new PID namespace with its own /proc means a process scan sees only this run's processes;
    // --kill-child ties the namespace's life to unshare.
    for (const char* option : {"--pid", "--fork", "--mount-proc", "--kill-child"}) arguments.push_back(option);

    // A trial with /bin/true checks that namespaces may be made here before the process replaces
    // itself.
    auto trial = arguments;
    trial.push_back("/bin/true");
    try {
        if (!Subprocess::run(unshare, trial).succeeded()) return warn("unshare cannot make a PID namespace here");
    } catch (const std::exception& error) {
        return warn(std::string("unshare cannot be run: ") + error.what());
    }

    std::error_code ec;
    // The test binary's real path, whatever argv[0] says.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return warn("/proc/self/exe cannot be read");
    arguments.insert(arguments.begin(), unshare);
    arguments.push_back("--");
    arguments.push_back(self.string());
    // The remaining arguments, such as test filters, are passed through unchanged.
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
    std::vector<char*> argumentPointers;
    for (auto& argument : arguments) argumentPointers.push_back(argument.data());
    argumentPointers.push_back(nullptr);
    // Buffered output would be lost when execv replaces the process image.
    std::cout.flush();
    ::execv(unshare.c_str(), argumentPointers.data());
    // Only reached when execv failed; the tests go on in the current process list.
    warn(std::string("unshare could not be executed: ") + std::strerror(errno));
}

// The stand-in language server as a child process, started under the real server's path.
struct StandInMachine::LanguageServer {
    pid_t pid = -1;
    int input = -1;  // our end of its standard input; closing it ends the server
    int port = 0;

    // Closing its standard input first is what ends the server; waiting first would block. waitpid
    // is retried on EINTR so the child is always reaped.
    ~LanguageServer() {
        if (input >= 0) ::close(input);
        if (pid > 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

// Answers that arrive late: each answer file is a named pipe, and a thread hands its content
// to the language server only `delay` after the server opened it to answer a request.
class StandInMachine::DelayedAnswers {
public:
    // One named pipe and one writer thread per method; each fixture is read once here. delay_ and
    // stopping_ are declared before writers_, so both are set before any thread starts using this.
    DelayedAnswers(const fs::path& directory, const std::vector<std::string>& methods, std::chrono::milliseconds delay)
        : delay_(delay) {
        for (const auto& method : methods) {
            const fs::path pipe = directory / (method + ".json");
            if (::mkfifo(pipe.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed for " + pipe.string());
            writers_.emplace_back(
                [this, pipe, content = e2eFixture("antigravity/" + method + ".json")] { serve(pipe, content); });
        }
    }
    ~DelayedAnswers() {
        // serve and pause check stopping_ at least every millisecond, so the joins return
        // promptly.
        stopping_ = true;
        for (auto& writer : writers_) writer.join();
    }

private:
    void pause(std::chrono::milliseconds duration) const {
        const auto until = std::chrono::steady_clock::now() + duration;
        // Sleeps in 1 ms steps so that stopping_ cuts the pause short.
        while (!stopping_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void serve(const fs::path& pipe, const std::string& content) const {
        while (!stopping_) {
            // Opening for writing succeeds once a reader has the pipe open: a request arrived.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                pause(std::chrono::milliseconds(1));
                continue;
            }
            pause(delay_);
            ::fcntl(fd, F_SETFL, 0);
            for (std::size_t written = 0; written < content.size();) {
                const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
                if (count < 0 && errno == EINTR) continue;
                // A write error other than EINTR, or zero bytes, ends this answer.
                if (count <= 0) break;
                written += static_cast<std::size_t>(count);
            }
            ::close(fd);
            // Until that reader has closed its end, opening again would look like the next request.
            while (!stopping_) {
                // Opening succeeds as long as the last reader still holds the pipe; the loop ends
                // once it fails.
                const int probe = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (probe < 0) break;
                ::close(probe);
                pause(std::chrono::milliseconds(1));
            }
        }
    }

    std::chrono::milliseconds delay_;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> writers_;
};

StandInMachine::StandInMachine() : StandInMachine(Options{}) {}

StandInMachine::StandInMachine(Options options) : options_(options) {
    // Every location the program looks at points into the machine, with a fixed locale and time
    // zone and the vendors' keys.
    variables = {{"HOME", home().string()},
                 {"XDG_CONFIG_HOME", configHome().string()},
                 {"XDG_DATA_HOME", dataHome().string()},
                 {"XDG_CACHE_HOME", (home() / ".cache").string()},
                 {"LC_ALL", "C.UTF-8"},
                 {"TZ", "UTC"},
                 {"KIMI_CODING_API_KEY", credentials::kimiKey},
                 {"ZHIPU_API_KEY", credentials::zhipuKey},
                 {"MINIMAX_CN_SUBSCRIPTION_KEY", credentials::minimaxKey},
                 {"MIMO_PLATFORM_SERVICE_TOKEN", credentials::mimoServiceToken}};
    // Passed through only when set in the test's environment; tests may still override them,
    // LANGUAGE included.
    for (const char* name :
         {"PATH", "LANGUAGE", "DBUS_SESSION_BUS_ADDRESS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) variables[name] = value;
    }

    writeStatusLineSnapshot(e2eFixture("claude-code/statusline.json"));
    installClaude("exit 0");
    writeFile(codexRollout(), e2eFixture("codex/rollout.jsonl"));
    setModificationTime(codexRollout(), rolloutWrittenAt);
    writeCursorDatabase(loggedInCursorItems());

    for (const auto& host : {hosts::anthropic, hosts::cursorApi, hosts::cursorWeb, hosts::kimi, hosts::zhipu,
                             hosts::minimax, hosts::mimo, hosts::chatGPT, hosts::zai}) {
        servers_[host] = &vendors_.add({host});
    }
    servers_[hosts::grok] = &vendors_.add({hosts::grok});
    respond(hosts::anthropic, "GET", "/api/oauth/usage", 200, e2eFixture("claude-code/oauth-usage.json"));
    respond(hosts::cursorApi, "POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage", 200,
            e2eFixture("cursor/current-period-usage.json"));
    respond(hosts::cursorApi, "POST", "/aiserver.v1.DashboardService/GetPlanInfo", 200,
            e2eFixture("cursor/plan-info.json"));
    respond(
        hosts::cursorApi, "POST", "/oauth/token", 200,
        nlohmann::json{{"access_token", credentials::refreshedCursorAccessToken()}, {"shouldLogout", false}}.dump());
    respond(hosts::cursorWeb, "GET", "/api/usage-summary", 200, e2eFixture("cursor/usage-summary.json"));
    respond(hosts::cursorWeb, "GET", "/api/usage", 200, e2eFixture("cursor/usage.json"));
    respond(hosts::cursorWeb, "GET", "/api/auth/stripe", 200, e2eFixture("cursor/stripe.json"));
    respond(hosts::kimi, "GET", "/coding/v1/usages", 200, e2eFixture("kimi/usages.json"));
    servers_[hosts::kimiInternational] = &vendors_.add({hosts::kimiInternational});
    respond(hosts::kimiInternational, "GET", "/coding/v1/usages", 200, e2eFixture("kimi/usages.json"));
    respond(hosts::zhipu, "GET", "/api/monitor/usage/quota/limit", 200, e2eFixture("zhipu/quota-limit.json"));
    respond(hosts::zhipu, "GET", "/api/biz/subscription/list", 200, e2eFixture("zhipu/subscription-list.json"));
    respond(hosts::minimax, "GET", "/v1/token_plan/remains", 200, e2eFixture("minimax/remains.json"));
    respond(hosts::mimo, "GET", "/api/v1/tokenPlan/usage", 200, e2eFixture("mimo/usage.json"));
    respond(hosts::chatGPT, "GET", "/backend-api/wham/usage", 200, e2eFixture("codex/wham-usage.json"));

    answers_ = work_.path() / "answers";
    fs::create_directories(answers_);
    // With a delay, the answers are pipes fed late; otherwise plain files the server reads at
    // once.
    if (options_.answerDelay.count() > 0) {
        delayedAnswers_ = std::make_unique<DelayedAnswers>(
            answers_, std::vector<std::string>{quotaSummaryMethod, userStatusMethod}, options_.answerDelay);
    } else {
        for (const char* method : {quotaSummaryMethod, userStatusMethod}) {
            writeLanguageServerAnswer(method, e2eFixture(std::string("antigravity/") + method + ".json"));
        }
    }
    startLanguageServer();
}

StandInMachine::~StandInMachine() {
    // The language server is stopped and reaped before the delayed-answer threads are stopped and
    // joined.
    languageServer_.reset();
    delayedAnswers_.reset();
}

fs::path StandInMachine::statusLineSnapshot() const {
    return dataHome() / "Tallywick/ClaudeCode/latest-statusline.json";
}

fs::path StandInMachine::codexRollout() const {
    return codexSessions() / "2026/12/13/rollout-2026-12-13T17-40-00-0199b1c2-e2e0-7000-8000-000000000001.jsonl";
}

fs::path StandInMachine::cursorDatabase() const { return configHome() / "Cursor/User/globalStorage/state.vscdb"; }

void StandInMachine::writeStatusLineSnapshot(const std::string& content) const {
    writeFile(statusLineSnapshot(), content);
    setModificationTime(statusLineSnapshot(), statusLineWrittenAt);
}

void StandInMachine::installClaude(const std::string& scriptBody) const {
    const fs::path claude = home() / ".local/bin/claude";
    // The script appends its arguments, one line per call, to claude-probe.log in the home, then
    // runs the given body; mode 0750.
    writeFile(claude, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$HOME/claude-probe.log\"\n" + scriptBody + "\n");
    fs::permissions(claude, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

void StandInMachine::writeCursorDatabase(const std::map<std::string, std::optional<std::string>>& items) const {
    std::error_code ec;
    // The old database is removed first, an absent one being no error, so no rows from a previous
    // write remain.
    fs::remove(cursorDatabase(), ec);
    writeStateDatabase(cursorDatabase(), items);
}

std::map<std::string, std::optional<std::string>> StandInMachine::loggedInCursorItems() {
    return {{"cursorAuth/accessToken", credentials::cursorAccessToken()},
            {"cursorAuth/refreshToken", credentials::cursorRefreshToken},
            {"cursorAuth/stripeMembershipType", "pro"},
            {"cursorAuth/stripeSubscriptionStatus", "active"},
            {"cursorAuth/cachedEmail", "dev@example.com"},
            {"workbench.panel.lastNonMaximizedHeight", "300"}};
}

HttpsTestServer& StandInMachine::vendor(const std::string& host) const {
    auto server = servers_.find(host);
    if (server == servers_.end()) throw std::logic_error("no stand-in for " + host);
    return *server->second;
}

bool StandInMachine::credentialAccepted(const std::string& host, const httplib::Request& request) const {
    const auto header = [&](const char* name) { return request.get_header_value(name); };
    const auto oneOf = [](const std::string& value, std::initializer_list<std::string> accepted) {
        for (const auto& candidate : accepted) {
            if (value == candidate) return true;
        }
        return false;
    };
    const std::string current = credentials::cursorAccessToken();
    const std::string refreshed = credentials::refreshedCursorAccessToken();
    if (host == hosts::anthropic) return header("Authorization") == "Bearer " + credentials::claudeOAuthToken;
    // A token refresh is judged by its JSON body, which must ask for a refresh_token grant with
    // the known refresh token.
    if (host == hosts::cursorApi && request.path == "/oauth/token") {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        return body.is_object() && body.value("grant_type", "") == "refresh_token" &&
               body.value("refresh_token", "") == credentials::cursorRefreshToken;
    }
    // Other Cursor requests pass with either the current or the refreshed token, so a run after a
    // refresh still succeeds.
    if (host == hosts::cursorApi) return oneOf(header("Authorization"), {"Bearer " + current, "Bearer " + refreshed});
    if (host == hosts::cursorWeb) {
        return oneOf(header("Cookie"),
                     {credentials::cursorSessionCookie(current), credentials::cursorSessionCookie(refreshed)});
    }
    // Either Kimi service takes the key or the Kimi Code program's login.
    if (host == hosts::kimi || host == hosts::kimiInternational) {
        if (header("Authorization") == "Bearer " + credentials::kimiLoginAccessToken) return true;
    }
    if (host == hosts::kimiInternational) return header("Authorization") == "Bearer " + credentials::kimiKey;
    if (host == hosts::kimi) return header("Authorization") == "Bearer " + credentials::kimiKey;
    // These two hosts take the bare key, with no Bearer prefix.
    if (host == hosts::zhipu || host == hosts::zai) return header("Authorization") == credentials::zhipuKey;
    if (host == hosts::minimax) return header("Authorization") == "Bearer " + credentials::minimaxKey;
    if (host == hosts::mimo)
        return header("Cookie") == "api-platform_serviceToken=\"" + credentials::mimoServiceToken + "\"";
    if (host == hosts::chatGPT) {
        return header("Authorization") == "Bearer " + credentials::codexAccessToken &&
               header("ChatGPT-Account-Id") == credentials::codexAccountID;
    }
    if (host == hosts::grok) {
        return header("Authorization") == "Bearer " + credentials::grokKey &&
               header("x-userid") == credentials::grokUserID;
    }
    // Any other host refuses, and respond answers 401.
    return false;
}

void StandInMachine::respond(const std::string& host, const std::string& method, const std::string& path, int status,
                             std::string body) {
    // Order of checks: the optional delay, credentials (401), required headers (400), and only
    // then the canned status and body. Each handler captures this, reading options_ and the
    // required headers on the server's threads.
    vendor(host).on(
        method, path,
        [this, host, status, body = std::move(body)](const httplib::Request& request, httplib::Response& response) {
            // The delay applies to every answer, refusals included.
            if (options_.answerDelay.count() > 0) std::this_thread::sleep_for(options_.answerDelay);
            if (!credentialAccepted(host, request)) {
                response.status = 401;
                response.set_content(R"({"error":"unauthorized"})", "application/json");
                return;
            }
            if (const std::string missing = missingHeader(host, request); !missing.empty()) {
                response.status = 400;
                response.set_content(nlohmann::json{{"error", "bad or missing header " + missing}}.dump(),
                                     "application/json");
                return;
            }
            response.status = status;
            response.set_content(body, "application/json");
        });
}

void StandInMachine::requireHeaders(const std::string& host, std::map<std::string, std::string> headers) {
    vendor(host);  // a host without a stand-in is a mistake in the test
    std::lock_guard lock(requiredHeadersMutex_);
    requiredHeaders_[host] = std::move(headers);
}

std::string StandInMachine::missingHeader(const std::string& host, const httplib::Request& request) const {
    std::lock_guard lock(requiredHeadersMutex_);
    auto required = requiredHeaders_.find(host);
    if (required == requiredHeaders_.end()) return {};
    for (const auto& [name, value] : required->second) {
        // The first header absent or with another value is named; an empty string means all are
        // present.
        if (!request.has_header(name) || request.get_header_value(name) != value) return name;
    }
    return {};
}

void StandInMachine::refuseConnections(const std::string& host) {
    // Each RefusingPort is kept for the machine's lifetime, so the port stays in place while the
    // host is redirected to it.
    refusingPorts_.push_back(std::make_unique<RefusingPort>());
    vendors_.redirect(host, refusingPorts_.back()->port());
}

void StandInMachine::presentUntrustedCertificate(const std::string& host) {
    // The impostor answers 200 and {} to everything with a self-signed certificate, so the program
    // only gets numbers by accepting a certificate it should not.
    impostors_.push_back(
        std::make_unique<HttpsTestServer>(std::vector<std::string>{host}, HttpsTestServer::Certificate::selfSigned));
    impostors_.back()->setDefaultHandler([](const httplib::Request&, httplib::Response& response) {
        response.status = 200;
        response.set_content("{}", "application/json");
    });
    vendors_.redirect(host, impostors_.back()->port());
}

void StandInMachine::writeLanguageServerAnswer(const std::string& method, const std::string& content) const {
    writeFile(answers_ / (method + ".json"), content);
}

void StandInMachine::removeLanguageServerAnswer(const std::string& method) const {
    fs::remove(answers_ / (method + ".json"));
}

void StandInMachine::startLanguageServer() {
    // The path is what ps shows; the file behind it is the stand-in program.
    const fs::path executable =
        work_.path() / "Antigravity/resources/app/extensions/antigravity/bin/language_server_linux_x64";
    fs::create_directories(executable.parent_path());
    // The server is a symlink at the real server's path, so a process listing shows that path.
    fs::create_symlink(TALLYWICK_ANTIGRAVITY_STAND_IN, executable);
    const CertificateFiles certificate =
        languageServerAuthority_.makeSelfSignedCertificate({"localhost"}, {"127.0.0.1"});

    std::vector<std::string> arguments{executable.string(),
                                       "--csrf_token",
                                       "e2e-csrf-" + std::to_string(::getpid()),
                                       "--extension_server_port",
                                       std::to_string(extensionServerPort_.port()),
                                       "--tls_certificate",
                                       certificate.certificate.string(),
                                       "--tls_key",
                                       certificate.privateKey.string(),
                                       "--answers",
                                       answers_.string(),
                                       "--app_data_dir",
                                       "antigravity"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int input[2], output[2];
    // Both pipes are close-on-exec; the dup2 actions give the child its copies on 0 and 1 without
    // that flag, and standard error is inherited.
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // Nothing else of ours: a socket inherited from this process would count as the server's.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    auto server = std::make_unique<LanguageServer>();
    const int rc = ::posix_spawn(&server->pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    server->input = input[1];
    if (rc != 0) {
        // With no child, the server's destructor only closes the input pipe instead of waiting.
        server->pid = -1;
        ::close(output[0]);
        throw std::runtime_error(std::string("cannot start the stand-in language server: ") + std::strerror(rc));
    }

    // It prints its port once it listens; end of file means it gave up.
    std::string line;
    char c;
    ssize_t count;
    // Reads one byte at a time up to the newline, retrying on EINTR; end of file leaves whatever
    // partial line arrived.
    while ((count = ::read(output[0], &c, 1)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0 && c == '\n') break;
        if (count > 0) line.push_back(c);
    }
    ::close(output[0]);
    try {
        server->port = std::stoi(line);
    } catch (const std::exception&) {
        throw std::runtime_error("the stand-in language server did not start");
    }
    languageServer_ = std::move(server);
}

void StandInMachine::stopLanguageServer() { languageServer_.reset(); }

std::map<std::string, std::string> StandInMachine::programEnvironment() const {
    auto environment = variables;
    for (const auto& [name, value] : vendors_.environmentVariables()) environment[name] = value;
    return environment;
}

Subprocess::Result StandInMachine::run(std::vector<std::string> arguments) const {
    Subprocess::Options options;
    options.arguments = std::move(arguments);
    options.environment = programEnvironment();
    // A guard only: every stand-in answers at once, so a run takes well under a second.
    options.timeout = std::chrono::seconds(90);
    return Subprocess::run(TALLYWICK_EXECUTABLE, options);
}

int refreshExitStatus(const std::string& statusJson) {
    const auto document = nlohmann::json::parse(statusJson, nullptr, false);
    // A document that is not an object or has no products gives 0.
    if (!document.is_object() || !document.contains("products")) return 0;
    bool anyRead = false, anyFailed = false;
    for (const auto& product : document["products"]) {
        const auto state = product.value("state", std::string());
        anyRead = anyRead || state == "ok" || state == "stale";
        // A product that cannot be read here, code unsupported, does not count as failed.
        anyFailed = anyFailed || (state == "error" && product["error"].value("code", std::string()) != "unsupported");
    }
    // 1 only when something failed and nothing was read: states error with code timeout and error
    // with code unsupported give 1; adding one stale product gives 0, and no products at all give
    // 0.
    return anyFailed && !anyRead ? 1 : 0;
}

}  // namespace tallywick::test
