#include "providers/claude_code/ClaudeCodeUserSuppliedOAuthTokenProvider.h"

#include "model/PlatformTexts.h"
#include "model/VendorHosts.h"
#include "providers/claude_code/ClaudeCodeOAuthTokenExtractor.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

ClaudeCodeOAuthTokenInputError ClaudeCodeOAuthTokenInputError::unrecognizedToken() {
    return ClaudeCodeOAuthTokenInputError(Message::of(
        "Not a Claude Code OAuth token: it should start with {prefix}, or paste the whole JSON of {item}",
        {{"prefix", vendor::claude::accessTokenPrefix}, {"item", platformtext::claudeCodeCredentialsItem}}));
}

ClaudeCodeUserSuppliedOAuthTokenProvider::ClaudeCodeUserSuppliedOAuthTokenProvider(
    std::shared_ptr<const EnvironmentProviding> environment, std::shared_ptr<CredentialStoring> credentialStore,
    std::optional<ClaudeCodeCredentialsFile> localLogin)
    : environment_(std::move(environment)),
      credentialStore_(std::move(credentialStore)),
      localLogin_(std::move(localLogin)) {}

std::optional<std::string> ClaudeCodeUserSuppliedOAuthTokenProvider::environmentToken() const {
    if (auto value = environment_->value(environmentVariableName)) {
        auto trimmed = trimmedCredential(*value);
        if (!trimmed.empty()) return trimmed;
    }
    return std::nullopt;
}

std::optional<std::string> ClaudeCodeUserSuppliedOAuthTokenProvider::loadOAuthToken() {
    auto credential = loadOAuthCredential();
    if (!credential) return std::nullopt;
    return std::move(credential->token);
}

std::optional<ClaudeCodeOAuthCredential> ClaudeCodeUserSuppliedOAuthTokenProvider::loadOAuthCredential() {
    using Source = ClaudeCodeOAuthCredential::Source;
    if (auto token = environmentToken())
        return ClaudeCodeOAuthCredential{std::move(*token), Source::environment, {}, {}};
    std::exception_ptr storeFailure;
    try {
        if (auto stored = credentialStore_->readSecret(keychainAccount)) {
            if (auto token = ClaudeCodeOAuthTokenExtractor::extractToken(*stored)) {
                return ClaudeCodeOAuthCredential{std::move(*token), Source::pasted, {}, {}};
            }
        }
    } catch (const std::exception&) {
        // A locked or missing keyring must not hide Claude Code's own login.
        storeFailure = std::current_exception();
    }
    if (localLogin_) {
        if (auto login = localLogin_->read()) {
            return ClaudeCodeOAuthCredential{std::move(login->accessToken), Source::localLogin,
                                             std::move(login->subscriptionType), login->expiresAt};
        }
    }
    if (storeFailure) std::rethrow_exception(storeFailure);
    return std::nullopt;
}

std::optional<ClaudeCodeCredentialsFile::Status> ClaudeCodeUserSuppliedOAuthTokenProvider::localLoginStatus(
    TimePoint now) {
    if (!localLogin_) return std::nullopt;
    return localLogin_->status(now);
}

void ClaudeCodeUserSuppliedOAuthTokenProvider::saveUserToken(const std::string& text) {
    const std::string trimmed = trimmedCredential(text);
    if (trimmed.empty()) {
        clearUserToken();
        return;
    }
    auto token = ClaudeCodeOAuthTokenExtractor::extractToken(trimmed);
    if (!token) throw ClaudeCodeOAuthTokenInputError::unrecognizedToken();
    // Only the token: the rest of a credentials document (its refresh token) is not ours to keep.
    credentialStore_->saveSecret(*token, keychainAccount);
}

void ClaudeCodeUserSuppliedOAuthTokenProvider::clearUserToken() { credentialStore_->deleteSecret(keychainAccount); }

bool ClaudeCodeUserSuppliedOAuthTokenProvider::hasUserSuppliedToken() {
    if (environmentToken()) return true;
    try {
        auto stored = credentialStore_->readSecret(keychainAccount);
        return stored && !trimmedCredential(*stored).empty();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tallywick
