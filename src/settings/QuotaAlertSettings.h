#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ObserverList.h"
#include "platform/UserDefaults.h"

namespace tallywick {

// Quota alerts: on or off under "quotaAlertsEnabled" (default on), and the remaining
// percentages that raise one under "quotaAlertThresholds" (default 20 and 5). Defaults are
// not written until changed; reads go to the preferences each time.
class QuotaAlertSettings {
public:
    static constexpr const char* enabledKey = "quotaAlertsEnabled";
    static constexpr const char* thresholdsKey = "quotaAlertThresholds";
    static const std::vector<int>& defaultThresholds();

    explicit QuotaAlertSettings(std::shared_ptr<UserDefaults> userDefaults);

    bool isEnabled() const;
    void setEnabled(bool enabled);
    // Whole percentages 1…99, largest first, without repeats. A stored list that holds
    // anything else reads as the default.
    std::vector<int> thresholds() const;
    // Sorted and deduplicated before it is written; throws TallywickError for an empty list
    // or a value outside 1…99, and writes nothing then.
    void setThresholds(std::vector<int> thresholds);

    // "20,5" or "20, 5" → {20, 5}; none for anything else (empty items, non-digits, 0, 100).
    static std::optional<std::vector<int>> parseThresholds(const std::string& text);
    // "20%、5%"
    static std::string thresholdsText(const std::vector<int>& thresholds);

    ObserverList& observers() { return observers_; }

private:
    std::shared_ptr<UserDefaults> userDefaults_;
    ObserverList observers_;
};

}  // namespace tallywick
