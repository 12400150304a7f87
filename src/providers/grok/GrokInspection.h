#pragma once

#include <memory>

#include "platform/Environment.h"
#include "providers/ProductInspection.h"

namespace tallywick {

// SuperGrok: whether the Grok command-line program's login is on this machine, and how it was
// made (its auth_mode). auth.json is read, never written; its key stays in it.
class GrokInspection final : public ProductInspecting {
public:
    explicit GrokInspection(std::shared_ptr<const EnvironmentProviding> environment);

    ProductID product() const override { return ProductID::grok; }
    LocalFindings inspect(const RefreshOutcome& outcome) const override;

private:
    std::shared_ptr<const EnvironmentProviding> environment_;
};

}  // namespace tallywick
