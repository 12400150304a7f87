#include "settings/AppRefreshSettings.h"

namespace tallywick {

namespace autorefresh {

std::string pickerTitle(AutoRefreshInterval v) {
    switch (v) {
        case AutoRefreshInterval::disabled: return "关闭";
        case AutoRefreshInterval::oneMinute: return "1 分钟";
        case AutoRefreshInterval::fiveMinutes: return "5 分钟";
        case AutoRefreshInterval::tenMinutes: return "10 分钟";
        case AutoRefreshInterval::thirtyMinutes: return "30 分钟";
    }
    return "";
}

std::string displayName(AutoRefreshInterval v) {
    return v == AutoRefreshInterval::disabled ? "关闭" : "每 " + pickerTitle(v);
}

std::string statusCaption(AutoRefreshInterval v) {
    return v == AutoRefreshInterval::disabled ? "仅在手动刷新时更新数据" : "每 " + pickerTitle(v) + " 刷新全部产品";
}

std::optional<AutoRefreshInterval> fromRawValue(long long seconds) {
    for (auto v : allCases()) {
        if (rawValue(v) == seconds) return v;
    }
    return std::nullopt;
}

const std::vector<AutoRefreshInterval>& allCases() {
    static const std::vector<AutoRefreshInterval> all{AutoRefreshInterval::disabled, AutoRefreshInterval::oneMinute,
                                                      AutoRefreshInterval::fiveMinutes, AutoRefreshInterval::tenMinutes,
                                                      AutoRefreshInterval::thirtyMinutes};
    return all;
}

const std::vector<AutoRefreshInterval>& enabledIntervals() {
    static const std::vector<AutoRefreshInterval> enabled(allCases().begin() + 1, allCases().end());
    return enabled;
}

}  // namespace autorefresh

AppRefreshSettings::AppRefreshSettings(std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {
    if (userDefaults_->contains(key)) {
        // Any number that is not one of the other intervals (300 included) means five minutes.
        auto stored = userDefaults_->integer(key);
        auto interval = stored ? autorefresh::fromRawValue(*stored) : std::nullopt;
        interval_ = interval.value_or(AutoRefreshInterval::fiveMinutes);
    } else {
        interval_ = AutoRefreshInterval::fiveMinutes;
        userDefaults_->setInteger(key, autorefresh::rawValue(interval_));
    }
}

AutoRefreshInterval AppRefreshSettings::autoRefreshInterval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

void AppRefreshSettings::setAutoRefreshInterval(AutoRefreshInterval interval) {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        if (interval == interval_) return;
        interval_ = interval;
        userDefaults_->setInteger(key, autorefresh::rawValue(interval));
        callback = onIntervalChanged_;
    }
    if (callback) callback();
    observers_.notify();
}

void AppRefreshSettings::setOnIntervalChanged(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onIntervalChanged_ = std::move(callback);
}

}  // namespace tallywick
