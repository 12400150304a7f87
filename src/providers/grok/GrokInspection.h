#pragma once

#include "providers/ProductInspection.h"

namespace tallywick {

// SuperGrok has no source this program can read; the inspection says so and where its
// figures are.
class GrokInspection final : public ProductInspecting {
public:
    ProductID product() const override { return ProductID::grok; }
    LocalFindings inspect(const RefreshOutcome& outcome) const override;
};

}  // namespace tallywick
