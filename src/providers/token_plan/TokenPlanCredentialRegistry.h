#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/Enumerations.h"

namespace tallywick {

// What the settings window shows next to a token-plan credential field.
struct TokenPlanCredentialGuide {
    std::string credentialLabel;
    std::optional<std::string> consoleURL;
    std::vector<std::string> environmentVariableNames;
    std::vector<std::string> steps;
    std::string privacyNote;

    bool operator==(const TokenPlanCredentialGuide&) const = default;
};

// The pasted keys of the products, as their modules describe them.
class TokenPlanCredentialRegistry {
public:
    // The products that read a pasted key: kimi, zhipu, miniMax, xiaomiMimo.
    static const std::vector<ProductID>& supportedProductIDs();
    // The guide of a product that reads a pasted key; none for the others.
    static std::optional<TokenPlanCredentialGuide> guide(ProductID id);
    // The secret-store account of a product that reads a pasted key; none for the others.
    static std::optional<std::string> account(ProductID id);
};

}  // namespace tallywick
