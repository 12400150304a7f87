#pragma once

#include <memory>

#include "model/AppClock.h"
#include "model/ProviderError.h"
#include "providers/TokenUsageProviding.h"
#include "providers/claude_code/ClaudeCodeOAuthTokenProviding.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageClient.h"

namespace tallywick {

// Claude Code's own login on this machine has expired; Claude Code renews it on its next run.
// Coded authRequired; it reads as its own sentence, as no request was made.
class ClaudeCodeLoginExpiredError : public ProviderError {
public:
    ClaudeCodeLoginExpiredError();
};

// The second Claude Code adapter: the plan limits from the vendor's OAuth usage endpoint,
// read with the access token of the user's Claude Code login. Every failure is a
// ProviderError for Claude Code, except an expired local login (ClaudeCodeLoginExpiredError,
// found without a request), an unusable login file (ClaudeCodeCredentialsFileError) and
// HTTP 429 (ClaudeCodeRateLimitedError); the token never appears in any.
class ClaudeCodeOAuthUsageProvider final : public TokenUsageProviding {
public:
    ClaudeCodeOAuthUsageProvider(std::shared_ptr<ClaudeCodeOAuthTokenProviding> tokenProvider,
                                 std::shared_ptr<const ClaudeCodeOAuthUsageClient> client,
                                 std::shared_ptr<const AppClock> clock);

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;

    // The snapshot for one answer; throws ProviderError.parsingFailed without any window.
    // `credential` (when given) names the plan and the source in the notes.
    UsageSnapshot snapshot(const ClaudeCodeOAuthUsageResponse& response, TimePoint now,
                           const std::optional<ClaudeCodeOAuthCredential>& credential = std::nullopt) const;

private:
    ProductDescriptor product_;
    std::shared_ptr<ClaudeCodeOAuthTokenProviding> tokenProvider_;
    std::shared_ptr<const ClaudeCodeOAuthUsageClient> client_;
    std::shared_ptr<const AppClock> clock_;
};

}  // namespace tallywick
