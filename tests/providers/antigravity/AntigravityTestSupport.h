#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "model/Time.h"
#include "providers/antigravity/AntigravityServerHandle.h"
#include "providers/antigravity/AntigravityUsageProvider.h"
#include "providers/antigravity/AntigravityUsageReport.h"

#include "support/RefusingPort.h"
#include "support/TempDirectory.h"
#include "support/TestCertificateAuthority.h"

namespace tallywick::test {

// The stand-in language server (tests/fixtures/antigravity/language_server_stand_in.cpp) as a
// real child process, started under an Antigravity language-server path with a CSRF token and
// an extension-server port on its command line. It owns its listening socket, so ps, lsof and
// /proc see the port as the child's. Answers come from a directory of <Method>.json files.
// Destroying the object closes the child's standard input, which ends it, and reaps it.
class StandInLanguageServer {
public:
    StandInLanguageServer(const std::filesystem::path& answers, std::string csrfToken, int extensionServerPort);
    ~StandInLanguageServer();
    StandInLanguageServer(const StandInLanguageServer&) = delete;
    StandInLanguageServer& operator=(const StandInLanguageServer&) = delete;

    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    const std::string& csrfToken() const { return csrfToken_; }

private:
    void stop();

    TempDirectory directory_;
    TestCertificateAuthority authority_;
    std::string csrfToken_;
    pid_t pid_ = -1;
    int input_ = -1;  // our end of the child's standard input
    int port_ = 0;
};

// The paths of the two methods the provider asks.
extern const std::string antigravitySummaryPath;
extern const std::string antigravityStatusPath;

// The provider over a locator that finds `handle` (nothing when empty), a transport that trusts
// the test servers' loopback certificates, and a clock fixed at `now`.
AntigravityUsageProvider makeAntigravityProvider(std::optional<AntigravityServerHandle> handle, TimePoint now);

// The snapshot as a user reads it: every text drawn in the language and format context in use
// and kept as drawn, so that a snapshot compares with one written in plain texts.
UsageSnapshot drawn(UsageSnapshot snapshot);

// A report made of the two answers, each decoded when given.
AntigravityUsageReport antigravityReport(std::optional<std::string> summary, std::optional<std::string> status);

// A token no other test run shares, so a run finds its own stand-in among all processes.
std::string uniqueToken();

// `output` without the lines that do not contain `marker`.
std::string linesContaining(const std::string& output, const std::string& marker);

// An executable shell script in `directory` that runs /bin/ps with its arguments and keeps only
// the lines containing `marker`: the process list as this test run's stand-ins see it.
std::filesystem::path filteredPsScript(const TempDirectory& directory, const std::string& marker);

// Whether lsof is at one of its default locations on this machine.
bool lsofInstalled();

}  // namespace tallywick::test
