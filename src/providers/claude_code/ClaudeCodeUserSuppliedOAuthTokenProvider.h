#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/TallywickError.h"
#include "platform/CredentialStoring.h"
#include "platform/Environment.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"
#include "providers/claude_code/ClaudeCodeOAuthTokenProviding.h"
#include "providers/claude_code/ClaudeCodeOAuthTokenWriting.h"

namespace tallywick {

// The pasted text holds no Claude Code OAuth access token.
class ClaudeCodeOAuthTokenInputError : public TallywickError {
public:
    enum class Case { unrecognizedToken };
    static ClaudeCodeOAuthTokenInputError unrecognizedToken();
    Case kind() const { return Case::unrecognizedToken; }

private:
    using TallywickError::TallywickError;
};

// The Claude Code OAuth token: CLAUDE_CODE_OAUTH_TOKEN when set, else the token the user
// pasted, kept in the secret store, else Claude Code's own login file on this machine (when
// one is given; only ever read, never refreshed). A pasted credentials document (Claude
// Code's ~/.claude/.credentials.json) is reduced to its access token before it is stored.
class ClaudeCodeUserSuppliedOAuthTokenProvider final : public ClaudeCodeOAuthTokenProviding,
                                                       public ClaudeCodeOAuthTokenWriting {
public:
    static constexpr const char* environmentVariableName = "CLAUDE_CODE_OAUTH_TOKEN";
    // The account of the secret-store item that holds the pasted token.
    static constexpr const char* keychainAccount = "claude-code-oauth-token";

    ClaudeCodeUserSuppliedOAuthTokenProvider(std::shared_ptr<const EnvironmentProviding> environment,
                                             std::shared_ptr<CredentialStoring> credentialStore,
                                             std::optional<ClaudeCodeCredentialsFile> localLogin = std::nullopt);

    // The environment variable (trimmed, unchecked), else the token found in the stored text,
    // else the local login's. Throws when the secret store fails and there is no local login,
    // and ClaudeCodeCredentialsFileError when the login file is there but unusable.
    std::optional<std::string> loadOAuthToken() override;
    std::optional<ClaudeCodeOAuthCredential> loadOAuthCredential() override;

    // A blank text clears the stored token; a text without a token fails with
    // unrecognizedToken and keeps the stored one.
    void saveUserToken(const std::string& text) override;
    void clearUserToken() override;
    // Whether any token text is configured (no form check); false when the store fails.
    bool hasUserSuppliedToken() override;
    std::optional<ClaudeCodeCredentialsFile::Status> localLoginStatus(TimePoint now) override;

private:
    std::optional<std::string> environmentToken() const;

    std::shared_ptr<const EnvironmentProviding> environment_;
    std::shared_ptr<CredentialStoring> credentialStore_;
    std::optional<ClaudeCodeCredentialsFile> localLogin_;
};

}  // namespace tallywick
