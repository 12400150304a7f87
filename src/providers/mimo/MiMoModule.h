#pragma once

#include "providers/ProductModule.h"

namespace tallywick {

// The Xiaomi MiMo Token Plan: its usage, read with the console's pasted service token.
ProductModule miMoModule();

}  // namespace tallywick
