/*
 * Builds shared fixtures for the Antigravity provider tests. makeAntigravityProvider wires a
 * provider to a locator that returns a fixed server handle, a curl transport that accepts
 * self-signed loopback certificates, and a clock pinned to a given instant. drawn and
 * antigravityReport turn snapshots into plain text and raw JSON answers into a decoded report.
 * StandInLanguageServer spawns a helper program under a path that ps shows like the real server's,
 * reads the port it listens on from its stdout, and on stop closes its stdin and waits for it to
 * exit. The remaining helpers make unique markers, filter ps output down to them, and look for
 * lsof.
 */
#include "AntigravityTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "model/AppClock.h"
#include "platform/CurlHttpTransport.h"
#include "platform/Environment.h"
#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "providers/antigravity/AntigravityLanguageServerLocating.h"
#include "providers/antigravity/AntigravityQuotaSummaryResponse.h"
#include "providers/antigravity/AntigravityUserStatusResponse.h"

// The process environment, handed to posix_spawn so the child inherits it.
extern char** environ;

namespace tallywick::test {

namespace {

// A locator that skips any process search and returns the handle it was built with on every call,
// including none.
class FixedLocator final : public AntigravityLanguageServerLocating {
public:
    explicit FixedLocator(std::optional<AntigravityServerHandle> handle) : handle_(std::move(handle)) {}
    std::optional<AntigravityServerHandle> locate() const override { return handle_; }

private:
    std::optional<AntigravityServerHandle> handle_;
};

}  // namespace

// Connect-RPC method paths that tests register on their HTTPS test servers. The client is expected
// to POST to them.
const std::string antigravitySummaryPath = "/exa.language_server_pb.LanguageServerService/RetrieveUserQuotaSummary";
const std::string antigravityStatusPath = "/exa.language_server_pb.LanguageServerService/GetUserStatus";

AntigravityUsageProvider makeAntigravityProvider(std::optional<AntigravityServerHandle> handle, TimePoint now) {
    return AntigravityUsageProvider(ProviderCatalog::product(ProductID::geminiAntigravity),
                                    std::make_shared<FixedLocator>(std::move(handle)),
                                    AntigravityUsageClient(std::make_shared<CurlHttpTransport>(
                                        CurlHttpTransport::Options{.trustSelfSignedLoopback = true}, MapEnvironment())),
                                    std::make_shared<FixedClock>(now));
}

UsageSnapshot drawn(UsageSnapshot snapshot) {
    // Renders each message once in the current language and replaces it with verbatim text, so
    // comparisons no longer depend on which catalog is active.
    auto draw = [](Message& message) { message = Message::verbatim(textOf(message)); };
    draw(snapshot.planName);
    for (auto& window : snapshot.windows) draw(window.title);
    for (auto& note : snapshot.notes) draw(note);
    for (auto& group : snapshot.detailGroups) {
        draw(group.title);
        for (auto& item : group.items) {
            draw(item.title);
            draw(item.value);
        }
    }
    return snapshot;
}

// An answer left as nullopt leaves its field of the report unset, which stands for a call that
// gave nothing.
AntigravityUsageReport antigravityReport(std::optional<std::string> summary, std::optional<std::string> status) {
    AntigravityUsageReport result;
    if (summary) result.quotaSummary = AntigravityQuotaSummaryResponse::decode(*summary);
    if (status) result.userStatus = AntigravityUserStatusResponse::decode(*status);
    return result;
}

StandInLanguageServer::StandInLanguageServer(const std::filesystem::path& answers, std::string csrfToken,
                                             int extensionServerPort)
    : csrfToken_(std::move(csrfToken)) {
    // The path is what ps shows; the file behind it is the stand-in program.
    const auto executable =
        directory_.path() / "Antigravity/resources/app/extensions/antigravity/bin/language_server_linux_x64";
    std::filesystem::create_directories(executable.parent_path());
    std::filesystem::create_symlink(TALLYWICK_ANTIGRAVITY_STAND_IN, executable);
    const CertificateFiles certificate = authority_.makeSelfSignedCertificate({"localhost"}, {"127.0.0.1"});

    std::vector<std::string> arguments{executable.string(),
                                       "--csrf_token",
                                       csrfToken_,
                                       "--extension_server_port",
                                       std::to_string(extensionServerPort),
                                       "--tls_certificate",
                                       certificate.certificate.string(),
                                       "--tls_key",
                                       certificate.privateKey.string(),
                                       "--answers",
                                       answers.string()};
    // argv points into the strings of arguments, so arguments must outlive posix_spawn. The
    // trailing nullptr ends the list as exec requires.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int input[2], output[2];
    // O_CLOEXEC keeps these pipe ends out of other children. dup2 in the spawned child clears the
    // flag on the copies placed at stdin and stdout.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // Nothing else of ours: a socket inherited from this process would count as the child's.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // posix_spawn returns an error number rather than setting errno, so rc is passed to strerror
    // below.
    const int rc = ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // The write end of the child's stdin is kept open for as long as the server should run. stop
    // closes it.
    input_ = input[1];
    if (rc != 0) {
        ::close(output[0]);
        ::close(input_);
        throw std::runtime_error(std::string("cannot start the stand-in: ") + std::strerror(rc));
    }

    // The port line comes once the socket listens; end of file means the child gave up.
    std::string line;
    char c;
    ssize_t count;
    // Reads one byte at a time up to the first newline, retrying reads interrupted by a signal.
    // End of file or any other error ends the loop with whatever was read.
    while ((count = ::read(output[0], &c, 1)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0 && c == '\n') break;
        if (count > 0) line.push_back(c);
    }
    ::close(output[0]);
    try {
        // An empty or non-numeric line throws here, and stop then reaps the child before the
        // constructor fails. stoi also accepts leading digits followed by other text.
        port_ = std::stoi(line);
    } catch (const std::exception&) {
        stop();
        throw std::runtime_error("the stand-in language server did not start");
    }
}

StandInLanguageServer::~StandInLanguageServer() { stop(); }

// Closing stdin first lets the child see end of file. waitpid then blocks until it exits, retrying
// on EINTR. Resetting both members makes a second call, as from the destructor, do nothing.
void StandInLanguageServer::stop() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

std::string uniqueToken() {
    // Three random_device draws written in hex make a marker unlikely to appear in any other
    // process's command line.
    std::random_device device;
    std::ostringstream token;
    token << "tallywick-test-" << std::hex << device() << device() << device();
    return token.str();
}

// Keeps each line containing marker, newline-terminated. If none match, it returns an empty
// string.
std::string linesContaining(const std::string& output, const std::string& marker) {
    std::istringstream lines(output);
    std::string line, kept;
    while (std::getline(lines, line)) {
        if (line.find(marker) != std::string::npos) kept += line + "\n";
    }
    return kept;
}

std::filesystem::path filteredPsScript(const TempDirectory& directory, const std::string& marker) {
    // Wraps the real ps and passes its arguments through, so the code under test sees only lines
    // with the marker. "exit 0" hides grep's status 1 on no match. The marker sits inside single
    // quotes, so it must not contain one, which uniqueToken's output never does.
    auto script = directory.write("ps", "#!/bin/sh\n/bin/ps \"$@\" | grep -F -e '" + marker + "'\nexit 0\n");
    // The script must be executable to stand in for ps. owner_all grants only the owner read,
    // write and execute.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// Looks for an executable lsof at two usual paths, so tests can be skipped where it is missing.
bool lsofInstalled() { return ::access("/usr/sbin/lsof", X_OK) == 0 || ::access("/usr/bin/lsof", X_OK) == 0; }

}  // namespace tallywick::test
