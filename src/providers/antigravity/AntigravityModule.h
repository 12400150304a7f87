#pragma once

#include "providers/ProductModule.h"

namespace tallywick {

// Antigravity: the quotas its language server on this machine reports.
ProductModule antigravityModule();

}  // namespace tallywick
