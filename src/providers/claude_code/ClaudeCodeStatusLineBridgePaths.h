#pragma once

#include <filesystem>
#include <string>

#include "platform/Environment.h"

namespace tallywick {

// Where the statusLine bridge lives. Claude Code keeps its user settings in ~/.claude, or in
// $CLAUDE_CONFIG_DIR when that is set; the snapshot lives in the application's data directory.
class ClaudeCodeStatusLineBridgePaths {
public:
    // $CLAUDE_CONFIG_DIR when set and non-empty (made absolute, as Claude Code resolves it),
    // else ~/.claude.
    static std::filesystem::path configDirectory(const EnvironmentProviding& environment);
    // configDirectory() + "settings.json"
    static std::filesystem::path settingsURL(const EnvironmentProviding& environment);
    // configDirectory() + "tallywick-statusline.sh"
    static std::filesystem::path scriptURL(const EnvironmentProviding& environment);
    // $XDG_DATA_HOME/Tallywick/ClaudeCode/latest-statusline.json
    static std::filesystem::path snapshotURL(const EnvironmentProviding& environment);

    // The path as people write it, with "~" for the home directory.
    static std::string displayPath(const std::filesystem::path& path, const EnvironmentProviding& environment);

    // The running program (/proc/self/exe): the bridge script calls it for its summary line.
    // Throws TallywickError when the kernel does not tell.
    static std::filesystem::path currentExecutable();
};

}  // namespace tallywick
