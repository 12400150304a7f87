#pragma once

#include <memory>

#include "platform/CredentialStoring.h"
#include "platform/Environment.h"
#include "providers/ProductInspection.h"

namespace tallywick {

// A token-plan product (Kimi, Zhipu, MiniMax, MiMo): its key in the secret store, else in one
// of its environment variables, in the order the refresh takes them. Says where the key is,
// never what it is. For Zhipu also the host the key is sent to (open.bigmodel.cn or Z.ai's
// api.z.ai) and why; for Kimi the Kimi Code program's login (used when no key is set, and
// whether its token has expired) and the host asked (api.kimi.com or api.kimi.ai) and why.
class TokenPlanInspection final : public ProductInspecting {
public:
    TokenPlanInspection(ProductID product, std::shared_ptr<const EnvironmentProviding> environment,
                        std::shared_ptr<CredentialStoring> credentialStore);

    ProductID product() const override { return product_; }
    LocalFindings inspect(const RefreshOutcome& outcome) const override;

private:
    LocalFindings keyFindings() const;

    ProductID product_;
    std::shared_ptr<const EnvironmentProviding> environment_;
    std::shared_ptr<CredentialStoring> credentialStore_;
};

}  // namespace tallywick
