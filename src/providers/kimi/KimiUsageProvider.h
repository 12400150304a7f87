#pragma once

#include <memory>

#include "model/AppClock.h"
#include "providers/TokenUsageProviding.h"
#include "providers/kimi/KimiCodingAPIKeyProviding.h"
#include "providers/kimi/KimiCodingUsageClient.h"

namespace tallywick {

// Kimi Code (Token Plan): the weekly quota and the rate-limit windows of the usage endpoint.
// Without a key it answers with the unconfigured snapshot, not an error.
class KimiUsageProvider final : public CredentialRequiredUsageProviding {
public:
    KimiUsageProvider(ProductDescriptor product, std::shared_ptr<KimiCodingAPIKeyProviding> apiKeyProvider,
                      KimiCodingUsageClient client, std::shared_ptr<const AppClock> clock);

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;
    UsageSnapshot unconfiguredSnapshot() const override;

    UsageSnapshot makeSnapshot(const KimiCodingUsageReport& report) const;

private:
    ProductDescriptor product_;
    std::shared_ptr<KimiCodingAPIKeyProviding> apiKeyProvider_;
    KimiCodingUsageClient client_;
    std::shared_ptr<const AppClock> clock_;
};

}  // namespace tallywick
