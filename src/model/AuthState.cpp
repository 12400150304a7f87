/*
 * Turns an AuthState into the translated text shown to the user, its untranslated JSON case name,
 * and a comparison that looks only at the payload its case uses.
 */
#include "model/AuthState.h"

#include "model/Translation.h"

namespace tallywick {

std::string AuthState::displayName() const {
    switch (case_) {
        case Case::authenticated:
            // The method's display name fills the translated template, so translators can move it
            // within the sentence.
            return formatText(tr("Signed in with {method}"), {{"method", tallywick::displayName(method_)}});
        case Case::needsLogin:
            return formatText(tr("Needs {method}"), {{"method", tallywick::displayName(method_)}});
        case Case::unavailable:
            return tr("Not available");
        case Case::failed:
            return tr("Sign-in failed");
        case Case::needsAPIKey:
            return tr("Needs an API key");
    }
    // Reached only when the case holds a value outside the enumeration.
    return "";
}

std::string_view AuthState::caseName() const {
    switch (case_) {
        case Case::authenticated:
            return "authenticated";
        case Case::needsLogin:
            return "needsLogin";
        case Case::unavailable:
            return "unavailable";
        case Case::failed:
            return "failed";
        case Case::needsAPIKey:
            return "needsAPIKey";
    }
    return "";
}

bool AuthState::operator==(const AuthState& other) const {
    if (case_ != other.case_) return false;
    // The cases already match, so only the payload that case carries is compared; needsAPIKey has
    // none.
    switch (case_) {
        case Case::authenticated:
        case Case::needsLogin:
            return method_ == other.method_;
        case Case::unavailable:
        case Case::failed:
            return text_ == other.text_;
        case Case::needsAPIKey:
            return true;
    }
    return false;
}

}  // namespace tallywick
