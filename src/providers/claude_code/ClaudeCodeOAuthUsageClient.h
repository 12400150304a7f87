#pragma once

#include <memory>
#include <string>

#include "model/TallywickError.h"
#include "platform/HttpTransport.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageResponse.h"

namespace tallywick {

class ClaudeCodeOAuthUsageClientError : public TallywickError {
public:
    enum class Case { httpStatus, invalidResponse };

    static ClaudeCodeOAuthUsageClientError httpStatus(long code);
    static ClaudeCodeOAuthUsageClientError invalidResponse();

    Case kind() const { return case_; }
    long statusCode() const { return code_; }

private:
    ClaudeCodeOAuthUsageClientError(Case c, long code, const std::string& description)
        : TallywickError(description), case_(c), code_(code) {}
    Case case_;
    long code_;
};

// One GET of the OAuth usage endpoint with the user's Claude Code access token.
class ClaudeCodeOAuthUsageClient {
public:
    ClaudeCodeOAuthUsageClient(std::string endpoint, std::shared_ptr<HttpTransport> transport, std::string userAgent);

    // Throws the transport's error, ClaudeCodeOAuthUsageClientError for a status outside
    // 200–299 (the body is dropped), or JsonDecodingError for a body that does not decode.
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
