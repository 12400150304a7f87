#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "model/Enumerations.h"
#include "model/ObserverList.h"
#include "platform/UserDefaults.h"

namespace tallywick {

// Which products are hidden, kept under "disabledProductIDs" (sorted raw values).
class ProviderVisibilitySettings {
public:
    static constexpr const char* key = "disabledProductIDs";

    explicit ProviderVisibilitySettings(std::shared_ptr<UserDefaults> userDefaults);

    std::set<ProductID> disabledProductIDs() const;
    bool isEnabled(ProductID id) const;
    // Writes and notifies only when the set changes. Disabling every product is allowed.
    void setEnabled(bool enabled, ProductID id);

    void setOnVisibilityChanged(std::function<void()> callback);
    ObserverList& observers() { return observers_; }

private:
    std::shared_ptr<UserDefaults> userDefaults_;
    mutable std::mutex mutex_;
    std::set<ProductID> disabled_;
    std::function<void()> onVisibilityChanged_;
    ObserverList observers_;
};

}  // namespace tallywick
