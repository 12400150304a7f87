#pragma once

#include <vector>

#include "model/Time.h"
#include "platform/CredentialStoring.h"
#include "providers/TokenUsageProviding.h"
#include "providers/claude_code/ClaudeCodeOAuthTokenWriting.h"
#include "providers/claude_code/ClaudeCodeWiring.h"

namespace tallywick {

// The live provider of each product, in the order the store runs them, and the
// authorization requesters.
class DefaultProviderFactory {
public:
    // `now` is accepted for symmetry with the fixture factory and not used.
    static std::vector<ProviderPointer> makeProviders(TimePoint now, const ClaudeCodeWiringOptions& claudeCode = {});
    static std::vector<RequesterPointer> makeAuthorizationRequesters();
    // What the store saves and clears the pasted Claude Code token with.
    static std::shared_ptr<ClaudeCodeOAuthTokenWriting> makeClaudeCodeTokenWriter();
    // The application's secret store: the keyring, or the credentials file where none answers.
    static std::shared_ptr<CredentialStoring> makeCredentialStore();
};

}  // namespace tallywick
