#pragma once

#include <filesystem>
#include <memory>

#include "model/AppClock.h"
#include "providers/TokenUsageProviding.h"
#include "providers/codex/CodexLiveUsageClient.h"
#include "providers/codex/CodexRateLimitReading.h"

namespace tallywick {

// Codex: the windows of the latest rate-limit record the Codex CLI wrote, as fresh as the
// user's last Codex run. When the rollouts give no usable reading (none recorded, the last
// record is null, or every window in it has reset since) and Codex is logged in with a
// ChatGPT account, the same limits are asked live with that login's tokens.
class CodexUsageProvider final : public TokenUsageProviding {
public:
    struct LiveFallback {
        std::filesystem::path authFile;  // Codex's auth.json, only ever read
        std::shared_ptr<const CodexLiveUsageClient> client;
        std::shared_ptr<const AppClock> clock;
    };

    // Rollouts only.
    CodexUsageProvider(ProductDescriptor product, std::shared_ptr<CodexRateLimitSource> source);
    CodexUsageProvider(ProductDescriptor product, std::shared_ptr<CodexRateLimitSource> source, LiveFallback live);

    const ProductDescriptor& product() const override { return product_; }
    // Errors of the source pass through unchanged, unless the live request replaces them.
    UsageSnapshot fetchUsage() override;

    // The snapshot for a reading; throws ProviderError::parsingFailed when it has no window.
    static UsageSnapshot makeSnapshot(const ProductDescriptor& product, const CodexRateLimitReading& reading);
    // The snapshot for a live answer received at `now`; throws ProviderError::parsingFailed
    // when it has no window.
    static UsageSnapshot makeLiveSnapshot(const ProductDescriptor& product, const CodexLiveUsageResponse& response,
                                          TimePoint now);

private:
    UsageSnapshot fetchLive(const CodexChatGPTTokens& tokens) const;

    ProductDescriptor product_;
    std::shared_ptr<CodexRateLimitSource> source_;
    std::optional<LiveFallback> live_;
};

}  // namespace tallywick
