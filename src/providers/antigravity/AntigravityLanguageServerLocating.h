#pragma once

#include <optional>

#include "providers/antigravity/AntigravityServerHandle.h"

namespace tallywick {

// Finds the running Antigravity language server. None means the IDE is not running, which
// is a normal outcome, not a failure.
class AntigravityLanguageServerLocating {
public:
    virtual ~AntigravityLanguageServerLocating() = default;
    virtual std::optional<AntigravityServerHandle> locate() const = 0;
};

}  // namespace tallywick
