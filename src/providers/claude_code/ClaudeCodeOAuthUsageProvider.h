#pragma once

#include <memory>

#include "model/AppClock.h"
#include "providers/TokenUsageProviding.h"
#include "providers/claude_code/ClaudeCodeOAuthTokenProviding.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageClient.h"

namespace tallywick {

// The second Claude Code adapter: the plan limits from the vendor's OAuth usage endpoint,
// read with the access token of the user's Claude Code login. Every failure is a
// ProviderError for Claude Code; the token never appears in one.
class ClaudeCodeOAuthUsageProvider final : public TokenUsageProviding {
public:
    ClaudeCodeOAuthUsageProvider(std::shared_ptr<ClaudeCodeOAuthTokenProviding> tokenProvider,
                                 std::shared_ptr<const ClaudeCodeOAuthUsageClient> client,
                                 std::shared_ptr<const AppClock> clock);

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;

    // The snapshot for one answer; throws ProviderError.parsingFailed without any window.
    UsageSnapshot snapshot(const ClaudeCodeOAuthUsageResponse& response, TimePoint now) const;

private:
    ProductDescriptor product_;
    std::shared_ptr<ClaudeCodeOAuthTokenProviding> tokenProvider_;
    std::shared_ptr<const ClaudeCodeOAuthUsageClient> client_;
    std::shared_ptr<const AppClock> clock_;
};

}  // namespace tallywick
