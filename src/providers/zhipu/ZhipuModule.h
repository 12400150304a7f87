#pragma once

#include "providers/ProductModule.h"

namespace tallywick {

// The Zhipu GLM Coding Plan (or Z.ai's): its quotas, read with a pasted Coding Plan key.
ProductModule zhipuModule();

}  // namespace tallywick
