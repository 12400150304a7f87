/*
 * Turns a refresh outcome into the checks an inspection needs (the problem to show, and whether it
 * concerns credentials or transport), and shortens a keyring failure to one sentence. The three
 * RefreshOutcome queries read the same fields in the same order: an error message wins over a
 * snapshot, and a snapshot only counts when it has no figures.
 */
#include "providers/ProductInspection.h"

#include "presentation/MessageText.h"

#include "model/ProviderError.h"
#include "model/TallywickError.h"
#include "model/Translation.h"

namespace tallywick {

std::string keyringUnavailable(const std::exception& error) {
    std::string reason = describeError(error);
    // Its first sentence, in either language.
    if (auto end = reason.find("。"); end != std::string::npos) reason.resize(end);
    // The Chinese full stop is cut first, then ". ": "Secret Service is not running. Start it…"
    // becomes "Secret Service is not running"; a final "." with no space after it stays.
    if (auto end = reason.find(". "); end != std::string::npos) reason.resize(end);
    return formatText(tr("Keyring unavailable: {reason}"), {{"reason", reason}});
}

std::optional<std::string> RefreshOutcome::problem() const {
    if (errorMessage) return errorMessage;
    // A snapshot with figures yields no problem, even when it carries notes.
    if (snapshot && !hasFigures() && !snapshot->notes.empty()) return textOf(snapshot->notes.front());
    return std::nullopt;
}

bool RefreshOutcome::isCredentialProblem() const {
    if (errorMessage) {
        // With an error, the snapshot is not consulted; an error without a code compares unequal
        // to both codes, so it is not a credential problem.
        return errorCode == ProviderErrorCode::notConfigured || errorCode == ProviderErrorCode::authRequired;
    }
    if (snapshot && !hasFigures()) {
        auto kind = snapshot->authState.kind();
        return kind == AuthState::Case::needsLogin || kind == AuthState::Case::needsAPIKey;
    }
    return false;
}

bool RefreshOutcome::isTransportProblem() const {
    // Both a message and a code are needed; a code alone does not count.
    if (!errorMessage || !errorCode) return false;
    switch (*errorCode) {
        case ProviderErrorCode::network:
        case ProviderErrorCode::timeout:
        case ProviderErrorCode::rateLimited:
        case ProviderErrorCode::vendorError:
            return true;
        case ProviderErrorCode::notConfigured:
        case ProviderErrorCode::authRequired:
        case ProviderErrorCode::unreadableAnswer:
        case ProviderErrorCode::unsupported:
            return false;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

}  // namespace tallywick
