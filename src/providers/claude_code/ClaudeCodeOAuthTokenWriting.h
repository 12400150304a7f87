#pragma once

#include <string>

namespace tallywick {

// Saves and clears the Claude Code OAuth token the user pasted in.
class ClaudeCodeOAuthTokenWriting {
public:
    virtual ~ClaudeCodeOAuthTokenWriting() = default;
    virtual void saveUserToken(const std::string& token) = 0;
    virtual void clearUserToken() = 0;
    virtual bool hasUserSuppliedToken() = 0;
};

}  // namespace tallywick
