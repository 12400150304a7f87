#pragma once

#include <optional>
#include <string>

#include "model/Time.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"

namespace tallywick {

// Saves and clears the Claude Code OAuth token the user pasted in.
class ClaudeCodeOAuthTokenWriting {
public:
    virtual ~ClaudeCodeOAuthTokenWriting() = default;
    virtual void saveUserToken(const std::string& token) = 0;
    virtual void clearUserToken() = 0;
    virtual bool hasUserSuppliedToken() = 0;

    // Claude Code's own login on this machine, described without its token; none when the
    // writer does not look at it. Never throws.
    virtual std::optional<ClaudeCodeCredentialsFile::Status> localLoginStatus(TimePoint /*now*/) {
        return std::nullopt;
    }
};

}  // namespace tallywick
