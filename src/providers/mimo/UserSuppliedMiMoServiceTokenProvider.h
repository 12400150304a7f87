#pragma once

#include <memory>
#include <utility>

#include "providers/mimo/MiMoServiceTokenProviding.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

// The credential the user saved in the settings, else the product's environment variables.
// Read anew on every fetch, so a saved credential takes effect on the next refresh.
class UserSuppliedMiMoServiceTokenProvider final : public MiMoServiceTokenProviding {
public:
    explicit UserSuppliedMiMoServiceTokenProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore)
        : credentialStore_(std::move(credentialStore)) {}

    std::optional<std::string> loadServiceToken() override {
        return credentialStore_->loadCredential(ProductID::xiaomiMimo);
    }

private:
    std::shared_ptr<TokenPlanCredentialManaging> credentialStore_;
};

}  // namespace tallywick
