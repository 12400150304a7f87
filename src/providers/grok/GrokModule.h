#pragma once

#include "providers/ProductModule.h"

namespace tallywick {

// SuperGrok: the Grok command-line program's login asked for the plan's credit pool; without it,
// where to look.
ProductModule grokModule();

}  // namespace tallywick
