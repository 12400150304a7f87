#include "model/ProviderError.h"

#include "model/Translation.h"

namespace tallywick {

ProviderError ProviderError::authenticationRequired(ProductID product) {
    return ProviderError(Case::authenticationRequired, product, {}, {},
                         formatText(tr("{product} needs a login or credentials"), {{"product", rawString(product)}}));
}

ProviderError ProviderError::unsupportedCapability(ProductID product, ProviderCapability capability) {
    return ProviderError(Case::unsupportedCapability, product, {}, capability,
                         formatText(tr("{product} does not support {capability} yet"),
                                    {{"product", rawString(product)}, {"capability", displayName(capability)}}));
}

ProviderError ProviderError::transportFailed(ProductID product, const std::string& message) {
    return ProviderError(
        Case::transportFailed, product, message, {},
        formatText(tr("{product} request failed: {message}"), {{"product", rawString(product)}, {"message", message}}));
}

ProviderError ProviderError::parsingFailed(ProductID product, const std::string& message) {
    return ProviderError(Case::parsingFailed, product, message, {},
                         formatText(tr("{product} answer could not be read: {message}"),
                                    {{"product", rawString(product)}, {"message", message}}));
}

}  // namespace tallywick
