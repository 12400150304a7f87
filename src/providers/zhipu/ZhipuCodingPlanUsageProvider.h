#pragma once

#include <memory>
#include <string>

#include "model/AppClock.h"
#include "providers/TokenUsageProviding.h"
#include "providers/zhipu/ZhipuCodingAPIKeyProviding.h"
#include "providers/zhipu/ZhipuCodingPlanClient.h"
#include "settings/ZhipuHostSettings.h"

namespace tallywick {

// Zhipu GLM Coding Plan (and Z.ai, its international service, with the same answers): the
// 5-hour and weekly token or credit windows and the monthly MCP/search window. The vendor's domestic monitor often turns away requests that do not come from a
// logged-in browser, so a refused or unreadable answer gives a snapshot pointing to the
// console instead of an error.
class ZhipuCodingPlanUsageProvider final : public CredentialRequiredUsageProviding {
public:
    ZhipuCodingPlanUsageProvider(ProductDescriptor product, std::shared_ptr<ZhipuCodingAPIKeyProviding> apiKeyProvider,
                                 ZhipuCodingPlanClient client, std::shared_ptr<const AppClock> clock,
                                 ZhipuHostChoice host = {});

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;
    UsageSnapshot unconfiguredSnapshot() const override;

    UsageSnapshot makeSnapshot(const ZhipuCodingQuotaReport& report) const;

private:
    bool international() const;
    bool showsHost() const;
    std::string consoleURL() const;
    // "api.z.ai (environment variable ZHIPU_API_HOST)": the host asked and why.
    Message hostText() const;
    // Where the host choice comes from: "default", "setting zhipu-host", …
    Message hostSource() const;

    ProductDescriptor product_;
    std::shared_ptr<ZhipuCodingAPIKeyProviding> apiKeyProvider_;
    ZhipuCodingPlanClient client_;
    std::shared_ptr<const AppClock> clock_;
    ZhipuHostChoice host_;  // whose service the client asks; the texts name it
};

}  // namespace tallywick
