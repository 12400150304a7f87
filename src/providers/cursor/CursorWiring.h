#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Environment.h"
#include "platform/HttpTransport.h"
#include "providers/TokenUsageProviding.h"
#include "providers/cursor/CursorCredentials.h"

namespace tallywick {

// The live Cursor provider: Cursor Desktop's state database and crash-reporter directory
// below $XDG_CONFIG_HOME/Cursor (default ~/.config), else the Cursor agent's login file, and
// the vendor's endpoints over `transport`.
ProviderPointer makeDefaultCursorProvider(const EnvironmentProviding& environment,
                                          std::shared_ptr<HttpTransport> transport);

// The logins the live provider reads, in its order: the editor's, else the agent's. Where not
// even the configuration directory can be named (no home directory), every load reports why.
std::shared_ptr<CursorCredentialProviding> makeDefaultCursorCredentials(const EnvironmentProviding& environment);

// What the shared refresh remembers of a login to tell when it changed: the account (the
// user identifier) and the token's expiry, hashed, never the token. A new sign-in, as the same
// account or another, changes it; the same login read again does not. "" without a login.
std::string cursorLoginFingerprint(const std::optional<CursorCredentials>& credentials);

// A path as notes show it: "~/…" below the home directory, else as it is.
std::string displayPath(const std::filesystem::path& path, const EnvironmentProviding& environment);
// The same below a known home directory (none when `home` is empty).
std::string displayPathBelow(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace tallywick
