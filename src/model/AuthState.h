#pragma once

#include <string>

#include "model/Enumerations.h"
#include "model/Message.h"

namespace tallywick {

// The authentication situation of a product. Equality: same case and equal payload.
class AuthState {
public:
    enum class Case { authenticated, needsLogin, unavailable, failed, needsAPIKey };

    static AuthState authenticated(AuthMethod method) { return AuthState(Case::authenticated, method, {}); }
    static AuthState needsLogin(AuthMethod preferred) { return AuthState(Case::needsLogin, preferred, {}); }
    static AuthState unavailable(Message reason) { return AuthState(Case::unavailable, {}, std::move(reason)); }
    static AuthState failed(Message message) { return AuthState(Case::failed, {}, std::move(message)); }
    static AuthState needsAPIKey() { return AuthState(Case::needsAPIKey, {}, {}); }

    Case kind() const { return case_; }
    // The method of `authenticated`, the preferred method of `needsLogin`.
    AuthMethod method() const { return method_; }
    // The reason of `unavailable`, the message of `failed`.
    const Message& text() const { return text_; }

    std::string displayName() const;
    // "authenticated", "needsLogin", … as the case is written in JSON.
    std::string_view caseName() const;

    bool operator==(const AuthState& other) const;

private:
    AuthState(Case c, AuthMethod method, Message text) : case_(c), method_(method), text_(std::move(text)) {}
    Case case_;
    AuthMethod method_ = AuthMethod::systemSession;
    Message text_;
};

}  // namespace tallywick
