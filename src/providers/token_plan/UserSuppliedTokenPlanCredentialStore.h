#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/Enumerations.h"
#include "model/TallywickError.h"
#include "model/Translation.h"
#include "platform/CredentialStoring.h"
#include "platform/Environment.h"

namespace tallywick {

class TokenPlanCredentialInputError : public TallywickError {
public:
    static TokenPlanCredentialInputError unsupportedProduct(ProductID id) {
        return TokenPlanCredentialInputError(
            formatText(tr("{product} does not take a Token Plan credential"), {{"product", rawString(id)}}));
    }
    static TokenPlanCredentialInputError emptyCredential() {
        return TokenPlanCredentialInputError(tr("The credential is empty"));
    }

private:
    using TallywickError::TallywickError;
};

// Per-product credentials of the token-plan products.
class TokenPlanCredentialManaging {
public:
    virtual ~TokenPlanCredentialManaging() = default;
    virtual bool hasCredential(ProductID id) = 0;
    virtual std::optional<std::string> loadCredential(ProductID id) = 0;
    virtual void saveCredential(const std::string& value, ProductID id) = 0;
    virtual void clearCredential(ProductID id) = 0;
};

// The secret store first, then the environment variables of each product's guide. A blank
// stored secret counts as absent.
class UserSuppliedTokenPlanCredentialStore final : public TokenPlanCredentialManaging {
public:
    explicit UserSuppliedTokenPlanCredentialStore(
        std::shared_ptr<CredentialStoring> credentialStore,
        std::shared_ptr<const EnvironmentProviding> environment = std::make_shared<ProcessEnvironment>());

    bool hasCredential(ProductID id) override;
    std::optional<std::string> loadCredential(ProductID id) override;
    void saveCredential(const std::string& value, ProductID id) override;
    void clearCredential(ProductID id) override;

private:
    std::shared_ptr<CredentialStoring> credentialStore_;
    std::shared_ptr<const EnvironmentProviding> environment_;
};

// Whitespace and line breaks trimmed at both ends (ASCII white space and the Unicode spaces
// a paste commonly brings along).
std::string trimmedCredential(const std::string& value);

}  // namespace tallywick
