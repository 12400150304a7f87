#pragma once

#include <set>
#include <vector>

#include "providers/TokenUsageProviding.h"

namespace tallywick {

// Fixed demonstration data, all dates relative to `now`; runs the whole system without any
// account or local product installed.
class FixtureUsageProvider final : public TokenUsageProviding {
public:
    FixtureUsageProvider(ProductDescriptor product, TimePoint now) : product_(std::move(product)), now_(now) {}

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;

private:
    ProductDescriptor product_;
    TimePoint now_;
};

class FixtureProviderFactory {
public:
    // One fixture provider per catalog product, in catalog order.
    static std::vector<ProviderPointer> makeProviders(TimePoint now, const std::set<ProductID>& excluding = {});
};

}  // namespace tallywick
