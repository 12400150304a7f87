/*
 * Classifies what a refresh returned for the doctor. fitsSentence matches a message against a
 * template sentence, comparing only its fixed words in order. namesAnyProduct checks a message
 * against one error text built for every catalog product. RefreshOutcome uses both to sort a
 * failure into a credential problem, a transport problem or neither. Because the comparison texts
 * come from tr, matching works in the language in use.
 */
#include "app/doctor/ProductInspection.h"

#include "model/ProviderCatalog.h"
#include "model/ProviderError.h"
#include "model/TallywickError.h"
#include "model/Translation.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"

namespace tallywick {

namespace {

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The products' own errors, made in the language in use, tell the kind of failure apart; only
// their fixed words are compared, whatever the placeholders were filled with.
bool namesAnyProduct(const std::string& message, std::string (*errorFor)(ProductID)) {
    // The check covers all of ProviderCatalog::defaultProducts(), so a message built for any
    // product counts, not only the one being diagnosed.
    for (const auto& product : ProviderCatalog::defaultProducts()) {
        if (contains(message, errorFor(product.id))) return true;
    }
    return false;
}

}  // namespace

// Splits the sentence at each {placeholder} and requires every fixed piece to appear in the
// message, each after the end of the previous one. For example, "login expired (HTTP {status}):
// run codex" needs "login expired (HTTP " and then "): run codex" to appear later. A trailing
// placeholder leaves an empty last piece, which is skipped.
bool fitsSentence(const std::string& message, std::string_view sentence) {
    std::size_t from = 0;
    std::size_t position = 0;
    while (position <= sentence.size()) {
        const std::size_t open = sentence.find('{', position);
        const std::size_t close = open == std::string_view::npos ? open : sentence.find('}', open);
        const std::string_view piece =
            sentence.substr(position, (close == std::string_view::npos ? sentence.size() : open) - position);
        if (!piece.empty()) {
            const std::size_t found = message.find(piece, from);
            if (found == std::string::npos) return false;
            from = found + piece.size();
        }
        if (close == std::string_view::npos) break;
        position = close + 1;
    }
    return true;
}

// Keeps only the first sentence of the error's description. It cuts at the first Chinese full stop
// and then at the first ". ", so a description of several sentences becomes one short reason.
std::string keyringUnavailable(const std::exception& error) {
    std::string reason = describeError(error);
    // Its first sentence, in either language.
    if (auto end = reason.find("。"); end != std::string::npos) reason.resize(end);
    if (auto end = reason.find(". "); end != std::string::npos) reason.resize(end);
    return formatText(tr("Keyring unavailable: {reason}"), {{"reason", reason}});
}

// An error message wins. Otherwise, a snapshot without figures gives its first note, and nothing
// else gives a problem.
std::optional<std::string> RefreshOutcome::problem() const {
    if (errorMessage) return errorMessage;
    if (snapshot && !hasFigures() && !snapshot->notes.empty()) return snapshot->notes.front();
    return std::nullopt;
}

bool RefreshOutcome::isCredentialProblem() const {
    if (errorMessage) {
        // ProviderError.authenticationRequired, and the expired logins and cookies the
        // adapters name as such.
        const auto required = [](ProductID id) { return ProviderError::authenticationRequired(id).description(); };
        // Any one of the four forms counts: a product's authenticationRequired text, or one of
        // three templates for an expired Claude Code, Codex or MiMo login.
        return namesAnyProduct(*errorMessage, required) ||
               fitsSentence(*errorMessage, ClaudeCodeCredentialsFile::expiredReason()) ||
               fitsSentence(*errorMessage, tr("Codex's ChatGPT login expired (HTTP {status}): run codex in a "
                                              "terminal to log in again")) ||
               fitsSentence(*errorMessage,
                            tr("The MiMo login cookie is no longer valid; copy it from the console again."));
    }
    // Without an error, a snapshot that holds no figures counts when its auth state asks for a
    // login or an API key.
    if (snapshot && !hasFigures()) {
        auto kind = snapshot->authState.kind();
        return kind == AuthState::Case::needsLogin || kind == AuthState::Case::needsAPIKey;
    }
    return false;
}

bool RefreshOutcome::isTransportProblem() const {
    if (!errorMessage) return false;
    // The message's start is transportFailed's own words with an empty message.
    const auto failed = [](ProductID id) { return ProviderError::transportFailed(id, "").description(); };
    // A plain substring test, so extra text after the transport words still matches.
    return namesAnyProduct(*errorMessage, failed);
}

}  // namespace tallywick
