/*
 * Builds the local findings shown for the Grok product: fixed set-up and credential hints, a
 * billing-page hint, and one line about the login file. The path comes from
 * GrokAuthFile::defaultPath through the shared environment. The file is read only when it exists,
 * and a TallywickError from either step becomes a finding instead of escaping.
 */
#include "providers/grok/GrokInspection.h"

#include <system_error>

#include "model/TallywickError.h"
#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "providers/cursor/CursorWiring.h"
#include "providers/grok/GrokAuthFile.h"

namespace tallywick {

GrokInspection::GrokInspection(std::shared_ptr<const EnvironmentProviding> environment)
    : environment_(std::move(environment)) {}

LocalFindings GrokInspection::inspect(const RefreshOutcome& outcome) const {
    LocalFindings f;
    f.setUpStep = tr("Install the Grok command-line program and run grok to sign in");
    f.credentialStep = tr("Run grok in a terminal: it renews its login when used");
    // A signed-in account without usage data reads without figures; the vendor's page has them.
    const std::string billingPage = formatText(tr("See the subscription's limits at {host} → Settings → Billing"),
                                               {{"host", vendor::grok::consumerWebHost}});
    // All four must hold: a snapshot, no error message, no windows and an authenticated state. A
    // failed or signed-out refresh gets no billing-page step.
    if (outcome.snapshot && !outcome.errorMessage && outcome.snapshot->windows.empty() &&
        outcome.snapshot->authState.kind() == AuthState::Case::authenticated) {
        f.failureStep = billingPage;
    }
    try {
        const auto file = GrokAuthFile::defaultPath(*environment_);
        const std::string shown = displayPath(file, *environment_);
        std::error_code ec;
        // An error from exists, such as a denied permission, sets ec and yields false, so it is
        // reported as not found rather than thrown.
        if (!std::filesystem::exists(file, ec)) {
            f.found.push_back(formatText(tr("{path} not found"), {{"path", shown}}));
            return f;
        }
        const GrokLogin login = GrokAuthFile::read(file);
        f.found.push_back(formatText(tr("Found {path} ({state})"), {{"path", shown}, {"state", login.summary()}}));
        // Any kind but none counts as a source, the unreadable kind included.
        if (login.kind != GrokLogin::Kind::none) f.hasSource = true;
    } catch (const TallywickError& error) {
        f.found.push_back(
            formatText(tr("Cannot tell where the Grok login is: {reason}"), {{"reason", error.description()}}));
    }
    return f;
}

}  // namespace tallywick
