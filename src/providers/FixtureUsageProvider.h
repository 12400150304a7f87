#pragma once

#include <chrono>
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

// One window of a demonstration reading: `used` of `limit`, resetting `resetsIn` from now.
struct DemoWindow {
    QuotaWindowKind kind;
    Message title;
    std::int64_t limit;
    std::int64_t used;
    MetricUnit unit;
    std::chrono::seconds resetsIn;
};

// A demonstration reading as a signed-in user's would look.
UsageSnapshot demoSnapshot(const ProductDescriptor& product, TimePoint now, Message planName,
                           const std::vector<DemoWindow>& windows, std::optional<Message> note = std::nullopt);
// The notes demonstration readings carry.
Message demoNoteOnLogins();
Message demoNoteOnKeys();

class FixtureProviderFactory {
public:
    // One fixture provider per catalog product, in catalog order.
    static std::vector<ProviderPointer> makeProviders(TimePoint now, const std::set<ProductID>& excluding = {});
};

}  // namespace tallywick
