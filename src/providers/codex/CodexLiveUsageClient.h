#pragma once

#include <memory>
#include <string>

#include "model/ProviderError.h"
#include "model/TallywickError.h"
#include "platform/HttpTransport.h"
#include "providers/codex/CodexAuthFile.h"
#include "providers/codex/CodexLiveUsageResponse.h"

namespace tallywick {

class CodexLiveUsageClientError : public TallywickError {
public:
    enum class Case { httpStatus, invalidResponse };

    static CodexLiveUsageClientError httpStatus(long code);
    static CodexLiveUsageClientError invalidResponse();

    Case kind() const { return case_; }
    long statusCode() const { return code_; }
    // 401 or 403: the ChatGPT login's token is no longer accepted.
    bool loginExpired() const { return case_ == Case::httpStatus && (code_ == 401 || code_ == 403); }
    // The kind of failure: authRequired for an expired login, rateLimited for 429, vendorError
    // for any other status; unreadableAnswer when no status could be read.
    ProviderErrorCode code() const;

private:
    CodexLiveUsageClientError(Case c, long code, Message problem)
        : TallywickError(std::move(problem)), case_(c), code_(code) {}
    Case case_;
    long code_;
};

// One GET of the ChatGPT usage endpoint with the tokens of Codex's ChatGPT login.
class CodexLiveUsageClient {
public:
    CodexLiveUsageClient(std::string endpoint, std::shared_ptr<HttpTransport> transport);

    // Throws the transport's error, CodexLiveUsageClientError for a status outside 200–299
    // (the body is dropped), or JsonDecodingError for a body that does not decode.
    CodexLiveUsageResponse fetchUsage(const CodexChatGPTTokens& tokens) const;

    // The exact request sent for these tokens.
    HttpRequest request(const CodexChatGPTTokens& tokens) const;

    const std::string& endpoint() const { return endpoint_; }

private:
    std::string endpoint_;
    std::shared_ptr<HttpTransport> transport_;
};

}  // namespace tallywick
