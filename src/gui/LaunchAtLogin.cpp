/*
 * Keeps the login item as a desktop entry file under the user's config home. isEnabled checks that
 * the file exists, and setEnabled writes or deletes it. Writing builds the entry text with the
 * executable quoted, puts it in a sibling .tmp file, flushes it and renames it over the entry, so
 * a reader sees either the old file or the whole new one. Each failure is thrown as TallywickError
 * with a translated message naming the path and the system's reason.
 */
#include "gui/LaunchAtLogin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "model/TallywickError.h"
#include "model/Translation.h"
#include "platform/Paths.h"

namespace tallywick::gui {

namespace {

// The open, write and rename failures all share this message. N_ only marks it, and failureText
// translates it when it is thrown.
constexpr const char* cannotWriteEntry = N_("Cannot write the login item {path}: {reason}");

std::string failureText(const char* text, const std::filesystem::path& path, const std::string& reason) {
    // The {path} and {reason} placeholders are filled after translation, so every translated text
    // keeps them.
    return formatText(tr(text), {{"path", path.string()}, {"reason", reason}});
}

}  // namespace

std::filesystem::path LaunchAtLogin::entryPath(const EnvironmentProviding& environment) {
    return configHome(environment) / "autostart" / "tallywick.desktop";
}

bool LaunchAtLogin::isEnabled(const EnvironmentProviding& environment) {
    std::error_code error;
    // The error_code overload does not throw. A missing file, an unreadable folder, or a directory
    // at that path all read as disabled.
    return std::filesystem::is_regular_file(entryPath(environment), error);
}

std::string LaunchAtLogin::quotedExec(const std::string& path) {
    // Inside double quotes the format reserves ", `, $ and \, each escaped with a backslash;
    // a literal % is written %%.
    std::string quoted = "\"";
    for (char c : path) {
        // Example: /opt/my$app%1 becomes "/opt/my\$app%%1", with the dollar escaped and the
        // percent doubled.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::string LaunchAtLogin::desktopEntry(const std::filesystem::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tallywick\n"
           "Comment=AI plan usage\n"
           "Comment[zh_CN]=AI 套餐用量\n"
           "Exec=" +
           quotedExec(executable.string()) +
           "\n"
           "Icon=tallywick\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void LaunchAtLogin::setEnabled(bool enabled, const std::filesystem::path& executable,
                               const EnvironmentProviding& environment) {
    auto path = entryPath(environment);
    std::error_code error;
    if (!enabled) {
        // remove reports no error when the file is already absent, so disabling twice succeeds.
        std::filesystem::remove(path, error);
        if (error)
            throw TallywickError(
                failureText(N_("Cannot remove the login item {path}: {reason}"), path, error.message()));
        return;
    }
    // This call also succeeds when the autostart folder already exists.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        throw TallywickError(failureText(N_("Cannot create the folder {path} for the login item: {reason}"),
                                         path.parent_path(), error.message()));
    }
    auto temporary = path;
    temporary += ".tmp";
    std::string text = desktopEntry(executable);
    // O_TRUNC clears a .tmp file left over from an earlier attempt. O_CLOEXEC keeps the descriptor
    // out of child processes.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw TallywickError(failureText(cannotWriteEntry, path, std::strerror(errno)));
    size_t written = 0;
    // write may take only part of the text, so the loop goes on from the offset and retries calls
    // interrupted by a signal. On any other failure errno is saved before close and unlink can
    // change it, and the temporary file is removed.
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int saved = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw TallywickError(failureText(cannotWriteEntry, path, std::strerror(saved)));
        }
        written += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    // The data is synced before the rename, so the entry's name points only at a fully written
    // file. If the rename fails, the temporary file is deleted and the old entry stays as it was.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        throw TallywickError(failureText(cannotWriteEntry, path, std::strerror(saved)));
    }
}

}  // namespace tallywick::gui
