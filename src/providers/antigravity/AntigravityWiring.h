#pragma once

#include <filesystem>

#include "providers/TokenUsageProviding.h"
#include "providers/antigravity/ProcessAntigravityLanguageServerLocator.h"

namespace tallywick {

// The live Antigravity provider: the process locator with the default command runner (the
// given ps and lsof, the proc file system under `procRoot` when no lsof runs) and a client
// over one CurlHttpTransport with the loopback policy, owned for the provider's lifetime.
ProviderPointer makeDefaultAntigravityProvider(AntigravitySystemCommands commands = {},
                                               std::filesystem::path procRoot = "/proc");

}  // namespace tallywick
