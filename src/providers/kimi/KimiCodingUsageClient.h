#pragma once

#include <memory>
#include <string>

#include "platform/HttpTransport.h"
#include "providers/kimi/KimiCodingUsageReport.h"

namespace tallywick {

// Asks the Kimi Code usage endpoint with an API key. Failures are ProviderError values.
class KimiCodingUsageClient {
public:
    // `endpoint` must be https (std::invalid_argument otherwise): it carries the key.
    KimiCodingUsageClient(std::string endpoint, std::shared_ptr<HttpTransport> transport);

    const std::string& endpoint() const { return endpoint_; }
    KimiCodingUsageReport fetchUsages(const std::string& apiKey) const;

private:
    std::string endpoint_;
    std::shared_ptr<HttpTransport> transport_;
};

}  // namespace tallywick
