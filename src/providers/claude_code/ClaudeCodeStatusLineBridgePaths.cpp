/*
 * Computes where the statusLine bridge's files live: the Claude Code config directory and the two
 * files in it, the snapshot under the data home, and the running executable that the script calls.
 * displayPath turns any of these paths into the home-relative form shown to people. Every method
 * is static and reads the environment only through the EnvironmentProviding passed in.
 */
#include "providers/claude_code/ClaudeCodeStatusLineBridgePaths.h"

#include <string>
#include <system_error>

#include "model/TallywickError.h"
#include "platform/Paths.h"

namespace tallywick {

namespace fs = std::filesystem;

fs::path ClaudeCodeStatusLineBridgePaths::configDirectory(const EnvironmentProviding& environment) {
    // An empty CLAUDE_CONFIG_DIR counts as unset. A relative value is resolved against the current
    // working directory, and if that fails the relative path is returned as it stands.
    if (auto configured = environment.value("CLAUDE_CONFIG_DIR"); configured && !configured->empty()) {
        fs::path directory = *configured;
        if (directory.is_absolute()) return directory;
        std::error_code ec;
        fs::path absolute = fs::absolute(directory, ec);
        return ec ? directory : absolute;
    }
    return homeDirectory(environment) / ".claude";
}

fs::path ClaudeCodeStatusLineBridgePaths::settingsURL(const EnvironmentProviding& environment) {
    return configDirectory(environment) / "settings.json";
}

fs::path ClaudeCodeStatusLineBridgePaths::scriptURL(const EnvironmentProviding& environment) {
    return configDirectory(environment) / "tallywick-statusline.sh";
}

fs::path ClaudeCodeStatusLineBridgePaths::snapshotURL(const EnvironmentProviding& environment) {
    return dataHome(environment) / "Tallywick" / "ClaudeCode" / "latest-statusline.json";
}

std::string ClaudeCodeStatusLineBridgePaths::displayPath(const fs::path& path,
                                                         const EnvironmentProviding& environment) {
    try {
        const std::string home = homeDirectory(environment).lexically_normal().string();
        const std::string text = path.lexically_normal().string();
        // home.size() > 1 keeps a home of "/" from abbreviating every path. The '/' check stops
        // "/home/u2/x" from matching home "/home/u". A path equal to home itself is left whole,
        // while "/home/u/.claude" becomes "~/.claude".
        if (home.size() > 1 && text.size() > home.size() && text.compare(0, home.size(), home) == 0 &&
            text[home.size()] == '/') {
            return "~" + text.substr(home.size());
        }
    } catch (const TallywickError&) {
    }
    // Also reached when finding the home directory throws TallywickError.
    return path.string();
}

fs::path ClaudeCodeStatusLineBridgePaths::currentExecutable() {
    std::error_code ec;
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec || executable.empty()) {
        throw TallywickError(
            Message::of("Cannot tell where the Tallywick program itself is (/proc/self/exe cannot be read), so the "
                        "statusLine bridge script cannot call it"));
    }
    // After an upgrade replaced the running file the kernel appends this; the new file
    // sits at the same path and is the one the script should call.
    std::string text = executable.string();
    const std::string deleted = " (deleted)";
    if (text.size() > deleted.size() && text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0) {
        text.erase(text.size() - deleted.size());
    }
    return text;
}

}  // namespace tallywick
