#include "providers/DefaultProviderFactory.h"

#include "model/ProviderCatalog.h"
#include "providers/GrokSubscriptionUsageProvider.h"
#include "providers/PendingUsageProvider.h"

namespace tallywick {

namespace {

// Stands in for a product whose live adapter is not part of this build yet.
ProviderPointer pending(ProductID id, const std::shared_ptr<const AppClock>& clock) {
    const auto& product = ProviderCatalog::product(id);
    return std::make_shared<PendingUsageProvider>(product, product.displayName + " 的实时数据适配器尚未接入",
                                                  "暂未接入", SnapshotSource::notAvailable,
                                                  std::vector<std::string>{}, std::vector<UsageDetailGroup>{}, clock);
}

}  // namespace

std::vector<ProviderPointer> DefaultProviderFactory::makeProviders(TimePoint) {
    auto clock = std::make_shared<SystemClock>();
    std::vector<ProviderPointer> providers;
    for (auto id : allCases<ProductID>()) {
        if (id == ProductID::grok) {
            providers.push_back(std::make_shared<GrokSubscriptionUsageProvider>(ProviderCatalog::product(id), clock));
        } else {
            providers.push_back(pending(id, clock));
        }
    }
    return providers;
}

std::vector<RequesterPointer> DefaultProviderFactory::makeAuthorizationRequesters() { return {}; }

}  // namespace tallywick
