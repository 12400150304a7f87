#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/CredentialStoring.h"
#include "platform/Environment.h"
#include "platform/HttpTransport.h"
#include "providers/TokenUsageProviding.h"
#include "providers/claude_code/ClaudeCodeOAuthTokenWriting.h"

namespace tallywick {

struct ClaudeCodeWiringOptions {
    // The tallywick program the bridge script calls for its summary line; the running
    // program (/proc/self/exe) when empty.
    std::filesystem::path tallywickExecutable;
    // Receives the probe's warning when the login shell cannot be started; dropped when empty.
    std::function<void(const std::string&)> warningSink;
    // False: the CLI probe is never started, whatever its own rules say (`tallywick doctor`).
    bool allowsCLIProbe = true;
};

// The default Claude Code provider: the statusLine bridge (installer, snapshot file, CLI
// probe) as the primary and the OAuth usage endpoint as the fallback, with its token from
// CLAUDE_CODE_OAUTH_TOKEN, the pasted token or Claude Code's own login file. The bridge is
// installed only when Claude Code is on the machine; the probe runs only without any token,
// at most once a day.
ProviderPointer makeDefaultClaudeCodeProvider(std::shared_ptr<const EnvironmentProviding> environment,
                                              std::shared_ptr<CredentialStoring> credentialStore,
                                              std::shared_ptr<HttpTransport> transport,
                                              const ClaudeCodeWiringOptions& options = {});

// The Claude Code authorization requester over the environment and the secret store.
RequesterPointer makeDefaultClaudeCodeAuthorizationRequester(std::shared_ptr<const EnvironmentProviding> environment,
                                                             std::shared_ptr<CredentialStoring> credentialStore);

// What the store uses to save, clear and test the pasted Claude Code token.
std::shared_ptr<ClaudeCodeOAuthTokenWriting> makeDefaultClaudeCodeTokenWriter(
    std::shared_ptr<const EnvironmentProviding> environment, std::shared_ptr<CredentialStoring> credentialStore);

}  // namespace tallywick
