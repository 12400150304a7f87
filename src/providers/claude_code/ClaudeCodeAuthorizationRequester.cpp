/*
 * Confirms that a Claude Code OAuth token can be loaded, throwing authenticationRequired for the
 * configured product when none is.
 */
#include "providers/claude_code/ClaudeCodeAuthorizationRequester.h"

#include "model/ProviderError.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

ClaudeCodeAuthorizationRequester::ClaudeCodeAuthorizationRequester(
    ProductDescriptor product, std::shared_ptr<ClaudeCodeOAuthTokenProviding> tokenProvider)
    : product_(std::move(product)), tokenProvider_(std::move(tokenProvider)) {}

void ClaudeCodeAuthorizationRequester::requestAuthorizationInfo() {
    auto token = tokenProvider_->loadOAuthToken();
    // A token of only whitespace counts as missing; errors from loadOAuthToken propagate
    // unchanged.
    if (!token || trimmedCredential(*token).empty()) throw ProviderError::authenticationRequired(product_.id);
}

}  // namespace tallywick
