#pragma once

#include <filesystem>

#include "platform/Environment.h"

namespace tallywick {

// The user's base directories on Linux, from the environment with the usual fallbacks.

// $HOME when set and non-empty, else the home directory in the password database.
// Throws TallywickError when neither names one.
std::filesystem::path homeDirectory(const EnvironmentProviding& environment);

// $XDG_CONFIG_HOME when set to an absolute path, else ~/.config.
std::filesystem::path configHome(const EnvironmentProviding& environment);

// $XDG_DATA_HOME when set to an absolute path, else ~/.local/share (the Application
// Support directory of this platform).
std::filesystem::path dataHome(const EnvironmentProviding& environment);

// $XDG_STATE_HOME when set to an absolute path, else ~/.local/state.
std::filesystem::path stateHome(const EnvironmentProviding& environment);

// Tallywick's own state: $XDG_STATE_HOME/tallywick (history, the last probe run, …).
// Not created here; whoever writes into it creates it with mode 0700.
std::filesystem::path applicationStateDirectory(const EnvironmentProviding& environment);

}  // namespace tallywick
