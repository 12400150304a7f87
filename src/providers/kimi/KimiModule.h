#pragma once

#include "providers/ProductModule.h"

namespace tallywick {

// Kimi Code: the Token Plan's usage, read with a pasted Kimi Code key, one in the environment, or
// else the Kimi Code program's own login (read only).
ProductModule kimiModule();

}  // namespace tallywick
