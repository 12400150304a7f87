#pragma once

#include "providers/ProductModule.h"

namespace tallywick {

// The MiniMax Token Plan: its windows, read with a pasted subscription key.
ProductModule miniMaxModule();

}  // namespace tallywick
