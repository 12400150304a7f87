#pragma once

#include "providers/ProductModule.h"

namespace tallywick {

// SuperGrok: no source to read yet; the row says so.
ProductModule grokModule();

}  // namespace tallywick
