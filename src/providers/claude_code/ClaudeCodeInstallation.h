#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Environment.h"

namespace tallywick {

// Whether Claude Code is on this machine: its configuration directory exists ($CLAUDE_CONFIG_DIR
// or ~/.claude), or a `claude` executable is where the CLI probe looks for one (the usual
// install paths, then the search path). The bridge is only ever installed when it is, so a
// user without Claude Code gets nothing written under ~/.claude.
class ClaudeCodeInstallation {
public:
    // Where the probe looks first, in order: ~/.local/bin/claude, ~/.claude/local/claude,
    // /usr/local/bin/claude, /usr/bin/claude.
    static std::vector<std::filesystem::path> executableCandidates(const std::filesystem::path& homeDirectory);

    // The first executable `claude` among the candidates, then the entries of `searchPath`.
    static std::optional<std::filesystem::path> findExecutable(const std::filesystem::path& homeDirectory,
                                                               const std::optional<std::string>& searchPath);

    // Reads the file system each time, so an installation made later is seen at the next call.
    // False when not even a home directory can be found.
    static bool isPresent(const EnvironmentProviding& environment);

    static bool isExecutableFile(const std::filesystem::path& path);
};

}  // namespace tallywick
