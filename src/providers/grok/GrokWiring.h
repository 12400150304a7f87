#pragma once

#include <memory>
#include <string>

#include "model/AppClock.h"
#include "platform/Environment.h"
#include "platform/HttpTransport.h"
#include "providers/TokenUsageProviding.h"

namespace tallywick {

// The live SuperGrok provider: the Grok program's login ($GROK_AUTH_PATH, else
// $GROK_HOME/auth.json, else ~/.grok/auth.json) asked at `baseURL` (the Grok service by
// default) through `transport`. Where no login file can even be named (no home directory), the
// explanation alone.
ProviderPointer makeDefaultGrokProvider(const EnvironmentProviding& environment,
                                        std::shared_ptr<HttpTransport> transport, std::shared_ptr<const AppClock> clock,
                                        std::string baseURL = "");

}  // namespace tallywick
