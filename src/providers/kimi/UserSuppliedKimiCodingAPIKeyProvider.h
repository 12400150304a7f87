#pragma once

#include <memory>
#include <utility>

#include "platform/Environment.h"
#include "providers/kimi/KimiCodingAPIKeyProviding.h"
#include "providers/token_plan/TokenPlanCredentialRegistry.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

// The credential the user saved in the settings, else the product's environment variables.
// Read anew on every fetch, so a saved credential takes effect on the next refresh.
class UserSuppliedKimiCodingAPIKeyProvider final : public KimiCodingAPIKeyProviding {
public:
    // `environment` only tells a key of the environment from a pasted one; the store reads
    // the environment itself.
    explicit UserSuppliedKimiCodingAPIKeyProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore,
                                                  std::shared_ptr<const EnvironmentProviding> environment = nullptr)
        : credentialStore_(std::move(credentialStore)), environment_(std::move(environment)) {}

    std::optional<std::string> loadAPIKey() override { return credentialStore_->loadCredential(ProductID::kimi); }

    std::optional<std::string> environmentVariableHolding(const std::string& key) const override {
        auto guide = TokenPlanCredentialRegistry::guide(ProductID::kimi);
        if (!environment_ || !guide) return std::nullopt;
        for (const auto& name : guide->environmentVariableNames) {
            if (auto value = environment_->value(name); value && trimmedCredential(*value) == key) return name;
        }
        return std::nullopt;
    }

private:
    std::shared_ptr<TokenPlanCredentialManaging> credentialStore_;
    std::shared_ptr<const EnvironmentProviding> environment_;
};

}  // namespace tallywick
