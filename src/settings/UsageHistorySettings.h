#pragma once

#include <memory>

#include "model/ObserverList.h"
#include "platform/UserDefaults.h"

namespace tallywick {

// Whether readings are recorded in the local usage history, kept under
// "usageHistoryEnabled" (default on; the default is not written until changed). Reads go to
// the preferences each time, so two objects over the same preferences always agree.
class UsageHistorySettings {
public:
    static constexpr const char* key = "usageHistoryEnabled";

    explicit UsageHistorySettings(std::shared_ptr<UserDefaults> userDefaults);

    bool isRecordingEnabled() const;
    // Writes and notifies only when the value changes.
    void setRecordingEnabled(bool enabled);

    ObserverList& observers() { return observers_; }

private:
    std::shared_ptr<UserDefaults> userDefaults_;
    ObserverList observers_;
};

}  // namespace tallywick
