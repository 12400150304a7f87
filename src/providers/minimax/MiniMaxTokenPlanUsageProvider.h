#pragma once

#include <memory>

#include "model/AppClock.h"
#include "providers/TokenUsageProviding.h"
#include "providers/minimax/MiniMaxSubscriptionKeyProviding.h"
#include "providers/minimax/MiniMaxTokenPlanClient.h"

namespace tallywick {

// MiniMax Token Plan (mainland service): one window per model's current interval.
// Without a key it answers with the unconfigured snapshot, not an error.
class MiniMaxTokenPlanUsageProvider final : public CredentialRequiredUsageProviding {
public:
    MiniMaxTokenPlanUsageProvider(ProductDescriptor product,
                                  std::shared_ptr<MiniMaxSubscriptionKeyProviding> keyProvider,
                                  MiniMaxTokenPlanClient client, std::shared_ptr<const AppClock> clock);

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;
    UsageSnapshot unconfiguredSnapshot() const override;

    UsageSnapshot makeSnapshot(const MiniMaxTokenPlanRemainsResponse& response) const;

private:
    ProductDescriptor product_;
    std::shared_ptr<MiniMaxSubscriptionKeyProviding> keyProvider_;
    MiniMaxTokenPlanClient client_;
    std::shared_ptr<const AppClock> clock_;
};

}  // namespace tallywick
