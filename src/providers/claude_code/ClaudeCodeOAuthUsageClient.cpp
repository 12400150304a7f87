#include "providers/claude_code/ClaudeCodeOAuthUsageClient.h"

namespace tallywick {

ClaudeCodeOAuthUsageClientError ClaudeCodeOAuthUsageClientError::httpStatus(long code) {
    return ClaudeCodeOAuthUsageClientError(Case::httpStatus, code,
                                           "Claude Code OAuth usage API 返回 HTTP " + std::to_string(code));
}

ClaudeCodeOAuthUsageClientError ClaudeCodeOAuthUsageClientError::invalidResponse() {
    return ClaudeCodeOAuthUsageClientError(Case::invalidResponse, 0, "Claude Code OAuth usage API 返回了无效响应");
}

ClaudeCodeOAuthUsageClient::ClaudeCodeOAuthUsageClient(std::string endpoint, std::shared_ptr<HttpTransport> transport,
                                                       std::string userAgent)
    : endpoint_(std::move(endpoint)), transport_(std::move(transport)), userAgent_(std::move(userAgent)) {}

HttpRequest ClaudeCodeOAuthUsageClient::request(const std::string& token) const {
    HttpRequest request;
    request.method = "GET";
    request.url = endpoint_;
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Accept", "application/json, text/plain, */*"},
                       {"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + token},
                       {"anthropic-beta", "oauth-2025-04-20"},
                       {"User-Agent", userAgent_}};
    return request;
}

ClaudeCodeOAuthUsageResponse ClaudeCodeOAuthUsageClient::fetchUsage(const std::string& token) const {
    const HttpResponse response = transport_->data(request(token));
    // A status the transport could not read is no HTTP answer at all.
    if (response.status < 100 || response.status > 999) throw ClaudeCodeOAuthUsageClientError::invalidResponse();
    if (response.status < 200 || response.status > 299) {
        throw ClaudeCodeOAuthUsageClientError::httpStatus(response.status);
    }
    return ClaudeCodeOAuthUsageResponse::decode(response.body);
}

}  // namespace tallywick
