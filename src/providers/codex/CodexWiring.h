#pragma once

#include "platform/Environment.h"
#include "providers/TokenUsageProviding.h"

namespace tallywick {

// The live Codex provider: rollouts below $CODEX_HOME/sessions, else ~/.codex/sessions.
ProviderPointer makeDefaultCodexProvider(const EnvironmentProviding& environment);

}  // namespace tallywick
