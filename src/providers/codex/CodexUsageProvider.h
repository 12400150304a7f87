#pragma once

#include <memory>

#include "providers/TokenUsageProviding.h"
#include "providers/codex/CodexRateLimitReading.h"

namespace tallywick {

// Codex: the 5-hour and weekly windows of the latest rate-limit record the Codex CLI wrote.
// No credential, no network; as fresh as the user's last Codex run.
class CodexUsageProvider final : public TokenUsageProviding {
public:
    CodexUsageProvider(ProductDescriptor product, std::shared_ptr<CodexRateLimitSource> source);

    const ProductDescriptor& product() const override { return product_; }
    // Errors of the source pass through unchanged.
    UsageSnapshot fetchUsage() override;

    // The snapshot for a reading; throws ProviderError::parsingFailed when it has no window.
    static UsageSnapshot makeSnapshot(const ProductDescriptor& product, const CodexRateLimitReading& reading);

private:
    ProductDescriptor product_;
    std::shared_ptr<CodexRateLimitSource> source_;
};

}  // namespace tallywick
