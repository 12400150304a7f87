/*
 * Declares the telemetry preference: a bool kept in the shared UserDefaults under key, an
 * in-object copy starting true with a mutex beside it, and two ways to hear of changes, one
 * replaceable callback given the new value and an observer list.
 */
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "model/ObserverList.h"
#include "platform/UserDefaults.h"

namespace tallywick {

// Whether anonymous usage events and crash reports are sent, kept under
// "telemetryCollectionEnabled".
class TelemetrySettings {
public:
    static constexpr const char* key = "telemetryCollectionEnabled";

    explicit TelemetrySettings(std::shared_ptr<UserDefaults> userDefaults);

    bool isCollectionEnabled() const;
    void setCollectionEnabled(bool enabled);

    void setOnCollectionChanged(std::function<void(bool)> callback);
    ObserverList& observers() { return observers_; }

private:
    std::shared_ptr<UserDefaults> userDefaults_;
    mutable std::mutex mutex_;
    bool enabled_ = true;
    std::function<void(bool)> onCollectionChanged_;
    ObserverList observers_;
};

}  // namespace tallywick
