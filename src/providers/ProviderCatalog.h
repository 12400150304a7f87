#pragma once

#include <vector>

#include "model/ProductDescriptor.h"

namespace tallywick {

// The nine products, in ProductID declaration order.
class ProviderCatalog {
public:
    static const std::vector<ProductDescriptor>& defaultProducts();
    static const ProductDescriptor& product(ProductID id);
};

}  // namespace tallywick
