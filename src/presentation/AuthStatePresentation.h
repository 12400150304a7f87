#pragma once

#include <string>
#include <string_view>

#include "model/AuthState.h"
#include "presentation/QuotaStatusBadge.h"
#include "presentation/Tint.h"

namespace tallywick {

// How an authentication state is shown: the product header's badge and the menu-bar marker.
struct AuthStatePresentation {
    std::string text;  // always the state's display name
    std::string_view systemImage;
    Tint tint;

    static AuthStatePresentation of(const AuthState& state);

    QuotaStatusBadge badge() const { return {text, std::string(systemImage), tint}; }
};

// needsLogin, failed and needsAPIKey ask the user to act, so menu-bar rows mark them.
bool needsUserAction(const AuthState& state);

}  // namespace tallywick
