#pragma once

#include "providers/ProductModule.h"

namespace tallywick {

// Cursor: the editor's login in its own database, and Cursor's usage endpoints.
ProductModule cursorModule();

}  // namespace tallywick
