/*
 * Test doubles for the store: a telemetry reporter that records calls, a sleep the test releases
 * by hand, providers whose fetch runs a supplied function, a snapshot builder, and a gate that
 * holds callers until opened. Each recording accessor copies its list under the same mutex the
 * writers take, so a test can read while other threads still record. The test-side waits in
 * ManualSleep and Gate give up after 10 s, so a stuck test fails instead of hanging.
 */
#include "support/StoreTestDoubles.h"

#include <chrono>

namespace tallywick::test {

using namespace std::chrono_literals;

void RecordingTelemetryReporter::log(const std::string& message) {
    std::lock_guard lock(mutex_);
    logs_.push_back(message);
}

void RecordingTelemetryReporter::record(const ProviderTelemetryError& error, const TelemetryParameters& context) {
    std::lock_guard lock(mutex_);
    records_.emplace_back(error, context);
}

void RecordingTelemetryReporter::logEvent(const std::string& name, const TelemetryParameters& parameters) {
    std::lock_guard lock(mutex_);
    events_.push_back({name, parameters});
}

void RecordingTelemetryReporter::setCollectionEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    switches_.push_back(enabled);
}

std::vector<RecordingTelemetryReporter::Event> RecordingTelemetryReporter::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Matches names exactly and keeps the recorded order.
std::vector<RecordingTelemetryReporter::Event> RecordingTelemetryReporter::events(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> result;
    for (const auto& e : events_) {
        if (e.name == name) result.push_back(e);
    }
    return result;
}

std::vector<std::pair<ProviderTelemetryError, TelemetryParameters>> RecordingTelemetryReporter::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<bool> RecordingTelemetryReporter::collectionSwitches() const {
    std::lock_guard lock(mutex_);
    return switches_;
}

std::vector<std::string> RecordingTelemetryReporter::logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
}

SleepFunction ManualSleep::function() {
    // Each call takes a ticket equal to its position among all sleeps, so the first sleep gets
    // ticket 1. It returns once the release count reaches its ticket, so releases are used in call
    // order. A release made before a sleep starts lets that sleep return at once.
    return [this](double seconds, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        requested_.push_back(seconds);
        int ticket = static_cast<int>(requested_.size());
        changed_.notify_all();
        // With a stop_token, this wait returns the predicate's value: true when released, false
        // when stop was requested first.
        return changed_.wait(lock, stop, [&] { return releases_ >= ticket; });
    };
}

// Counts all sleeps entered since construction, including ones already released.
bool ManualSleep::waitForSleeps(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return static_cast<int>(requested_.size()) >= count; });
}

void ManualSleep::release() {
    std::lock_guard lock(mutex_);
    ++releases_;
    changed_.notify_all();
}

std::vector<double> ManualSleep::requestedSeconds() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

int ManualSleep::sleepCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(requested_.size());
}

ScriptedProvider::ScriptedProvider(ProductID id, std::function<UsageSnapshot()> fetch)
    : product_(ProviderCatalog::product(id)), fetch_(std::move(fetch)) {}

UsageSnapshot ScriptedProvider::fetchUsage() {
    // calls_ is atomic, so the test thread can read calls() while a fetch runs elsewhere.
    ++calls_;
    return fetch_();
}

ScriptedCredentialProvider::ScriptedCredentialProvider(ProductID id, std::function<UsageSnapshot()> fetch)
    : product_(ProviderCatalog::product(id)), fetch_(std::move(fetch)) {}

UsageSnapshot ScriptedCredentialProvider::fetchUsage() {
    ++calls_;
    return fetch_();
}

UsageSnapshot ScriptedCredentialProvider::unconfiguredSnapshot() const {
    UsageSnapshot s;
    s.product = product_;
    s.planName = "未配置";
    s.authState = AuthState::needsAPIKey();
    return s;
}

UsageSnapshot makeSnapshot(ProductID id, std::optional<int> remainingPercent, std::string plan) {
    UsageSnapshot s;
    s.product = ProviderCatalog::product(id);
    s.planName = std::move(plan);
    s.subscriptionStatus = SubscriptionStatus::active;
    s.authState = AuthState::authenticated(AuthMethod::apiKey);
    s.source = SnapshotSource::officialAPI;
    if (remainingPercent) {
        // For example, remainingPercent 30 gives 100 and 70 as the window's third and fourth
        // fields; nullopt leaves windows empty.
        s.windows.push_back(QuotaWindow{QuotaWindowKind::rolling5Hours, "5 小时额度", 100, 100 - *remainingPercent,
                                        std::nullopt, MetricUnit::percent, std::nullopt});
    }
    return s;
}

void Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
}

bool Gate::wait() {
    std::unique_lock lock(mutex_);
    // open_ is never reset, so every wait after open() returns at once.
    return cv_.wait_for(lock, 10s, [&] { return open_; });
}

// The count is raised in its own scope, so the lock is released before wait() takes it again;
// waitUntilEntered sees the caller before it blocks.
void Gate::enter() {
    {
        std::lock_guard lock(mutex_);
        ++entered_;
        cv_.notify_all();
    }
    // enter() ignores the result, so it returns when the gate opens or after the 10 s timeout.
    wait();
}

bool Gate::waitUntilEntered(int count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return entered_ >= count; });
}

}  // namespace tallywick::test
