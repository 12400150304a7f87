#pragma once

#include "providers/ProductModule.h"

namespace tallywick {

// Kimi Code: the Token Plan's usage, read with a pasted Kimi Code key.
ProductModule kimiModule();

}  // namespace tallywick
