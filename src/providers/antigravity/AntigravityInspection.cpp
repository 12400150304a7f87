/*
 * Tells whether Antigravity's language server runs, trusting what the refresh just saw and asking
 * the locator only when the refresh left neither a snapshot nor an error. The setup and credential
 * steps are fixed texts.
 */
#include "providers/antigravity/AntigravityInspection.h"

#include "model/Translation.h"
#include "providers/antigravity/ProcListeningPortReader.h"
#include "providers/antigravity/ProcessAntigravityLanguageServerLocator.h"

namespace tallywick {

AntigravityInspection::AntigravityInspection(std::shared_ptr<const AntigravityLanguageServerLocating> locator)
    : locator_(std::move(locator)) {}

std::shared_ptr<const AntigravityLanguageServerLocating> AntigravityInspection::defaultLocator() {
    return std::make_shared<ProcessAntigravityLanguageServerLocator>(
        &ProcessAntigravityLanguageServerLocator::defaultRunner, AntigravitySystemCommands{},
        std::make_shared<ProcListeningPortReader>());
}

LocalFindings AntigravityInspection::inspect(const RefreshOutcome& outcome) const {
    bool running;
    // Any error counts as running. Only a snapshot with no windows and a needsLogin state counts
    // as not running, e.g. empty windows plus needsLogin gives false.
    if (outcome.snapshot || outcome.errorMessage) {
        // The provider answers a missing server with a login prompt and no windows.
        running = !(outcome.snapshot && outcome.snapshot->windows.empty() &&
                    outcome.snapshot->authState.kind() == AuthState::Case::needsLogin);
    } else {
        // With no locator, the server reads as not running.
        running = locator_ && locator_->locate().has_value();
    }
    LocalFindings f;
    f.found.push_back(running ? tr("Antigravity's language server is running") : tr("Antigravity is not running"));
    // The running server is the only source this inspection reports.
    f.hasSource = running;
    f.setUpStep = tr("Start Antigravity and sign in");
    f.credentialStep = tr("Sign in to your Google account in Antigravity");
    return f;
}

}  // namespace tallywick
