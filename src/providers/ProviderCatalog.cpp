#include "providers/ProviderCatalog.h"

#include "providers/ProductModule.h"

namespace tallywick {

// Made once per process, after the front end has chosen the language: the two Chinese
// products have English names of their own.
const std::vector<ProductDescriptor>& ProviderCatalog::defaultProducts() {
    static const std::vector<ProductDescriptor> products = [] {
        std::vector<ProductDescriptor> list;
        for (const auto& module : productModules()) list.push_back(module.descriptor());
        return list;
    }();
    return products;
}

const ProductDescriptor& ProviderCatalog::product(ProductID id) {
    // The registry lists the products in declaration order.
    return defaultProducts()[static_cast<size_t>(id)];
}

}  // namespace tallywick
