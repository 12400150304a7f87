/*
 * Decides and delivers quota notifications. evaluate copies the delivery pointer under the mutex.
 * For each window with a known remaining ratio it passes decide as a callback to
 * UsageHistory::updateAlertRecord, which holds the per-window record of fired marks and the last
 * cycle reset date. An alert is kept only when that call reports it committed. notification turns
 * a decision into summary and body text, and every kept alert is delivered after the loop.
 */
#include "store/QuotaAlertMonitor.h"

#include "presentation/MessageText.h"

#include <algorithm>
#include <cmath>

#include "model/Translation.h"
#include "presentation/QuotaPacePresentation.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

namespace {

constexpr const char* depletedMark = "depleted";

// A threshold of 20 gives "below-20", so each threshold is remembered separately in the same set
// as depletedMark.
std::string thresholdMark(int threshold) { return "below-" + std::to_string(threshold); }

// Both dates are needed. Their absolute difference must exceed cycleTolerance (10 minutes): reset
// dates 3 minutes apart are one cycle, 15 minutes apart a new one.
bool isNewCycle(const QuotaAlertRecord& record, const QuotaWindow& window) {
    if (!record.cycleReset || !window.resetDate) return false;
    auto difference = *window.resetDate - *record.cycleReset;
    if (difference < TimePoint::duration::zero()) difference = -difference;
    return difference > QuotaAlertMonitor::cycleTolerance;
}

}  // namespace

QuotaAlertMonitor::QuotaAlertMonitor(std::shared_ptr<UsageHistory> history,
                                     std::shared_ptr<QuotaAlertSettings> settings)
    : history_(std::move(history)), settings_(std::move(settings)) {}

void QuotaAlertMonitor::setDelivery(std::shared_ptr<NotificationDelivering> delivery) {
    std::lock_guard lock(mutex_);
    delivery_ = std::move(delivery);
}

bool QuotaAlertMonitor::hasDelivery() const {
    std::lock_guard lock(mutex_);
    return delivery_ != nullptr;
}

std::optional<QuotaAlertMonitor::Decision> QuotaAlertMonitor::decide(QuotaAlertRecord& record,
                                                                     const QuotaWindow& window,
                                                                     const std::vector<int>& thresholds) {
    // Without a ratio there is no decision, and the record is left untouched.
    auto ratio = window.remainingRatio();
    if (!ratio) return std::nullopt;
    // Read before any clearing, so that a restore can still be seen after a new cycle empties
    // fired.
    bool wasDepleted = record.fired.count(depletedMark) > 0;

    std::optional<Decision> restored;
    // A new cycle drops every mark, so all alerts can fire again. Restored is due only if the
    // window had been depleted and now has some share left.
    if (isNewCycle(record, window)) {
        record.fired.clear();
        if (wasDepleted && *ratio > 0) restored = Decision{QuotaAlertKind::restored};
    } else if (!window.resetDate) {
        // Without reset dates there are no cycles: an alert is armed again once the share
        // is back above its level (a top-up, a plan change).
        if (wasDepleted && *ratio > 0) {
            record.fired.erase(depletedMark);
            restored = Decision{QuotaAlertKind::restored};
        }
        // Example with thresholds 20 and 5 and a ratio of 0.12: since 12 > 5 the below-5 mark is
        // erased, while below-20 stays.
        for (int threshold : thresholds) {
            if (*ratio * 100 > threshold) record.fired.erase(thresholdMark(threshold));
        }
    }
    // Stored only after the cycle check, so the check compares against the previous cycle's date.
    if (window.resetDate) record.cycleReset = window.resetDate;

    // Everything at or below the current share counts as given by the one alert shown, so a
    // drop from 30 % to 3 % brings one notification, not two.
    std::optional<Decision> due;
    // The mark is inserted whether or not it is new, so depleted fires once per cycle.
    if (*ratio <= 0) {
        if (!record.fired.count(depletedMark)) due = Decision{QuotaAlertKind::depleted};
        record.fired.insert(depletedMark);
    }
    int lowestCrossed = 0;
    bool unseenCrossing = false;
    // Every crossed threshold is marked, but only the lowest is reported. With thresholds 20 and 5
    // and a fall straight to 3 %, both marks are set and one decision with threshold 5 is due.
    for (int threshold : thresholds) {
        if (*ratio * 100 > threshold) continue;
        if (!record.fired.count(thresholdMark(threshold))) unseenCrossing = true;
        record.fired.insert(thresholdMark(threshold));
        lowestCrossed = lowestCrossed == 0 ? threshold : std::min(lowestCrossed, threshold);
    }
    // Depleted takes precedence over a threshold in the same pass. The threshold marks are still
    // set, so they do not fire later in this cycle.
    if (!due && unseenCrossing) due = Decision{QuotaAlertKind::threshold, lowestCrossed};
    // Restored wins over any other kind due. The marks set in this pass stay, so a low or depleted
    // alert is not given later in the same cycle.
    return restored ? restored : due;
}

DesktopNotification QuotaAlertMonitor::notification(const UsageSnapshot& snapshot, const QuotaWindow& window,
                                                    const Decision& decision, TimePoint now,
                                                    const std::vector<QuotaPaceSample>& samples,
                                                    const FormatContext& context) {
    const std::string& name = snapshot.product.displayName;
    const std::string left = UsageFormatters::percent(window.remainingRatio());
    // Appends the reset clock time only when a reset date exists and lies after now.
    auto withReset = [&](std::string body) {
        if (!window.resetDate || *window.resetDate <= now) return body;
        return formatText(
            tr("{message}; resets at {time}"),
            {{"message", body}, {"time", QuotaPacePresentation::clockText(*window.resetDate, now, context)}});
    };
    const std::string title = textOf(window.title, context);
    DesktopNotification n;
    switch (decision.kind) {
        case QuotaAlertKind::threshold: {
            n.summary = formatText(tr("{product} quota running low"), {{"product", name}});
            // When the pace from the history samples yields runsOutAt, the body adds a run-out
            // estimate; otherwise it gives only the share left.
            auto pace = QuotaPace::make(window, now, samples);
            if (pace && pace->runsOutAt) {
                // For a run-out 40 minutes after now this is 2400.0 seconds, passed to
                // timeLeftText.
                double seconds = std::chrono::duration<double>(*pace->runsOutAt - now).count();
                n.body = formatText(tr("{product} {window}: only {left} left, runs out in about {time}"),
                                    {{"product", name},
                                     {"window", title},
                                     {"left", left},
                                     {"time", QuotaPacePresentation::timeLeftText(seconds)}});
            } else {
                n.body = formatText(tr("{product} {window}: only {left} left"),
                                    {{"product", name}, {"window", title}, {"left", left}});
            }
            n.body = withReset(n.body);
            break;
        }
        case QuotaAlertKind::depleted:
            n.summary = formatText(tr("{product} quota used up"), {{"product", name}});
            n.body = withReset(formatText(tr("{product} {window} is used up"), {{"product", name}, {"window", title}}));
            // Only the depleted kind is flagged critical.
            n.isCritical = true;
            break;
        case QuotaAlertKind::restored:
            n.summary = formatText(tr("{product} quota is back"), {{"product", name}});
            // Unlike the other two kinds, this body gets no reset time.
            n.body = formatText(tr("{product} {window} has reset: {left} left now, ready to use again"),
                                {{"product", name}, {"window", title}, {"left", left}});
            break;
    }
    return n;
}

std::vector<QuotaAlert> QuotaAlertMonitor::evaluate(const std::vector<UsageSnapshot>& snapshots, TimePoint now,
                                                    const FormatContext& context) {
    std::shared_ptr<NotificationDelivering> delivery;
    {
        std::lock_guard lock(mutex_);
        // The pointer is copied under the lock and used after it, so a concurrent setDelivery does
        // not change the delivery this pass started with.
        delivery = delivery_;
    }
    std::vector<QuotaAlert> alerts;
    // With no delivery, no history or alerts switched off, this returns empty before any record is
    // touched, so nothing is marked as given.
    if (!delivery || !history_ || !settings_->isEnabled()) return alerts;
    auto thresholds = settings_->thresholds();
    for (const auto& snapshot : snapshots) {
        for (const auto& window : snapshot.windows) {
            if (!window.remainingRatio()) continue;
            std::optional<Decision> decision;
            // decision is set inside the callback and is used only when committed comes back true.
            bool committed = history_->updateAlertRecord(snapshot.id(), window, [&](QuotaAlertRecord& record) {
                QuotaAlertRecord before = record;
                decision = decide(record, window, thresholds);
                // Comparing with the copy taken before decide tells updateAlertRecord whether the
                // record changed.
                return record != before;
            });
            // A decision that was not committed is dropped, so nothing is notified for a record
            // that was not saved.
            if (!committed || !decision) continue;
            auto samples = history_->paceSamples(snapshot.id(), window);
            alerts.push_back({snapshot.id(), window.id(), decision->kind, decision->threshold,
                              notification(snapshot, window, *decision, now, samples, context)});
        }
    }
    // Delivery happens only after all windows are evaluated, in the order the alerts were
    // collected.
    for (const auto& alert : alerts) delivery->deliver(alert.notification);
    return alerts;
}

}  // namespace tallywick
