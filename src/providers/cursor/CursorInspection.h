#pragma once

#include <filesystem>
#include <memory>

#include "platform/Environment.h"
#include "providers/ProductInspection.h"

namespace tallywick {

// Cursor: its state database and whether it holds a login. Names the plan, never the tokens
// or the account's address.
class CursorInspection final : public ProductInspecting {
public:
    explicit CursorInspection(std::shared_ptr<const EnvironmentProviding> environment);

    ProductID product() const override { return ProductID::cursor; }
    LocalFindings inspect(const RefreshOutcome& outcome) const override;

private:
    std::shared_ptr<const EnvironmentProviding> environment_;
};

}  // namespace tallywick
