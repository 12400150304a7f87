#pragma once

#include <memory>
#include <string>

#include "platform/HttpTransport.h"
#include "providers/minimax/MiniMaxTokenPlanRemainsResponse.h"

namespace tallywick {

// Asks MiniMax's "remains" endpoint with a Token Plan subscription key. Failures, including
// the application status codes inside a 2xx answer, are ProviderError values.
class MiniMaxTokenPlanClient {
public:
    // `endpoint` must be https (std::invalid_argument otherwise): it carries the key.
    MiniMaxTokenPlanClient(std::string endpoint, std::shared_ptr<HttpTransport> transport);

    const std::string& endpoint() const { return endpoint_; }
    MiniMaxTokenPlanRemainsResponse fetchRemains(const std::string& subscriptionKey) const;

private:
    std::string endpoint_;
    std::shared_ptr<HttpTransport> transport_;
};

}  // namespace tallywick
