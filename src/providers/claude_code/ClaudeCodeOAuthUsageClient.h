#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "model/ProviderError.h"
#include "model/TallywickError.h"
#include "platform/HttpTransport.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageResponse.h"

namespace tallywick {

class ClaudeCodeOAuthUsageClientError : public TallywickError {
public:
    enum class Case { httpStatus, invalidResponse, rateLimited, insufficientScope };

    static ClaudeCodeOAuthUsageClientError httpStatus(long code);
    static ClaudeCodeOAuthUsageClientError invalidResponse();
    // HTTP 429, with the wait of its retry-after header when it named one.
    static ClaudeCodeOAuthUsageClientError rateLimited(std::optional<std::chrono::seconds> retryAfter);
    // HTTP 403 because the token lacks the user:profile scope (a token made for scripts).
    static ClaudeCodeOAuthUsageClientError insufficientScope();

    Case kind() const { return case_; }
    long statusCode() const { return code_; }
    // What kind of failure it is: a refused token (401, 403) needs a login, 429 is a wait, an
    // answer without a readable status cannot be read, anything else is the vendor's failure.
    ProviderErrorCode failureCode() const;
    std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }

    // A retry-after value: whole seconds, or an HTTP date (relative to `now`). None when
    // it is neither; a date in the past is no wait. Capped at a day.
    static std::optional<std::chrono::seconds> parseRetryAfter(const std::string& value,
                                                               std::chrono::system_clock::time_point now);

private:
    ClaudeCodeOAuthUsageClientError(Case c, long code, Message problem,
                                    std::optional<std::chrono::seconds> retryAfter = std::nullopt)
        : TallywickError(std::move(problem)), case_(c), code_(code), retryAfter_(retryAfter) {}
    Case case_;
    long code_;
    std::optional<std::chrono::seconds> retryAfter_;
};

// One GET of the OAuth usage endpoint with the user's Claude Code access token.
class ClaudeCodeOAuthUsageClient {
public:
    ClaudeCodeOAuthUsageClient(std::string endpoint, std::shared_ptr<HttpTransport> transport, std::string userAgent);

    // Throws the transport's error, ClaudeCodeOAuthUsageClientError for a status outside
    // 200–299 (the body is only looked at for the 403 scope error), or JsonDecodingError for
    // a body that does not decode.
    ClaudeCodeOAuthUsageResponse fetchUsage(const std::string& token) const;

    // The exact request sent for a token.
    HttpRequest request(const std::string& token) const;

    const std::string& endpoint() const { return endpoint_; }
    const std::string& userAgent() const { return userAgent_; }

private:
    std::string endpoint_;
    std::shared_ptr<HttpTransport> transport_;
    std::string userAgent_;
};

}  // namespace tallywick
