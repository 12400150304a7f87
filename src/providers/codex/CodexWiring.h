#pragma once

#include <memory>

#include "model/AppClock.h"
#include "platform/Environment.h"
#include "platform/HttpTransport.h"
#include "providers/TokenUsageProviding.h"

namespace tallywick {

// The live Codex provider: rollouts below $CODEX_HOME/sessions, else ~/.codex/sessions; when
// they give no usable reading, the ChatGPT login in $CODEX_HOME/auth.json (~/.codex/auth.json)
// asked live at `liveUsageURL` through `transport`.
ProviderPointer makeDefaultCodexProvider(const EnvironmentProviding& environment,
                                         std::shared_ptr<HttpTransport> transport,
                                         std::shared_ptr<const AppClock> clock, std::string liveUsageURL = "");

}  // namespace tallywick
