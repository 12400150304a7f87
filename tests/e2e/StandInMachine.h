#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Subprocess.h"
#include "support/HttpsTestServerGroup.h"
#include "support/RefusingPort.h"
#include "support/TempDirectory.h"
#include "support/TestCertificateAuthority.h"

namespace tallywick::test {

// The vendor hosts the program calls, as their stand-ins serve them.
namespace hosts {
inline const std::string anthropic = "api.anthropic.com";
inline const std::string cursorApi = "api2.cursor.sh";
inline const std::string cursorWeb = "cursor.com";
inline const std::string kimi = "api.kimi.com";
inline const std::string zhipu = "open.bigmodel.cn";
inline const std::string zai = "api.z.ai";  // Zhipu's international service, for Z.ai keys
inline const std::string minimax = "api.minimaxi.com";
inline const std::string mimo = "platform.xiaomimimo.com";
inline const std::string chatGPT = "chatgpt.com";  // Codex's live usage for a ChatGPT login
// Kimi Code's international service (api.kimi.ai), for international accounts.
inline const std::string kimiInternational = "api.kimi.ai";
// SuperGrok, asked with the Grok program's login.
inline const std::string grok = "cli-chat-proxy.grok.com";
}  // namespace hosts

// The credentials of the developer the machine belongs to; the stand-ins know exactly these.
namespace credentials {
inline const std::string kimiKey = "sk-kimi-e2e-7f3a";
inline const std::string zhipuKey = "0b7e2e1c9d.e2eZhipuSecret";
inline const std::string minimaxKey = "sk-cp-e2e-minimax-51c0";
inline const std::string mimoServiceToken = "e2eMiMoServiceToken-1a2b3c";
inline const std::string claudeOAuthToken = "sk-ant-oat01-e2eClaudeToken_4d5e-6f";
inline const std::string cursorUserID = "auth0|user_01E2ETESTUSER";
inline const std::string cursorRefreshToken = "e2e-cursor-refresh-token";
// The ChatGPT login in Codex's auth.json (tests/fixtures/e2e/codex/auth-chatgpt.json).
inline const std::string codexAccessToken = "eyJhbGciOiJSUzI1NiJ9.e2eCodexAccessToken.c0dex";
inline const std::string codexAccountID = "e2e0c0de-acc0-4000-8000-000000000001";
// The access token of the Kimi Code program's login (~/.kimi-code/credentials/kimi-code.json),
// which both Kimi services accept beside kimiKey.
inline const std::string kimiLoginAccessToken = "kimi-e2e-login-access-5b1e";
// The login in the Grok program's auth.json: its bearer key and the user it belongs to.
inline const std::string grokKey = "xai-e2e-grok-key-9c1d";
inline const std::string grokUserID = "e2e-grok-user-0001";
// Access tokens (unsigned JSON Web Tokens for cursorUserID): valid until 2100, expired in
// 2020, and the one the refresh endpoint hands out.
std::string cursorAccessToken();
std::string expiredCursorAccessToken();
std::string refreshedCursorAccessToken();
// The Cookie header of Cursor's web host for this account as a stand-in reads it: the user ID,
// "::" and the access token. (The program sends the "|" of the user ID as %7C; cpp-httplib
// decodes percent escapes in header values before a handler sees them.)
std::string cursorSessionCookie(const std::string& accessToken);
}  // namespace credentials

// A file of tests/fixtures/e2e: its path, and its content.
std::filesystem::path e2eFixturePath(const std::string& relativePath);
std::string e2eFixture(const std::string& relativePath);

// Gives this process and everything it starts a process list of its own, so that the
// program's Antigravity locator, which takes the first language server among the user's
// processes, finds this run's stand-in and never one of another test run on the same machine.
// Re-executes the program as the first process of a new PID namespace (unshare, with a user
// namespace when not root) and does not return then; returns at once inside such a namespace,
// and, after a warning on standard error, where namespaces are not available.
void enterPrivateProcessList(int argc, char** argv);

// A developer's machine as the program sees it, with all nine products in use:
// - a home directory (HOME and the XDG directories) holding the Claude Code statusLine
//   snapshot, a Codex rollout under ~/.codex/sessions, Cursor's state database with a
//   logged-in account, and a stand-in `claude` in ~/.local/bin that only notes how it was run;
// - an HTTPS stand-in for every vendor host, reached through TALLYWICK_CONNECT_TO and trusted
//   through TALLYWICK_CA_BUNDLE; each answers with tests/fixtures/e2e, but only to requests
//   that carry the credential the vendor knows (401 otherwise), like the real services;
// - the stand-in Antigravity language server, a child process under the real server's name,
//   found by the program through ps and lsof or /proc;
// - the token-plan keys in the environment.
// Every source starts out working; tests then break one at a time.
class StandInMachine {
public:
    struct Options {
        // How long every stand-in takes to answer a request (the benchmark's slow network).
        std::chrono::milliseconds answerDelay{0};
    };

    StandInMachine();
    explicit StandInMachine(Options options);
    ~StandInMachine();
    StandInMachine(const StandInMachine&) = delete;
    StandInMachine& operator=(const StandInMachine&) = delete;

    // --- The home directory.
    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path configHome() const { return home() / ".config"; }
    std::filesystem::path dataHome() const { return home() / ".local/share"; }
    std::filesystem::path statusLineSnapshot() const;
    std::filesystem::path claudeSettings() const { return home() / ".claude/settings.json"; }
    std::filesystem::path codexSessions() const { return home() / ".codex/sessions"; }
    std::filesystem::path codexRollout() const;
    // Codex's login file; absent unless a test writes it.
    std::filesystem::path codexAuthFile() const { return home() / ".codex/auth.json"; }
    // The Kimi Code program's login file; absent unless a test writes it.
    std::filesystem::path kimiLoginFile() const { return home() / ".kimi-code/credentials/kimi-code.json"; }
    // The Grok program's login file; absent unless a test writes it.
    std::filesystem::path grokAuthFile() const { return home() / ".grok/auth.json"; }
    std::filesystem::path cursorDatabase() const;
    // One line per run of the stand-in `claude`: its arguments.
    std::filesystem::path claudeProbeLog() const { return home() / "claude-probe.log"; }

    // Writes the statusLine snapshot as the bridge script would, modified at 2026-12-13 17:00 UTC.
    void writeStatusLineSnapshot(const std::string& content) const;
    // Replaces the stand-in `claude` with a shell script of this body (after its "#!/bin/sh"
    // line and the line that logs the arguments).
    void installClaude(const std::string& scriptBody) const;
    // Replaces Cursor's state database with one holding these ItemTable rows.
    void writeCursorDatabase(const std::map<std::string, std::optional<std::string>>& items) const;
    // The rows of a logged-in Pro account.
    static std::map<std::string, std::optional<std::string>> loggedInCursorItems();

    // --- The vendors.
    HttpsTestServer& vendor(const std::string& host) const;
    // From now on answers method + path on host with this status and body (after the delay),
    // when the request carries the vendor's credential.
    void respond(const std::string& host, const std::string& method, const std::string& path, int status,
                 std::string body);
    // From now on connections to host are refused (the service is down or unreachable).
    void refuseConnections(const std::string& host);
    // From now on host presents a certificate that no trusted authority issued (an
    // intercepting proxy, say), though it would answer as usual.
    void presentUntrustedCertificate(const std::string& host);
    // From now on host also checks these headers (name → exact value) of every request that
    // respond() answers; a request without one of them gets 400, as a strict service answers.
    void requireHeaders(const std::string& host, std::map<std::string, std::string> headers);

    // --- Antigravity.
    // Replaces the language server's answer to a method (read anew for every request).
    void writeLanguageServerAnswer(const std::string& method, const std::string& content) const;
    void removeLanguageServerAnswer(const std::string& method) const;
    void stopLanguageServer();

    // --- The program.
    // Variables of the program's environment besides the vendor routing; tests may change or
    // remove entries (the token-plan keys, CLAUDE_CODE_OAUTH_TOKEN, CODEX_HOME, ...).
    std::map<std::string, std::string> variables;
    // variables plus TALLYWICK_CONNECT_TO and TALLYWICK_CA_BUNDLE as they stand now.
    std::map<std::string, std::string> programEnvironment() const;
    // Runs the built program with these arguments and programEnvironment().
    Subprocess::Result run(std::vector<std::string> arguments) const;

private:
    struct LanguageServer;
    class DelayedAnswers;

    bool credentialAccepted(const std::string& host, const httplib::Request& request) const;
    // The first header host requires that the request lacks or sends otherwise; empty if none.
    std::string missingHeader(const std::string& host, const httplib::Request& request) const;
    void startLanguageServer();

    Options options_;
    TempDirectory home_;
    TempDirectory work_;  // the language server's files, outside the home
    std::filesystem::path answers_;
    HttpsTestServerGroup vendors_;
    std::map<std::string, HttpsTestServer*> servers_;
    RefusingPort extensionServerPort_;  // the language server's extension host is gone
    TestCertificateAuthority languageServerAuthority_;
    std::vector<std::unique_ptr<RefusingPort>> refusingPorts_;
    std::vector<std::unique_ptr<HttpsTestServer>> impostors_;
    std::unique_ptr<DelayedAnswers> delayedAnswers_;
    mutable std::mutex requiredHeadersMutex_;
    std::map<std::string, std::map<std::string, std::string>> requiredHeaders_;  // by host
    std::unique_ptr<LanguageServer> languageServer_;
};

// The exit status a refresh without --strict ends with, by the `status --json` document it
// printed: 1 when a product failed and none was read (docs/json-output.md), else 0.
int refreshExitStatus(const std::string& statusJson);

}  // namespace tallywick::test
