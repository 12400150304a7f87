#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "model/ObserverList.h"
#include "model/ProductDescriptor.h"
#include "platform/UserDefaults.h"

namespace tallywick {

// The user's display order of the products, kept under "productDisplayOrder". Always holds
// each of the nine identifiers exactly once.
class ProviderOrderSettings {
public:
    static constexpr const char* key = "productDisplayOrder";

    explicit ProviderOrderSettings(std::shared_ptr<UserDefaults> userDefaults);

    std::vector<ProductID> orderedProductIDs() const;
    // Stable sort by the user's order; unknown identifiers last, by display name.
    std::vector<ProductDescriptor> sortedProducts(const std::vector<ProductDescriptor>& products) const;
    // Accepted only when it is a permutation of the current order.
    void replaceOrder(const std::vector<ProductID>& order);
    // Drag-and-drop: moving down lands after the target, moving up before it.
    bool moveProduct(ProductID draggedID, ProductID targetID);

    ObserverList& observers() { return observers_; }

private:
    void store(std::vector<ProductID> order);  // expects the lock held; notifies after unlock

    std::shared_ptr<UserDefaults> userDefaults_;
    mutable std::mutex mutex_;
    std::vector<ProductID> order_;
    ObserverList observers_;
};

}  // namespace tallywick
