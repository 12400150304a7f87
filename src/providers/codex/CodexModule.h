#pragma once

#include "providers/ProductModule.h"

namespace tallywick {

// Codex: the session rollouts and the ChatGPT login Codex keeps, and ChatGPT's live usage.
ProductModule codexModule();

}  // namespace tallywick
