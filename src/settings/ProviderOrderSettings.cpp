/*
 * Keeps the user's order of products in memory behind a mutex and mirrors each change to
 * UserDefaults as raw strings. The constructor builds a complete order once; sortedProducts works
 * on a copy taken under the lock, while replaceOrder and moveProduct change it through store with
 * the lock held and notify observers after releasing it.
 */
#include "settings/ProviderOrderSettings.h"

#include <algorithm>
#include <string>

namespace tallywick {

ProviderOrderSettings::ProviderOrderSettings(std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {
    // Unknown raw values and repeats in the stored list are dropped, then every case not yet
    // placed is appended in allCases order, so a partial or stale list still yields each
    // identifier once.
    auto stored = userDefaults_->stringList(key);
    if (stored) {
        for (const auto& raw : *stored) {
            auto id = fromRawValue<ProductID>(raw);
            if (id && std::find(order_.begin(), order_.end(), *id) == order_.end()) order_.push_back(*id);
        }
    }
    for (auto id : allCases<ProductID>()) {
        if (std::find(order_.begin(), order_.end(), id) == order_.end()) order_.push_back(id);
    }
}

std::vector<ProductID> ProviderOrderSettings::orderedProductIDs() const {
    std::lock_guard lock(mutex_);
    return order_;
}

std::vector<ProductDescriptor> ProviderOrderSettings::sortedProducts(
    const std::vector<ProductDescriptor>& products) const {
    auto order = orderedProductIDs();
    // An identifier absent from the order gets order.size(), placing it after all known ones; such
    // products are ordered by display name among themselves.
    auto position = [&](ProductID id) {
        return static_cast<size_t>(std::find(order.begin(), order.end(), id) - order.begin());
    };
    auto sorted = products;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const ProductDescriptor& a, const ProductDescriptor& b) {
        size_t pa = position(a.id), pb = position(b.id);
        if (pa != pb) return pa < pb;
        if (pa == order.size()) return a.displayName < b.displayName;
        return false;
    });
    return sorted;
}

void ProviderOrderSettings::replaceOrder(const std::vector<ProductID>& order) {
    {
        std::lock_guard lock(mutex_);
        // Equal size plus equal sorted contents proves a permutation; an identical order returns
        // early with no write or notification.
        if (order.size() != order_.size()) return;
        auto a = order, b = order_;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b || order == order_) return;
        store(order);
    }
    observers_.notify();
}

bool ProviderOrderSettings::moveProduct(ProductID draggedID, ProductID targetID) {
    if (draggedID == targetID) return false;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        auto s = std::find(order_.begin(), order_.end(), draggedID);
        auto t = std::find(order_.begin(), order_.end(), targetID);
        if (s == order_.end() || t == order_.end()) return false;
        bool movingDown = s < t;
        auto order = order_;
        order.erase(order.begin() + (s - order_.begin()));
        auto k = std::find(order.begin(), order.end(), targetID);
        // With positions 1 2 3 4, dragging 1 onto 3 moves down and lands after 3, giving 2 3 1 4;
        // dragging 4 onto 2 lands before it, giving 1 4 2 3.
        order.insert(movingDown ? k + 1 : k, draggedID);
        if (order != order_) {
            store(std::move(order));
            changed = true;
        }
    }
    if (changed) observers_.notify();
    // True whenever both identifiers were found, whether or not the stored order changed.
    return true;
}

void ProviderOrderSettings::store(std::vector<ProductID> order) {
    order_ = std::move(order);
    std::vector<std::string> raw;
    for (auto id : order_) raw.push_back(rawString(id));
    userDefaults_->setStringList(key, raw);
}

}  // namespace tallywick
