#pragma once

#include <memory>
#include <utility>

#include "providers/kimi/KimiCodingAPIKeyProviding.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

// The credential the user saved in the settings, else the product's environment variables.
// Read anew on every fetch, so a saved credential takes effect on the next refresh.
class UserSuppliedKimiCodingAPIKeyProvider final : public KimiCodingAPIKeyProviding {
public:
    explicit UserSuppliedKimiCodingAPIKeyProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore)
        : credentialStore_(std::move(credentialStore)) {}

    std::optional<std::string> loadAPIKey() override { return credentialStore_->loadCredential(ProductID::kimi); }

private:
    std::shared_ptr<TokenPlanCredentialManaging> credentialStore_;
};

}  // namespace tallywick
