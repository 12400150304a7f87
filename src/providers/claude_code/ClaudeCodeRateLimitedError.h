#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "model/ProviderError.h"

namespace tallywick {

// Claude's usage endpoint asked us to slow down (HTTP 429). A ProviderError coded rateLimited
// that also carries the wait the answer's retry-after header named, so that the timed refresh
// does not ask again before it is over.
class ClaudeCodeRateLimitedError : public ProviderError {
public:
    // The failed request as it reads, with what the vendor said in its detail.
    static ClaudeCodeRateLimitedError make(Message detail, std::optional<std::chrono::seconds> retryAfter) {
        return ClaudeCodeRateLimitedError(
            ProviderError::transportFailed(ProductID::claudeCode, std::move(detail), ProviderErrorCode::rateLimited),
            retryAfter);
    }

    std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }

private:
    ClaudeCodeRateLimitedError(ProviderError failure, std::optional<std::chrono::seconds> retryAfter)
        : ProviderError(std::move(failure)), retryAfter_(retryAfter) {}

    std::optional<std::chrono::seconds> retryAfter_;
};

}  // namespace tallywick
