/*
 * Resolves the home directory and the XDG base directories from an injected environment. Home
 * falls back from HOME to the password database entry of the current uid. Each XDG directory falls
 * back to a fixed subpath of home, and every such fallback goes through homeDirectory. So a
 * missing home surfaces as its TallywickError even when only the config, data or state directory
 * was asked for.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "model/TallywickError.h"
#include "model/Translation.h"

namespace tallywick {

namespace {

std::optional<std::filesystem::path> passwordDatabaseHome() {
    // sysconf returns -1 when it has no suggested size, and 4096 bytes are used then.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    int status = 0;
    // ERANGE means the buffer was too small, so it doubles and retries: 4096, 8192 and so on. Once
    // it reaches 1 MiB the loop stops, and the remaining ERANGE counts as a failure.
    while ((status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // No entry for the uid, or an entry with an empty home, is treated the same as a lookup error,
    // so the caller can move on to its own message.
    if (status != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

// The XDG rule: a relative or empty value is invalid and ignored.
std::filesystem::path xdgDirectory(const EnvironmentProviding& environment, const char* variable,
                                   const std::filesystem::path& fallbackBelowHome) {
    // Only a value starting with '/' is taken. XDG_CONFIG_HOME=conf or an empty value falls back
    // to $HOME/.config, for example.
    if (auto value = environment.value(variable); value && !value->empty() && (*value)[0] == '/') {
        return *value;
    }
    return homeDirectory(environment) / fallbackBelowHome;
}

}  // namespace

std::filesystem::path homeDirectory(const EnvironmentProviding& environment) {
    // An empty HOME counts as unset, so the password database is consulted.
    if (auto home = environment.value("HOME"); home && !home->empty()) return *home;
    if (auto home = passwordDatabaseHome()) return *home;
    // The uid is put into the message so the user can check the user database entry.
    throw TallywickError(formatText(tr("Cannot find the home directory: HOME is not set, and the system's user "
                                       "database has no home directory for the current user (uid {uid}). Set HOME "
                                       "and try again."),
                                    {{"uid", std::to_string(getuid())}}));
}

std::filesystem::path configHome(const EnvironmentProviding& environment) {
    return xdgDirectory(environment, "XDG_CONFIG_HOME", ".config");
}

std::filesystem::path dataHome(const EnvironmentProviding& environment) {
    return xdgDirectory(environment, "XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::filesystem::path stateHome(const EnvironmentProviding& environment) {
    return xdgDirectory(environment, "XDG_STATE_HOME", std::filesystem::path(".local") / "state");
}

std::filesystem::path applicationStateDirectory(const EnvironmentProviding& environment) {
    return stateHome(environment) / "tallywick";
}

}  // namespace tallywick
