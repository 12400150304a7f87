#pragma once

#include <memory>
#include <utility>

#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"
#include "providers/zhipu/ZhipuCodingAPIKeyProviding.h"

namespace tallywick {

// The credential the user saved in the settings, else the product's environment variables.
// Read anew on every fetch, so a saved credential takes effect on the next refresh.
class UserSuppliedZhipuCodingAPIKeyProvider final : public ZhipuCodingAPIKeyProviding {
public:
    explicit UserSuppliedZhipuCodingAPIKeyProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore)
        : credentialStore_(std::move(credentialStore)) {}

    std::optional<std::string> loadAPIKey() override { return credentialStore_->loadCredential(ProductID::zhipu); }

private:
    std::shared_ptr<TokenPlanCredentialManaging> credentialStore_;
};

}  // namespace tallywick
