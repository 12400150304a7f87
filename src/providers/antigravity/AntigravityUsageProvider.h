#pragma once

#include <memory>

#include "model/AppClock.h"
#include "providers/TokenUsageProviding.h"
#include "providers/antigravity/AntigravityLanguageServerLocating.h"
#include "providers/antigravity/AntigravityUsageClient.h"

namespace tallywick {

// Antigravity (Gemini): the quota of the running IDE's language server, one percentage window
// per model (or per bucket when no model reports one). When no server runs, the answer is a
// guidance snapshot, not an error. Every fetch locates the server again: its ports and token
// change with every start of the IDE.
class AntigravityUsageProvider final : public TokenUsageProviding {
public:
    AntigravityUsageProvider(ProductDescriptor product,
                             std::shared_ptr<const AntigravityLanguageServerLocating> locator,
                             AntigravityUsageClient client, std::shared_ptr<const AppClock> clock);

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;

    UsageSnapshot serverUnavailableSnapshot() const;
    UsageSnapshot makeSnapshot(const AntigravityUsageReport& report) const;

private:
    ProductDescriptor product_;
    std::shared_ptr<const AntigravityLanguageServerLocating> locator_;
    AntigravityUsageClient client_;
    std::shared_ptr<const AppClock> clock_;
};

}  // namespace tallywick
