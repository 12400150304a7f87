/*
 * Keeps the hidden products as a set behind a mutex, loaded once from UserDefaults, and writes the
 * whole set back on each change before running the hook and the observers.
 */
#include "settings/ProviderVisibilitySettings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tallywick {

ProviderVisibilitySettings::ProviderVisibilitySettings(std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {
    for (const auto& raw : userDefaults_->stringList(key).value_or(std::vector<std::string>{})) {
        // Unknown raw values are skipped; repeats collapse in the set.
        if (auto id = fromRawValue<ProductID>(raw)) disabled_.insert(*id);
    }
}

std::set<ProductID> ProviderVisibilitySettings::disabledProductIDs() const {
    std::lock_guard lock(mutex_);
    return disabled_;
}

bool ProviderVisibilitySettings::isEnabled(ProductID id) const {
    std::lock_guard lock(mutex_);
    return disabled_.count(id) == 0;
}

void ProviderVisibilitySettings::setEnabled(bool enabled, ProductID id) {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        bool changed = enabled ? disabled_.erase(id) > 0 : disabled_.insert(id).second;
        if (!changed) return;
        std::vector<std::string> raw;
        for (auto d : disabled_) raw.push_back(rawString(d));
        // The set is ordered by identifier, so the raw strings are sorted separately to store them
        // in text order.
        std::sort(raw.begin(), raw.end());
        userDefaults_->setStringList(key, raw);
        callback = onVisibilityChanged_;
    }
    // The hook is copied under the lock and run after it is released, so it and the observers can
    // call back into these settings without blocking on the mutex.
    if (callback) callback();
    observers_.notify();
}

void ProviderVisibilitySettings::setOnVisibilityChanged(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onVisibilityChanged_ = std::move(callback);
}

}  // namespace tallywick
