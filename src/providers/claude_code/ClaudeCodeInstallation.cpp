/*
 * Decides whether Claude Code is installed: its configuration directory, then fixed install
 * locations, then absolute PATH entries for a regular, executable file named claude. isPresent
 * checks the file system on each call and turns a failure to locate the directories into false.
 */
#include "providers/claude_code/ClaudeCodeInstallation.h"

#include <sys/stat.h>
#include <unistd.h>

#include "model/TallywickError.h"
#include "platform/Paths.h"
#include "providers/claude_code/ClaudeCodeStatusLineBridgePaths.h"

namespace tallywick {

namespace fs = std::filesystem;

bool ClaudeCodeInstallation::isExecutableFile(const fs::path& path) {
    struct stat info {};
    // stat follows links, so a symbolic link to an executable counts; access checks execute
    // permission for the real user.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<fs::path> ClaudeCodeInstallation::executableCandidates(const fs::path& homeDirectory) {
    return {homeDirectory / ".local/bin/claude", homeDirectory / ".claude/local/claude", "/usr/local/bin/claude",
            "/usr/bin/claude"};
}

std::optional<fs::path> ClaudeCodeInstallation::findExecutable(const fs::path& homeDirectory,
                                                               const std::optional<std::string>& searchPath) {
    for (const auto& candidate : executableCandidates(homeDirectory)) {
        if (isExecutableFile(candidate)) return candidate;
    }
    if (!searchPath) return std::nullopt;
    std::size_t start = 0;
    // The comparison uses <= so the entry after the last colon is examined too: "/usr/bin:" yields
    // "/usr/bin", then an empty entry. Relative entries are skipped as well.
    while (start <= searchPath->size()) {
        std::size_t end = searchPath->find(':', start);
        if (end == std::string::npos) end = searchPath->size();
        const std::string directory = searchPath->substr(start, end - start);
        // An empty entry means the current directory, which says nothing about this user.
        if (!directory.empty() && directory[0] == '/') {
            const fs::path candidate = fs::path(directory) / "claude";
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

bool ClaudeCodeInstallation::isPresent(const EnvironmentProviding& environment) {
    try {
        std::error_code ec;
        if (fs::is_directory(ClaudeCodeStatusLineBridgePaths::configDirectory(environment), ec)) return true;
        return findExecutable(homeDirectory(environment), environment.value("PATH")).has_value();
    } catch (const TallywickError&) {
        return false;
    }
}

}  // namespace tallywick
