#include "settings/TelemetrySettings.h"

namespace tallywick {

TelemetrySettings::TelemetrySettings(std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {
    // Off unless the user turns it on; the default is not written (reading writes nothing). A
    // value of another type is left alone and read as the default.
    enabled_ = userDefaults_->contains(key) ? userDefaults_->boolean(key).value_or(false) : false;
}

bool TelemetrySettings::isCollectionEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void TelemetrySettings::setCollectionEnabled(bool enabled) {
    std::function<void(bool)> callback;
    {
        std::lock_guard lock(mutex_);
        // A choice the user makes is kept, even when it is the default.
        const bool changed = enabled != enabled_;
        if (!changed && userDefaults_->contains(key)) return;
        enabled_ = enabled;
        userDefaults_->setBoolean(key, enabled);
        if (!changed) return;
        callback = onCollectionChanged_;
    }
    if (callback) callback(enabled);
    observers_.notify();
}

void TelemetrySettings::setOnCollectionChanged(std::function<void(bool)> callback) {
    std::lock_guard lock(mutex_);
    onCollectionChanged_ = std::move(callback);
}

}  // namespace tallywick
