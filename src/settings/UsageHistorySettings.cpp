/*
 * Implements the usage-history switch directly over UserDefaults, holding no copy of the value.
 */
#include "settings/UsageHistorySettings.h"

namespace tallywick {

UsageHistorySettings::UsageHistorySettings(std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {}

bool UsageHistorySettings::isRecordingEnabled() const { return userDefaults_->boolean(key).value_or(true); }

void UsageHistorySettings::setRecordingEnabled(bool enabled) {
    // An unset key with enabled true is still written, yet observers hear nothing, since the
    // default already read true.
    if (userDefaults_->contains(key) && isRecordingEnabled() == enabled) return;
    bool changed = isRecordingEnabled() != enabled;
    userDefaults_->setBoolean(key, enabled);
    if (changed) observers_.notify();
}

}  // namespace tallywick
