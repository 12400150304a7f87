#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "providers/ProviderCatalog.h"
#include "providers/TokenUsageProviding.h"
#include "store/TelemetryReporting.h"
#include "store/UsageDashboardStore.h"

namespace tallywick::test {

// Keeps every telemetry call for inspection.
class RecordingTelemetryReporter final : public TelemetryReporting {
public:
    struct Event {
        std::string name;
        TelemetryParameters parameters;
        bool operator==(const Event&) const = default;
    };

    void log(const std::string& message) override;
    void record(const ProviderTelemetryError& error, const TelemetryParameters& context) override;
    void logEvent(const std::string& name, const TelemetryParameters& parameters) override;
    void setCollectionEnabled(bool enabled) override;

    std::vector<Event> events() const;
    std::vector<Event> events(const std::string& name) const;
    std::vector<std::pair<ProviderTelemetryError, TelemetryParameters>> records() const;
    std::vector<bool> collectionSwitches() const;
    std::vector<std::string> logs() const;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::pair<ProviderTelemetryError, TelemetryParameters>> records_;
    std::vector<bool> switches_;
    std::vector<std::string> logs_;
};

// A sleep the test releases by hand: no interval is ever waited in real time.
class ManualSleep {
public:
    SleepFunction function();
    // Blocks until the loop has entered `count` sleeps in total; false after ~10 s.
    bool waitForSleeps(int count);
    // Lets the current sleep return true.
    void release();
    std::vector<double> requestedSeconds() const;
    int sleepCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<double> requested_;
    int releases_ = 0;
};

// A provider whose fetch runs the given function and counts its calls.
class ScriptedProvider : public TokenUsageProviding {
public:
    ScriptedProvider(ProductID id, std::function<UsageSnapshot()> fetch);
    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;
    int calls() const { return calls_; }

private:
    ProductDescriptor product_;
    std::function<UsageSnapshot()> fetch_;
    std::atomic<int> calls_{0};
};

// A token-plan provider with its unconfigured snapshot.
class ScriptedCredentialProvider final : public CredentialRequiredUsageProviding {
public:
    ScriptedCredentialProvider(ProductID id, std::function<UsageSnapshot()> fetch);
    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;
    UsageSnapshot unconfiguredSnapshot() const override;
    int calls() const { return calls_; }

private:
    ProductDescriptor product_;
    std::function<UsageSnapshot()> fetch_;
    std::atomic<int> calls_{0};
};

// A snapshot with one window of the given remaining ratio in percent (none: no window).
UsageSnapshot makeSnapshot(ProductID id, std::optional<int> remainingPercent = 50, std::string plan = "plan");

// A gate that blocks callers until opened; used to hold a fetch in flight.
class Gate {
public:
    void open();
    // Blocks until opened; false after ~10 s.
    bool wait();
    bool waitUntilEntered(int count);  // until `count` callers are waiting
    void enter();                      // counts a caller and waits

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    int entered_ = 0;
};

}  // namespace tallywick::test
