/*
 * Reports a provider error as one non-fatal record that carries its context.
 */
#include "app/AnalyticsTelemetryReporter.h"

namespace tallywick {

void AnalyticsTelemetryReporter::record(const ProviderTelemetryError& error, const TelemetryParameters& context) {
    // The context becomes custom keys before the record is made, so that the record goes out with
    // them.
    for (const auto& [key, value] : context) client_.setCustomValue(key, value);
    client_.recordNonFatal(ProviderTelemetryError::domain, ProviderTelemetryError::code, error.message);
}

}  // namespace tallywick
