#pragma once

#include <optional>

#include "model/ProductDescriptor.h"
#include "model/UsageSnapshot.h"
#include "presentation/QuotaStatusBadge.h"

namespace tallywick {

// The connection badge of a product in the credentials settings.
class CredentialStatusStyle {
public:
    // First match wins: an error, no snapshot yet, a product not wired up, demo data, an
    // authentication problem, else connected.
    static QuotaStatusBadge resolve(const ProductDescriptor& product, const std::optional<UsageSnapshot>& snapshot,
                                    bool hasError);
};

}  // namespace tallywick
