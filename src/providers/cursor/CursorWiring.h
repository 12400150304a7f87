#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Environment.h"
#include "platform/HttpTransport.h"
#include "providers/TokenUsageProviding.h"

namespace tallywick {

// The live Cursor provider: Cursor Desktop's state database and crash-reporter directory
// below $XDG_CONFIG_HOME/Cursor (default ~/.config), the vendor's endpoints over `transport`.
ProviderPointer makeDefaultCursorProvider(const EnvironmentProviding& environment,
                                          std::shared_ptr<HttpTransport> transport);

// A path as notes show it: "~/…" below the home directory, else as it is.
std::string displayPath(const std::filesystem::path& path, const EnvironmentProviding& environment);

}  // namespace tallywick
