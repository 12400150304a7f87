#pragma once

#include <string>

#include "model/ProductDescriptor.h"
#include "presentation/Font.h"
#include "presentation/Tint.h"

namespace tallywick {

// A product logo in a `size` × `size` square: the shipped image when the product has one,
// else its symbol in `symbolFont` and `fallbackTint`. Decorative, so hidden from
// accessibility.
struct ProviderIcon {
    ProductDescriptor descriptor;
    double size = 0;
    Font symbolFont;
    Tint fallbackTint = Tint::secondary();

    bool usesAssetImage() const { return descriptor.assetImageName.has_value(); }
    const std::string& imageName() const {
        return descriptor.assetImageName ? *descriptor.assetImageName : descriptor.systemImageName;
    }
    static constexpr bool accessibilityHidden = true;

    bool operator==(const ProviderIcon&) const = default;
};

}  // namespace tallywick
