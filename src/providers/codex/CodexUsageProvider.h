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
// record is null or says nothing, or every window in it has reset since) and Codex is logged in
// with a ChatGPT account, the same limits are asked live with that login's tokens. A live answer
// without any window never replaces a rollout reading that has windows.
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

    // The snapshot for a reading: the plan's windows (its two windows and the user's spend
    // limit), then other buckets'. Throws ProviderError::parsingFailed when it has no window (and
    // no spend limit stopping the user), naming the member that could not be read if one was.
    static UsageSnapshot makeSnapshot(const ProductDescriptor& product, const CodexRateLimitReading& reading);
    // The snapshot for a live answer received at `now`: the plan's windows, other buckets' (a
    // preview model's under the model's name) and the code-review budget's. An answer without any
    // window still shows the plan's name; it throws ProviderError::parsingFailed only when it
    // names no plan either, or when a member that could have held a limit could not be read.
    static UsageSnapshot makeLiveSnapshot(const ProductDescriptor& product, const CodexLiveUsageResponse& response,
                                          TimePoint now);

private:
    struct LiveAnswer {
        UsageSnapshot snapshot;
        bool saysNothing = false;  // no window, and no spend limit stopping the user
    };
    LiveAnswer fetchLive(const CodexChatGPTTokens& tokens) const;

    ProductDescriptor product_;
    std::shared_ptr<CodexRateLimitSource> source_;
    std::optional<LiveFallback> live_;
};

}  // namespace tallywick
