#pragma once

#include <optional>
#include <string>
#include <utility>

#include "model/Time.h"

namespace tallywick {

// A Claude Code OAuth access token and where it came from.
struct ClaudeCodeOAuthCredential {
    enum class Source {
        environment,  // CLAUDE_CODE_OAUTH_TOKEN
        pasted,       // the token the user pasted in the settings
        localLogin,   // Claude Code's own login file on this machine
    };

    std::string token;  // a secret: never print or log it
    Source source = Source::pasted;
    // Known for the local login only.
    std::optional<std::string> subscriptionType;
    std::optional<TimePoint> expiresAt;
};

// Where the Claude Code OAuth access token comes from. Blocking; throws when its store fails.
class ClaudeCodeOAuthTokenProviding {
public:
    virtual ~ClaudeCodeOAuthTokenProviding() = default;
    virtual std::optional<std::string> loadOAuthToken() = 0;

    // The token with its source; providers that know only the token report it as pasted.
    virtual std::optional<ClaudeCodeOAuthCredential> loadOAuthCredential() {
        auto token = loadOAuthToken();
        if (!token) return std::nullopt;
        return ClaudeCodeOAuthCredential{std::move(*token), ClaudeCodeOAuthCredential::Source::pasted, {}, {}};
    }
};

// A fixed token (fixtures and tests).
class StaticClaudeCodeOAuthTokenProvider final : public ClaudeCodeOAuthTokenProviding {
public:
    explicit StaticClaudeCodeOAuthTokenProvider(std::optional<std::string> token) : token_(std::move(token)) {}
    std::optional<std::string> loadOAuthToken() override { return token_; }

private:
    std::optional<std::string> token_;
};

}  // namespace tallywick
