#pragma once

#include <memory>
#include <string>

#include "model/AppClock.h"
#include "providers/TokenUsageProviding.h"
#include "providers/mimo/MiMoServiceTokenProviding.h"
#include "providers/mimo/MiMoTokenPlanClient.h"

namespace tallywick {

// Xiaomi MiMo Token Plan credits, read from the web console with its login cookie. An expired
// cookie is the normal state after about a day, so it gives a snapshot asking for a fresh
// one rather than an error.
class MiMoTokenPlanUsageProvider final : public CredentialRequiredUsageProviding {
public:
    MiMoTokenPlanUsageProvider(ProductDescriptor product, std::shared_ptr<MiMoServiceTokenProviding> tokenProvider,
                               MiMoTokenPlanClient client, std::shared_ptr<const AppClock> clock);

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;
    UsageSnapshot unconfiguredSnapshot() const override;

    UsageSnapshot makeSnapshot(const MiMoTokenPlanUsageResponse& response) const;

private:
    ProductDescriptor product_;
    std::shared_ptr<MiMoServiceTokenProviding> tokenProvider_;
    MiMoTokenPlanClient client_;
    std::shared_ptr<const AppClock> clock_;
};

}  // namespace tallywick
