#pragma once

#include <memory>
#include <string>

#include "platform/HttpTransport.h"
#include "providers/mimo/MiMoTokenPlanUsageResponse.h"

namespace tallywick {

// Asks MiMo's console usage endpoint, authorised by the console's login cookie. Failures are
// ProviderError values.
class MiMoTokenPlanClient {
public:
    // `endpoint` must be https (std::invalid_argument otherwise): it carries the cookie.
    MiMoTokenPlanClient(std::string endpoint, std::shared_ptr<HttpTransport> transport);

    const std::string& endpoint() const { return endpoint_; }
    MiMoTokenPlanUsageResponse fetchUsage(const std::string& serviceToken) const;

private:
    std::string endpoint_;
    std::shared_ptr<HttpTransport> transport_;
};

}  // namespace tallywick
