#pragma once

#include <string>
#include <vector>

#include "model/AppClock.h"
#include "providers/TokenUsageProviding.h"

namespace tallywick {

// Reports a product whose live source is not available: no windows, the reason as the
// authentication state and first note. Never fails, never does I/O.
class PendingUsageProvider final : public TokenUsageProviding {
public:
    PendingUsageProvider(ProductDescriptor product, std::string reason, std::string planName, SnapshotSource source,
                         std::vector<std::string> notes, std::vector<UsageDetailGroup> detailGroups,
                         std::shared_ptr<const AppClock> clock);

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;

    // The note every pending product carries, in the language in use.
    static std::string fixedNote();

private:
    ProductDescriptor product_;
    std::string reason_;
    std::string planName_;
    SnapshotSource source_;
    std::vector<std::string> notes_;
    std::vector<UsageDetailGroup> detailGroups_;
    std::shared_ptr<const AppClock> clock_;
};

}  // namespace tallywick
