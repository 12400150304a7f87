#include "settings/TelemetrySettings.h"

namespace tallywick {

TelemetrySettings::TelemetrySettings(std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {
    if (userDefaults_->contains(key)) {
        // A value of another type is left alone and read as the default.
        enabled_ = userDefaults_->boolean(key).value_or(true);
    } else {
        enabled_ = true;
        userDefaults_->setBoolean(key, true);
    }
}

bool TelemetrySettings::isCollectionEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void TelemetrySettings::setCollectionEnabled(bool enabled) {
    std::function<void(bool)> callback;
    {
        std::lock_guard lock(mutex_);
        if (enabled == enabled_) return;
        enabled_ = enabled;
        userDefaults_->setBoolean(key, enabled);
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
