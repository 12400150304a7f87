#pragma once

#include <memory>

#include "providers/ProductInspection.h"
#include "providers/antigravity/AntigravityLanguageServerLocating.h"

namespace tallywick {

// Antigravity: whether its language server runs. The refresh has just looked for it, so its
// outcome answers when there is one; the locator is asked only for a product the refresh left
// alone. The server's token stays where it is.
class AntigravityInspection final : public ProductInspecting {
public:
    explicit AntigravityInspection(std::shared_ptr<const AntigravityLanguageServerLocating> locator);

    // The locator the refresh uses: ps, then lsof or /proc.
    static std::shared_ptr<const AntigravityLanguageServerLocating> defaultLocator();

    ProductID product() const override { return ProductID::geminiAntigravity; }
    LocalFindings inspect(const RefreshOutcome& outcome) const override;

private:
    std::shared_ptr<const AntigravityLanguageServerLocating> locator_;
};

}  // namespace tallywick
