#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/UsageSnapshot.h"
#include "platform/NotificationDelivering.h"
#include "presentation/FormatContext.h"
#include "settings/QuotaAlertSettings.h"
#include "store/UsageHistory.h"

namespace tallywick {

enum class QuotaAlertKind {
    threshold,  // the remaining share fell to a threshold
    depleted,   // used up
    restored,   // a used-up window is available again after its reset
};

// One alert that is due.
struct QuotaAlert {
    ProductID product{};
    std::string windowID;
    QuotaAlertKind kind = QuotaAlertKind::threshold;
    int threshold = 0;  // for `threshold`: the percentage crossed
    DesktopNotification notification;

    bool operator==(const QuotaAlert&) const = default;
};

// The alert rules: a notification when a window's remaining share falls to each threshold
// (20 %, then 5 % by default), when it is used up, and when a used-up window is available
// again after its reset; each once per window and reset cycle. What was given is kept in the
// history database, so a restart, a second program or a watch loop does not repeat it.
class QuotaAlertMonitor {
public:
    // Reset dates closer than this are one cycle (some sources compute them anew each time).
    static constexpr std::chrono::minutes cycleTolerance{10};

    QuotaAlertMonitor(std::shared_ptr<UsageHistory> history, std::shared_ptr<QuotaAlertSettings> settings);

    // Alerts are only evaluated while there is a way to deliver them, so a program that
    // cannot show them never marks them as given.
    void setDelivery(std::shared_ptr<NotificationDelivering> delivery);
    bool hasDelivery() const;
    QuotaAlertSettings& settings() { return *settings_; }

    // Evaluates every window of the snapshots, delivers what is due and returns it. Does
    // nothing while alerts are off or there is no delivery. Never throws.
    std::vector<QuotaAlert> evaluate(const std::vector<UsageSnapshot>& snapshots, TimePoint now,
                                     const FormatContext& context = FormatContext::current());

    // The rule for one window: updates `record` and returns the alert kind due, if any
    // (with the threshold crossed). Pure.
    struct Decision {
        QuotaAlertKind kind;
        int threshold = 0;
        bool operator==(const Decision&) const = default;
    };
    static std::optional<Decision> decide(QuotaAlertRecord& record, const QuotaWindow& window,
                                          const std::vector<int>& thresholds);

    // "Codex 5-hour limit: only 5% left, runs out in about 40m; resets at 15:20" and its summary line.
    static DesktopNotification notification(const UsageSnapshot& snapshot, const QuotaWindow& window,
                                            const Decision& decision, TimePoint now,
                                            const std::vector<QuotaPaceSample>& samples,
                                            const FormatContext& context = FormatContext::current());

private:
    std::shared_ptr<UsageHistory> history_;
    std::shared_ptr<QuotaAlertSettings> settings_;
    mutable std::mutex mutex_;
    std::shared_ptr<NotificationDelivering> delivery_;
};

}  // namespace tallywick
