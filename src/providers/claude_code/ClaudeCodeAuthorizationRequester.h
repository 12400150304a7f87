#pragma once

#include <memory>

#include "providers/TokenUsageProviding.h"
#include "providers/claude_code/ClaudeCodeOAuthTokenProviding.h"

namespace tallywick {

// Checks that a Claude Code OAuth token is configured (environment or pasted).
class ClaudeCodeAuthorizationRequester final : public ProviderAuthorizationRequesting {
public:
    ClaudeCodeAuthorizationRequester(ProductDescriptor product,
                                     std::shared_ptr<ClaudeCodeOAuthTokenProviding> tokenProvider);

    const ProductDescriptor& product() const override { return product_; }
    // The token provider's failure unchanged; no token: ProviderError.authenticationRequired.
    void requestAuthorizationInfo() override;

private:
    ProductDescriptor product_;
    std::shared_ptr<ClaudeCodeOAuthTokenProviding> tokenProvider_;
};

}  // namespace tallywick
