#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tallywick {

// Where the Claude Code OAuth access token comes from. Blocking; throws when its store fails.
class ClaudeCodeOAuthTokenProviding {
public:
    virtual ~ClaudeCodeOAuthTokenProviding() = default;
    virtual std::optional<std::string> loadOAuthToken() = 0;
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
