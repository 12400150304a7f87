/*
 * Tests how ProcessAntigravityLanguageServerLocator turns a process listing into an
 * AntigravityServerHandle. It runs ps for the current user, reads the token and extension-server
 * port from the matching line's flags, and asks lsof, or without it a ListeningPortReading, for
 * that pid's listening TCP ports. CannedCommands and FixedListeningPorts stand in for the command
 * runner and the /proc reader and record what was asked, so tests check both the handle and which
 * commands ran. Further tests run the default runner on a script, parse a /proc tree built on
 * disk, and locate a real StandInLanguageServer through each port source.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <stop_token>

#include "AntigravityTestSupport.h"
#include "platform/Cancellation.h"
#include "providers/antigravity/ProcListeningPortReader.h"
#include "providers/antigravity/ProcessAntigravityLanguageServerLocator.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using Locator = ProcessAntigravityLanguageServerLocator;

const std::filesystem::path fixtures = std::filesystem::path(TALLYWICK_TEST_FIXTURES) / "antigravity";

struct Call {
    std::string executable;
    std::vector<std::string> arguments;
    bool operator==(const Call&) const = default;
};

// Canned output per executable; an executable without an entry cannot be started.
struct CannedCommands {
    std::map<std::string, std::string> outputs;
    // Shared so that the copy captured by the runner lambda records into the same list that ran()
    // and the tests read.
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();

    // Each call is recorded before the lookup, so attempts at executables that cannot start are
    // recorded too.
    Locator::CommandRunner runner() const {
        return [outputs = outputs, calls = calls](const std::string& executable,
                                                  const std::vector<std::string>& arguments) {
            calls->push_back({executable, arguments});
            auto found = outputs.find(executable);
            // Missing executables fail the way a failed start would, which lets the locator fall
            // through to its next location.
            if (found == outputs.end()) throw TallywickError("无法启动程序“" + executable + "”");
            return found->second;
        };
    }
    bool ran(const std::string& executable) const {
        return std::any_of(calls->begin(), calls->end(),
                           [&](const Call& call) { return call.executable == executable; });
    }
};

// Fixed ports for whichever pid is asked about, remembering the question.
class FixedListeningPorts final : public ListeningPortReading {
public:
    explicit FixedListeningPorts(std::vector<int> ports) : ports_(std::move(ports)) {}
    // Returns the same ports for any pid, and records the pid so tests can see whether, and for
    // whom, the reader was consulted.
    std::vector<int> listeningPorts(std::int32_t pid) const override {
        askedFor = pid;
        return ports_;
    }
    // Mutable because listeningPorts is const.
    mutable std::optional<std::int32_t> askedFor;

private:
    std::vector<int> ports_;
};

// One ps line for pid 4242 at a language-server path, with the given flags appended.
std::string serverLine(const std::string& flags) {
    return "  4242 /usr/share/antigravity/resources/app/extensions/antigravity/bin/language_server_linux_x64 " + flags +
           "\n";
}

const std::string lsofWithPorts = test::readFile(fixtures / "lsof-language-server.txt");  // 42100 twice, 42101

struct LocateCase {
    const char* name;
    std::optional<std::string> ps;              // none: no ps can be started
    std::optional<std::string> lsof;            // none: no lsof can be started
    std::optional<std::vector<int>> procPorts;  // none: no /proc reader
    std::optional<AntigravityServerHandle> expected;
    // Whether /usr/sbin/lsof was attempted at all.
    bool lsofRuns;
};

class Locate : public testing::TestWithParam<LocateCase> {};

TEST_P(Locate, CombinesListeningPortsAndTheExtensionPort) {
    const LocateCase& c = GetParam();
    CannedCommands commands;
    if (c.ps) commands.outputs["/usr/bin/ps"] = *c.ps;  // the second ps location
    // Only /usr/sbin/lsof is canned; every other lsof location fails to start.
    if (c.lsof) commands.outputs["/usr/sbin/lsof"] = *c.lsof;
    // A row without procPorts passes no reader, so the locator has no /proc fallback.
    auto procPorts = c.procPorts ? std::make_shared<FixedListeningPorts>(*c.procPorts) : nullptr;
    Locator locator(commands.runner(), AntigravitySystemCommands{}, procPorts);

    EXPECT_EQ(locator.locate(), c.expected);
    EXPECT_EQ(commands.ran("/usr/sbin/lsof"), c.lsofRuns);
    // When lsof cannot start, the reader is asked about the server line's pid.
    if (procPorts && !c.lsof && c.lsofRuns) {
        EXPECT_EQ(procPorts->askedFor, 4242);
    }
    // When lsof answers, even with no ports, the reader is never consulted; for example,
    // NoPortsAtAll keeps its {9} unused and yields no handle.
    if (procPorts && c.lsof) {
        EXPECT_FALSE(procPorts->askedFor);
    }
}

// In the first row lsof lists 42100 twice and 42101: duplicates are dropped in first-seen order,
// the extension port is appended, and the reader's 9 is ignored. The reader row dedupes 42102 the
// same way. A port of 70000 and lsof's port 0 are both dropped, which leaves no ports and so no
// handle. Without a token, with an empty list, or with no ps, lsof never runs.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Locate,
    testing::Values(
        LocateCase{"ListeningPortsThenExtensionPort", serverLine("--csrf_token tok --extension_server_port 38117"),
                   lsofWithPorts, std::vector<int>{9}, AntigravityServerHandle{"tok", {42100, 42101, 38117}}, true},
        LocateCase{"ExtensionPortAlreadyListedStaysInItsPlace",
                   serverLine("--csrf_token tok --extension_server_port 42100"), lsofWithPorts, std::nullopt,
                   AntigravityServerHandle{"tok", {42100, 42101}}, true},
        LocateCase{"NonNumericExtensionPortWithListeningPorts",
                   serverLine("--csrf_token tok --extension_server_port auto"), lsofWithPorts, std::nullopt,
                   AntigravityServerHandle{"tok", {42100, 42101}}, true},
        LocateCase{"WithoutLsofTheProcReaderAnswers", serverLine("--csrf_token tok --extension_server_port 38117"),
                   std::nullopt, std::vector<int>{42102, 42102, 42103},
                   AntigravityServerHandle{"tok", {42102, 42103, 38117}}, true},
        LocateCase{"WithoutLsofOrReaderOnlyTheExtensionPort",
                   serverLine("--csrf_token tok --extension_server_port 38117"), std::nullopt, std::nullopt,
                   AntigravityServerHandle{"tok", {38117}}, true},
        LocateCase{"NoPortsAtAll", serverLine("--csrf_token tok"), "", std::vector<int>{9}, std::nullopt, true},
        LocateCase{"PortsOutsideTheTcpRangeAreDropped", serverLine("--csrf_token tok --extension_server_port 70000"),
                   "x 4242 u 3u IPv4 1 0t0 TCP *:0 (LISTEN)\n", std::nullopt, std::nullopt, true},
        LocateCase{"NoTokenMeansNoHandle", serverLine("--extension_server_port 38117"), lsofWithPorts, std::nullopt,
                   std::nullopt, false},
        LocateCase{"EmptyProcessList", "", lsofWithPorts, std::nullopt, std::nullopt, false},
        LocateCase{"NoPsCanBeStarted", std::nullopt, lsofWithPorts, std::nullopt, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With real default commands, ps is asked for this effective user's pid and command columns. lsof
// is tried first at /usr/sbin, which fails here, and then at /usr/bin, both for pid 4242 only.
TEST(ProcessAntigravityLanguageServerLocator, AsksForThisUsersProcessesAndThatPidsListeningSockets) {
    CannedCommands commands;
    commands.outputs["/bin/ps"] = serverLine("--csrf_token tok");
    commands.outputs["/usr/bin/lsof"] = lsofWithPorts;
    Locator locator(commands.runner());

    EXPECT_EQ(locator.locate(), (AntigravityServerHandle{"tok", {42100, 42101}}));
    const std::vector<Call> expected{
        {"/bin/ps", {"-u", std::to_string(::geteuid()), "-o", "pid=,command="}},
        {"/usr/sbin/lsof", {"-nP", "-iTCP", "-sTCP:LISTEN", "-a", "-p", "4242"}},
        {"/usr/bin/lsof", {"-nP", "-iTCP", "-sTCP:LISTEN", "-a", "-p", "4242"}},
    };
    EXPECT_EQ(*commands.calls, expected);
}

TEST(ProcessAntigravityLanguageServerLocator, CancellationIsNotAbsorbed) {
    // A runner that throws CancelledError must see it propagate from locate() rather than be
    // treated as a failed start.
    Locator locator([](const std::string&, const std::vector<std::string>&) -> std::string { throw CancelledError(); });
    EXPECT_THROW(locator.locate(), CancelledError);
}

TEST(ProcessAntigravityLanguageServerLocator, DefaultRunnerRunsWithoutShellAndReplacesInvalidUtf8) {
    test::TempDirectory directory;
    // The script prints an invalid byte, a complete multi-byte sequence, a truncated one and its
    // first argument, writes to stderr, and exits with status 3.
    const auto script = directory.write(
        "print", "#!/bin/sh\nprintf 'ok \\377 \\344\\270\\255 %s \\344\\270\\n' \"$1\"\necho noise >&2\nexit 3\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    // The argument arrives literally, with no shell expansion or word splitting. Both the invalid
    // byte and the truncated sequence become U+FFFD, stderr is dropped, and the nonzero exit still
    // returns the output.
    EXPECT_EQ(Locator::defaultRunner(script.string(), {"$(echo injected); a b"}),
              "ok \uFFFD 中 $(echo injected); a b \uFFFD\n");
    // A path that cannot be started throws TallywickError.
    EXPECT_THROW(Locator::defaultRunner((directory / "missing").string(), {}), TallywickError);
}

// --- the /proc reader over a tree of our own -----------------------------------------------

TEST(ProcListeningPortReader, MatchesSocketInodesInDescriptorOrder) {
    test::TempDirectory proc;
    proc.write("net/tcp", test::readFile(fixtures / "proc-net-tcp.txt"));
    proc.write("net/tcp6", test::readFile(fixtures / "proc-net-tcp6.txt"));
    const auto fd = proc / "4242/fd";
    std::filesystem::create_directories(fd);
    std::filesystem::create_symlink("/dev/null", fd / "0");
    std::filesystem::create_symlink("socket:[1003]", fd / "10");  // IPv6, listening on 42102
    std::filesystem::create_symlink("socket:[1002]", fd / "7");   // listening on 42101
    std::filesystem::create_symlink("socket:[1001]", fd / "3");   // listening on 42100
    std::filesystem::create_symlink("socket:[1004]", fd / "12");  // an established connection
    std::filesystem::create_symlink("pipe:[1001]", fd / "15");
    // A socket link outside the fd directory must be ignored.
    std::filesystem::create_symlink("socket:[2001]", proc / "4242/not-a-descriptor");

    ProcListeningPortReader reader(proc.path());
    // Ports come in descriptor order (3, 7, 10), not by inode or table order, and the established
    // socket, the pipe and /dev/null are skipped.
    EXPECT_EQ(reader.listeningPorts(4242), (std::vector<int>{42100, 42101, 42102}));
    EXPECT_TRUE(reader.listeningPorts(4243).empty());
    // An unknown pid, and pid 0, give no ports rather than an error.
    EXPECT_TRUE(reader.listeningPorts(0).empty());

    std::filesystem::remove(proc / "net/tcp6");
    // Once tcp6 is gone its IPv6 port disappears, so each call reads the tables afresh.
    EXPECT_EQ(reader.listeningPorts(4242), (std::vector<int>{42100, 42101}));
}

// --- a real stand-in language server ---------------------------------------------------------

enum class PortSource { lsof, proc };

class LocatesStandIn : public testing::TestWithParam<PortSource> {};

TEST_P(LocatesStandIn, FindsTheChildsTokenAndItsOwnPortFirst) {
    // The lsof case needs lsof at a default location; the /proc case runs regardless.
    if (GetParam() == PortSource::lsof && !test::lsofInstalled()) GTEST_SKIP() << "lsof is not installed";
    test::RefusingPort extensionPort;
    test::StandInLanguageServer server(fixtures / "answers", test::uniqueToken(), extensionPort.port());

    // The real ps, with other test runs' stand-ins filtered out.
    auto runner = [marker = server.csrfToken()](const std::string& executable,
                                                const std::vector<std::string>& arguments) {
        std::string output = Locator::defaultRunner(executable, arguments);
        // Only ps output is filtered to this run's token; lsof output passes through unchanged.
        return executable.ends_with("/ps") ? test::linesContaining(output, marker) : output;
    };
    // Each source alone: lsof without a fallback, /proc without lsof.
    AntigravitySystemCommands commands;
    std::shared_ptr<ProcListeningPortReader> proc;
    if (GetParam() == PortSource::proc) {
        // An empty lsof list means no lsof is tried, so only the /proc reader supplies ports.
        commands.lsof = {};
        proc = std::make_shared<ProcListeningPortReader>("/proc");
    }
    Locator locator(runner, commands, proc);

    // The child's own listening port comes first, followed by the extension port from its command
    // line.
    EXPECT_EQ(locator.locate(), (AntigravityServerHandle{server.csrfToken(), {server.port(), extensionPort.port()}}));
}

INSTANTIATE_TEST_SUITE_P(PortSources, LocatesStandIn, testing::Values(PortSource::lsof, PortSource::proc),
                         [](const auto& info) { return info.param == PortSource::lsof ? "Lsof" : "Proc"; });

}  // namespace
}  // namespace tallywick
