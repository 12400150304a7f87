#pragma once

#include <map>
#include <string>

#include "model/Enumerations.h"

namespace tallywick {

using TelemetryParameters = std::map<std::string, std::string>;

// The error value handed to the reporter for every recorded failure.
struct ProviderTelemetryError {
    static constexpr const char* domain = "Tallywick.ProviderError";
    static constexpr int code = 0;
    ProductID productID;
    std::string message;

    bool operator==(const ProviderTelemetryError&) const = default;
};

// Anonymous usage events and non-fatal error reports. Parameters carry product identifiers
// and counts only, never a credential. Implementations must be callable from any thread.
class TelemetryReporting {
public:
    virtual ~TelemetryReporting() = default;
    virtual void log(const std::string& message) = 0;
    virtual void record(const ProviderTelemetryError& error, const TelemetryParameters& context) = 0;
    virtual void logEvent(const std::string& name, const TelemetryParameters& parameters) = 0;
    virtual void setCollectionEnabled(bool enabled) = 0;

    void record(const ProviderTelemetryError& error) { record(error, {}); }
    void logEvent(const std::string& name) { logEvent(name, {}); }
};

class NoopTelemetryReporter final : public TelemetryReporting {
public:
    void log(const std::string&) override {}
    void record(const ProviderTelemetryError&, const TelemetryParameters&) override {}
    void logEvent(const std::string&, const TelemetryParameters&) override {}
    void setCollectionEnabled(bool) override {}
};

}  // namespace tallywick
