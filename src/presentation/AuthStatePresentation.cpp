/*
 * Maps each authentication case to its badge text, symbol name and tint, and decides which cases
 * ask the user to act. Login problems and a missing API key take the depleted status colour as an
 * alarm.
 */
#include "presentation/AuthStatePresentation.h"

#include "presentation/TallywickGlass.h"

namespace tallywick {

AuthStatePresentation AuthStatePresentation::of(const AuthState& state) {
    constexpr auto alarm = TallywickGlass::StatusPalette::depleted;
    switch (state.kind()) {
        case AuthState::Case::authenticated:
            return {state.displayName(), "person.crop.circle.badge.checkmark", Tint::secondary()};
        case AuthState::Case::needsLogin:
        case AuthState::Case::failed:
            return {state.displayName(), "person.crop.circle.badge.exclamationmark", alarm};
        case AuthState::Case::unavailable:
            return {state.displayName(), "person.crop.circle.badge.xmark", Tint::secondary()};
        case AuthState::Case::needsAPIKey:
            return {state.displayName(), "key.fill", alarm};
    }
    // Reached only when kind() holds a value outside the listed cases, which is then shown like
    // unavailable.
    return {state.displayName(), "person.crop.circle.badge.xmark", Tint::secondary()};
}

bool needsUserAction(const AuthState& state) {
    switch (state.kind()) {
        case AuthState::Case::needsLogin:
        case AuthState::Case::failed:
        case AuthState::Case::needsAPIKey:
            return true;
        case AuthState::Case::authenticated:
        case AuthState::Case::unavailable:
            return false;
    }
    // Such an unlisted value counts as needing no action.
    return false;
}

}  // namespace tallywick
