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
    PendingUsageProvider(ProductDescriptor product, Message reason, Message planName, SnapshotSource source,
                         std::vector<Message> notes, std::vector<UsageDetailGroup> detailGroups,
                         std::shared_ptr<const AppClock> clock);

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;

    // The note every pending product carries, in the language in use.
    static Message fixedNote();

private:
    ProductDescriptor product_;
    Message reason_;
    Message planName_;
    SnapshotSource source_;
    std::vector<Message> notes_;
    std::vector<UsageDetailGroup> detailGroups_;
    std::shared_ptr<const AppClock> clock_;
};

}  // namespace tallywick
