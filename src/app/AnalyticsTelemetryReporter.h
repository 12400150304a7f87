#pragma once

#include "app/AnalyticsClient.h"
#include "store/TelemetryReporting.h"

namespace tallywick {

// TelemetryReporting over the analytics client: breadcrumbs, non-fatal records with the
// context as custom keys, events, and both collection switches.
class AnalyticsTelemetryReporter final : public TelemetryReporting {
public:
    explicit AnalyticsTelemetryReporter(AnalyticsClient& client = AnalyticsClient::shared()) : client_(client) {}

    void log(const std::string& message) override { client_.log(message); }
    void record(const ProviderTelemetryError& error, const TelemetryParameters& context) override;
    void logEvent(const std::string& name, const TelemetryParameters& parameters) override {
        client_.logEvent(name, parameters);
    }
    void setCollectionEnabled(bool enabled) override {
        client_.setCrashCollectionEnabled(enabled);
        client_.setAnalyticsCollectionEnabled(enabled);
    }

private:
    AnalyticsClient& client_;
};

}  // namespace tallywick
