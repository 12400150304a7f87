#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/ObserverList.h"
#include "platform/UserDefaults.h"

namespace tallywick {

enum class AutoRefreshInterval {
    disabled = 0,
    oneMinute = 60,
    fiveMinutes = 300,
    tenMinutes = 600,
    thirtyMinutes = 1800
};

namespace autorefresh {
inline int rawValue(AutoRefreshInterval v) { return static_cast<int>(v); }
inline double seconds(AutoRefreshInterval v) { return static_cast<double>(rawValue(v)); }
std::string displayName(AutoRefreshInterval v);
std::string pickerTitle(AutoRefreshInterval v);
std::string statusCaption(AutoRefreshInterval v);
// Only 0, 60, 300, 600 and 1800 are intervals.
std::optional<AutoRefreshInterval> fromRawValue(long long seconds);
const std::vector<AutoRefreshInterval>& allCases();
const std::vector<AutoRefreshInterval>& enabledIntervals();
inline constexpr AutoRefreshInterval defaultInterval = AutoRefreshInterval::fiveMinutes;
}  // namespace autorefresh

// How often to refresh automatically, kept under "autoRefreshIntervalSeconds".
class AppRefreshSettings {
public:
    static constexpr const char* key = "autoRefreshIntervalSeconds";

    explicit AppRefreshSettings(std::shared_ptr<UserDefaults> userDefaults);

    AutoRefreshInterval autoRefreshInterval() const;
    // Writes and notifies only when the value changes.
    void setAutoRefreshInterval(AutoRefreshInterval interval);

    // The store's hook; setting it replaces the previous one.
    void setOnIntervalChanged(std::function<void()> callback);
    // Views observe every change here.
    ObserverList& observers() { return observers_; }
    const std::shared_ptr<UserDefaults>& userDefaults() const { return userDefaults_; }

private:
    std::shared_ptr<UserDefaults> userDefaults_;
    mutable std::mutex mutex_;
    AutoRefreshInterval interval_;
    std::function<void()> onIntervalChanged_;
    ObserverList observers_;
};

}  // namespace tallywick
