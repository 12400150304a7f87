#pragma once

#include <memory>
#include <utility>

#include "providers/minimax/MiniMaxSubscriptionKeyProviding.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

// The credential the user saved in the settings, else the product's environment variables.
// Read anew on every fetch, so a saved credential takes effect on the next refresh.
class UserSuppliedMiniMaxSubscriptionKeyProvider final : public MiniMaxSubscriptionKeyProviding {
public:
    explicit UserSuppliedMiniMaxSubscriptionKeyProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore)
        : credentialStore_(std::move(credentialStore)) {}

    std::optional<std::string> loadSubscriptionKey() override {
        return credentialStore_->loadCredential(ProductID::miniMax);
    }

private:
    std::shared_ptr<TokenPlanCredentialManaging> credentialStore_;
};

}  // namespace tallywick
