#include "providers/claude_code/ClaudeCodeUserSuppliedOAuthTokenProvider.h"

#include "model/PlatformTexts.h"
#include "model/VendorHosts.h"
#include "providers/claude_code/ClaudeCodeOAuthTokenExtractor.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

ClaudeCodeOAuthTokenInputError ClaudeCodeOAuthTokenInputError::unrecognizedToken() {
    return ClaudeCodeOAuthTokenInputError(std::string("未识别为 Claude Code OAuth token：应以 ") +
                                          vendor::claude::accessTokenPrefix + " 开头，或粘贴 " +
                                          platformtext::claudeCodeCredentialsItem + " 的 JSON 整段");
}

ClaudeCodeUserSuppliedOAuthTokenProvider::ClaudeCodeUserSuppliedOAuthTokenProvider(
    std::shared_ptr<const EnvironmentProviding> environment, std::shared_ptr<CredentialStoring> credentialStore)
    : environment_(std::move(environment)), credentialStore_(std::move(credentialStore)) {}

std::optional<std::string> ClaudeCodeUserSuppliedOAuthTokenProvider::environmentToken() const {
    if (auto value = environment_->value(environmentVariableName)) {
        auto trimmed = trimmedCredential(*value);
        if (!trimmed.empty()) return trimmed;
    }
    return std::nullopt;
}

std::optional<std::string> ClaudeCodeUserSuppliedOAuthTokenProvider::loadOAuthToken() {
    if (auto token = environmentToken()) return token;
    auto stored = credentialStore_->readSecret(keychainAccount);
    if (!stored) return std::nullopt;
    return ClaudeCodeOAuthTokenExtractor::extractToken(*stored);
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
