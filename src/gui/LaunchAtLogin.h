#pragma once

#include <filesystem>
#include <string>

#include "platform/Environment.h"

namespace tallywick::gui {

// "登录时启动": an XDG autostart entry, $XDG_CONFIG_HOME/autostart/tallywick.desktop, that
// the desktop runs when the user logs in.
class LaunchAtLogin {
public:
    static std::filesystem::path entryPath(const EnvironmentProviding& environment = ProcessEnvironment());
    static bool isEnabled(const EnvironmentProviding& environment = ProcessEnvironment());
    // Writes the entry for `executable` (atomically) or removes it. Throws TallywickError
    // with a readable description when the file cannot be written or removed.
    static void setEnabled(bool enabled, const std::filesystem::path& executable,
                           const EnvironmentProviding& environment = ProcessEnvironment());
    // The entry's text; the executable is quoted as the desktop entry format asks.
    static std::string desktopEntry(const std::filesystem::path& executable);
    static std::string quotedExec(const std::string& path);
};

}  // namespace tallywick::gui
