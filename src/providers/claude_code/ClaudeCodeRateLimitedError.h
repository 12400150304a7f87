#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "model/TallywickError.h"

namespace tallywick {

// Claude's usage endpoint asked us to slow down (HTTP 429). Carries the wait the answer's
// retry-after header named, so that the timed refresh does not ask again before it is over.
class ClaudeCodeRateLimitedError : public TallywickError {
public:
    ClaudeCodeRateLimitedError(const std::string& description, std::optional<std::chrono::seconds> retryAfter)
        : TallywickError(description), retryAfter_(retryAfter) {}

    std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }

private:
    std::optional<std::chrono::seconds> retryAfter_;
};

}  // namespace tallywick
