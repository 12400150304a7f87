#pragma once

#include <memory>

#include "platform/Environment.h"
#include "providers/ProductInspection.h"

namespace tallywick {

// Codex: the session rollouts below $CODEX_HOME/sessions (~/.codex/sessions) and the kind of
// login in auth.json beside them. auth.json is read, never written; its tokens stay in it.
class CodexInspection final : public ProductInspecting {
public:
    explicit CodexInspection(std::shared_ptr<const EnvironmentProviding> environment);

    ProductID product() const override { return ProductID::codex; }
    LocalFindings inspect(const RefreshOutcome& outcome) const override;

private:
    std::shared_ptr<const EnvironmentProviding> environment_;
};

}  // namespace tallywick
