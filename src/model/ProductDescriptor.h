#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/Enumerations.h"

namespace tallywick {

// The static description of one product; the nine values form the catalog.
struct ProductDescriptor {
    ProductID id{};
    std::string displayName;
    std::string vendorName;
    std::string shortName;
    std::string systemImageName;
    std::optional<std::string> assetImageName;
    std::vector<AuthMethod> supportedAuthMethods;
    std::vector<ProviderCapability> capabilities;

    bool operator==(const ProductDescriptor&) const = default;
};

}  // namespace tallywick
