/*
 * Builds one GET request to the ChatGPT usage endpoint from the login's tokens and sends it
 * through the shared HttpTransport. A 2xx body goes to CodexLiveUsageResponse::decode. Any other
 * status is thrown as a CodexLiveUsageClientError, and its code() sorts the failure into the
 * provider's error kinds.
 */
#include "providers/codex/CodexLiveUsageClient.h"

namespace tallywick {

CodexLiveUsageClientError CodexLiveUsageClientError::httpStatus(long code) {
    return CodexLiveUsageClientError(
        Case::httpStatus, code,
        Message::of("ChatGPT usage API returned HTTP {status}", {{"status", MessageValue::integer(code)}}));
}

CodexLiveUsageClientError CodexLiveUsageClientError::invalidResponse() {
    return CodexLiveUsageClientError(Case::invalidResponse, 0,
                                     Message::of("ChatGPT usage API returned an invalid answer"));
}

ProviderErrorCode CodexLiveUsageClientError::code() const {
    // invalidResponse carries a code of 0, so without this first check it would fall through to
    // vendorError instead of unreadableAnswer.
    if (case_ == Case::invalidResponse) return ProviderErrorCode::unreadableAnswer;
    if (loginExpired()) return ProviderErrorCode::authRequired;
    if (code_ == 429) return ProviderErrorCode::rateLimited;
    return ProviderErrorCode::vendorError;
}

CodexLiveUsageClient::CodexLiveUsageClient(std::string endpoint, std::shared_ptr<HttpTransport> transport)
    : endpoint_(std::move(endpoint)), transport_(std::move(transport)) {}

HttpRequest CodexLiveUsageClient::request(const CodexChatGPTTokens& tokens) const {
    HttpRequest request;
    request.method = "GET";
    request.url = endpoint_;
    request.timeout = std::chrono::seconds(60);
    request.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + tokens.accessToken}};
    // The account header is sent only when the login names an account; the bearer token is always
    // sent.
    if (tokens.accountID) request.headers.emplace_back("ChatGPT-Account-Id", *tokens.accountID);
    return request;
}

CodexLiveUsageResponse CodexLiveUsageClient::fetchUsage(const CodexChatGPTTokens& tokens) const {
    const HttpResponse response = transport_->data(request(tokens));
    // A status the transport could not read is no HTTP answer at all.
    if (response.status < 100 || response.status > 999) throw CodexLiveUsageClientError::invalidResponse();
    // Statuses 100–199 and 300–399 fail here too: a 302 redirect becomes vendorError through
    // code(), and a 401 becomes authRequired.
    if (response.status < 200 || response.status > 299) throw CodexLiveUsageClientError::httpStatus(response.status);
    return CodexLiveUsageResponse::decode(response.body);
}

}  // namespace tallywick
