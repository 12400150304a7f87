#include "gui/LaunchAtLogin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "model/TallywickError.h"
#include "platform/Paths.h"

namespace tallywick::gui {

std::filesystem::path LaunchAtLogin::entryPath(const EnvironmentProviding& environment) {
    return configHome(environment) / "autostart" / "tallywick.desktop";
}

bool LaunchAtLogin::isEnabled(const EnvironmentProviding& environment) {
    std::error_code error;
    return std::filesystem::is_regular_file(entryPath(environment), error);
}

std::string LaunchAtLogin::quotedExec(const std::string& path) {
    // Inside double quotes the format reserves ", `, $ and \, each escaped with a backslash;
    // a literal % is written %%.
    std::string quoted = "\"";
    for (char c : path) {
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
           "Comment=AI 套餐用量\n"
           "Exec=" + quotedExec(executable.string()) + "\n"
           "Icon=tallywick\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void LaunchAtLogin::setEnabled(bool enabled, const std::filesystem::path& executable,
                               const EnvironmentProviding& environment) {
    auto path = entryPath(environment);
    std::error_code error;
    if (!enabled) {
        std::filesystem::remove(path, error);
        if (error) throw TallywickError("无法删除登录启动项 " + path.string() + "：" + error.message());
        return;
    }
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) throw TallywickError("无法创建目录 " + path.parent_path().string() + "：" + error.message());
    auto temporary = path;
    temporary += ".tmp";
    std::string text = desktopEntry(executable);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw TallywickError("无法写入登录启动项 " + path.string() + "：" + std::strerror(errno));
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int saved = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw TallywickError("无法写入登录启动项 " + path.string() + "：" + std::strerror(saved));
        }
        written += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        throw TallywickError("无法写入登录启动项 " + path.string() + "：" + std::strerror(saved));
    }
}

}  // namespace tallywick::gui
