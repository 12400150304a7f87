/*
 * Answers, from the product modules, which products read a pasted key and what each one's
 * secret-store account and settings guide are. A product whose module has no credential
 * description gets none.
 */
#include "providers/token_plan/TokenPlanCredentialRegistry.h"

#include "providers/ProductModule.h"

namespace tallywick {

// The products whose module describes a pasted key, in the registry's order.
const std::vector<ProductID>& TokenPlanCredentialRegistry::supportedProductIDs() {
    // The list is built on the first call only. Later calls return the same list, in the order of
    // productModules().
    static const std::vector<ProductID> ids = [] {
        std::vector<ProductID> list;
        for (const auto& module : productModules()) {
            if (module.credential) list.push_back(module.id);
        }
        return list;
    }();
    return ids;
}

std::optional<std::string> TokenPlanCredentialRegistry::account(ProductID id) {
    const auto& credential = productModule(id).credential;
    if (!credential) return std::nullopt;
    return credential->account;
}

std::optional<TokenPlanCredentialGuide> TokenPlanCredentialRegistry::guide(ProductID id) {
    const auto& credential = productModule(id).credential;
    if (!credential) return std::nullopt;
    return credential->guide();
}

}  // namespace tallywick
