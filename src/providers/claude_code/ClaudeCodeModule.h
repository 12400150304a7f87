#pragma once

#include "providers/ProductModule.h"

namespace tallywick {

// Claude Code: its statusLine bridge, its own login and the OAuth usage endpoint.
ProductModule claudeCodeModule();

}  // namespace tallywick
