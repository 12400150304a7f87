#pragma once

#include <string>

#include "model/Enumerations.h"
#include "model/TallywickError.h"

namespace tallywick {

// The error providers throw; its description is what the store shows.
class ProviderError : public TallywickError {
public:
    enum class Case { authenticationRequired, unsupportedCapability, transportFailed, parsingFailed };

    static ProviderError authenticationRequired(ProductID product);
    static ProviderError unsupportedCapability(ProductID product, ProviderCapability capability);
    static ProviderError transportFailed(ProductID product, const std::string& message);
    static ProviderError parsingFailed(ProductID product, const std::string& message);

    Case kind() const { return case_; }
    ProductID product() const { return product_; }
    // The message of transportFailed and parsingFailed.
    const std::string& message() const { return message_; }
    ProviderCapability capability() const { return capability_; }
    std::string errorDescription() const { return description(); }

private:
    ProviderError(Case c, ProductID product, std::string message, ProviderCapability capability,
                  const std::string& description)
        : TallywickError(description),
          case_(c),
          product_(product),
          message_(std::move(message)),
          capability_(capability) {}

    Case case_;
    ProductID product_;
    std::string message_;
    ProviderCapability capability_;
};

}  // namespace tallywick
