#pragma once

#include <memory>

#include "model/AppClock.h"
#include "providers/TokenUsageProviding.h"

namespace tallywick {

// SuperGrok has no scriptable usage source: the snapshot explains where to look instead.
class GrokSubscriptionUsageProvider final : public TokenUsageProviding {
public:
    GrokSubscriptionUsageProvider(ProductDescriptor product, std::shared_ptr<const AppClock> clock)
        : product_(std::move(product)), clock_(std::move(clock)) {}

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;

private:
    ProductDescriptor product_;
    std::shared_ptr<const AppClock> clock_;
};

}  // namespace tallywick
