/*
 * Maps the five auto-refresh choices to their texts and stored numbers, and holds the app's
 * current choice. AppRefreshSettings reads the stored number once at construction, then serves and
 * changes the choice under a mutex. A change is written to the user defaults, then the change
 * callback runs if one is set, then the observers are notified.
 */
#include "settings/AppRefreshSettings.h"

#include "model/Translation.h"

namespace tallywick {

namespace autorefresh {

// Short labels. The return after the switch covers an enum value outside the five named cases.
std::string pickerTitle(AutoRefreshInterval v) {
    switch (v) {
        case AutoRefreshInterval::disabled:
            return trc("refresh interval", "Off");
        case AutoRefreshInterval::oneMinute:
            return tr("1 minute");
        case AutoRefreshInterval::fiveMinutes:
            return tr("5 minutes");
        case AutoRefreshInterval::tenMinutes:
            return tr("10 minutes");
        case AutoRefreshInterval::thirtyMinutes:
            return tr("30 minutes");
    }
    return "";
}

// Sentence-form names, with the same fallback to an empty string.
std::string displayName(AutoRefreshInterval v) {
    switch (v) {
        case AutoRefreshInterval::disabled:
            return trc("refresh interval", "Off");
        case AutoRefreshInterval::oneMinute:
            return tr("Every minute");
        case AutoRefreshInterval::fiveMinutes:
            return tr("Every 5 minutes");
        case AutoRefreshInterval::tenMinutes:
            return tr("Every 10 minutes");
        case AutoRefreshInterval::thirtyMinutes:
            return tr("Every 30 minutes");
    }
    return "";
}

// Longer captions describing each choice; an unnamed enum value again gives an empty string.
std::string statusCaption(AutoRefreshInterval v) {
    switch (v) {
        case AutoRefreshInterval::disabled:
            return tr("Data is updated only when you refresh");
        case AutoRefreshInterval::oneMinute:
            return tr("Every product is refreshed every minute");
        case AutoRefreshInterval::fiveMinutes:
            return tr("Every product is refreshed every 5 minutes");
        case AutoRefreshInterval::tenMinutes:
            return tr("Every product is refreshed every 10 minutes");
        case AutoRefreshInterval::thirtyMinutes:
            return tr("Every product is refreshed every 30 minutes");
    }
    return "";
}

// A linear search needing an exact match: a number equal to no case's rawValue gives nullopt, and
// the first match in allCases order wins.
std::optional<AutoRefreshInterval> fromRawValue(long long seconds) {
    for (auto v : allCases()) {
        if (rawValue(v) == seconds) return v;
    }
    return std::nullopt;
}

const std::vector<AutoRefreshInterval>& allCases() {
    // A function-local static, built once on first use and shared by fromRawValue and
    // enabledIntervals.
    static const std::vector<AutoRefreshInterval> all{AutoRefreshInterval::disabled, AutoRefreshInterval::oneMinute,
                                                      AutoRefreshInterval::fiveMinutes, AutoRefreshInterval::tenMinutes,
                                                      AutoRefreshInterval::thirtyMinutes};
    return all;
}

const std::vector<AutoRefreshInterval>& enabledIntervals() {
    // Skips the first element, so it depends on disabled staying first in allCases.
    static const std::vector<AutoRefreshInterval> enabled(allCases().begin() + 1, allCases().end());
    return enabled;
}

}  // namespace autorefresh

AppRefreshSettings::AppRefreshSettings(std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {
    if (userDefaults_->contains(key)) {
        // Any number that is not one of the other intervals (300 included) means five minutes.
        auto stored = userDefaults_->integer(key);
        // A stored value that integer() cannot read gives nullopt and also falls back to five
        // minutes.
        auto interval = stored ? autorefresh::fromRawValue(*stored) : std::nullopt;
        interval_ = interval.value_or(AutoRefreshInterval::fiveMinutes);
    } else {
        // The default is not written: a program that only reads its preferences writes nothing.
        interval_ = AutoRefreshInterval::fiveMinutes;
    }
}

AutoRefreshInterval AppRefreshSettings::autoRefreshInterval() const {
    // Reads take the same lock as writes, so callers on other threads see either the old or the
    // new choice.
    std::lock_guard lock(mutex_);
    return interval_;
}

void AppRefreshSettings::setAutoRefreshInterval(AutoRefreshInterval interval) {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        // Setting the current value returns before any write or notification, so repeated sets
        // trigger no callbacks.
        if (interval == interval_) return;
        interval_ = interval;
        // Persisted while still under the lock, so the stored number and interval_ change
        // together.
        userDefaults_->setInteger(key, autorefresh::rawValue(interval));
        // Copied under the lock so a concurrent setOnIntervalChanged cannot swap it mid-call; it
        // runs after unlocking, so it may call back into this object.
        callback = onIntervalChanged_;
    }
    if (callback) callback();
    // Observers hear of each real change after the single callback has run.
    observers_.notify();
}

void AppRefreshSettings::setOnIntervalChanged(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier callback: only one is kept, and an empty function means none.
    onIntervalChanged_ = std::move(callback);
}

}  // namespace tallywick
