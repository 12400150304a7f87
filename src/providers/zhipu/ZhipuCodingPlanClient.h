#pragma once

#include <memory>
#include <string>

#include "platform/HttpTransport.h"
#include "providers/zhipu/ZhipuCodingQuotaReport.h"

namespace tallywick {

// Asks Zhipu's quota-limit monitor and subscription list with a Coding Plan API key, both at
// once. Failures are ProviderError values.
class ZhipuCodingPlanClient {
public:
    // Both endpoints must be https (std::invalid_argument otherwise): they carry the key.
    ZhipuCodingPlanClient(std::string quotaEndpoint, std::string subscriptionEndpoint,
                          std::shared_ptr<HttpTransport> transport);

    const std::string& quotaEndpoint() const { return quotaEndpoint_; }
    const std::string& subscriptionEndpoint() const { return subscriptionEndpoint_; }

    // The two requests run on threads of their own under the caller's cancellation. When one
    // fails the other is cancelled and the failure is reported; when both fail on their own,
    // the quota request's failure is the one reported.
    ZhipuCodingQuotaReport fetchQuotaReport(const std::string& apiKey) const;

private:
    template <typename Record>
    Record fetchJSON(const std::string& endpoint, const std::string& apiKey) const;

    std::string quotaEndpoint_;
    std::string subscriptionEndpoint_;
    std::shared_ptr<HttpTransport> transport_;
};

}  // namespace tallywick
