#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Subprocess.h"
#include "support/TempDirectory.h"

namespace tallywick::test {

// Polls `condition` every 100 ms until it holds; false when `deadline` passes first.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline);

// A long-running child with its output in a log file, ended by its own process id when the
// object goes away (or when the test program dies: it gets SIGKILL then).
class DesktopProcess {
public:
    DesktopProcess(const std::vector<std::string>& command, const std::map<std::string, std::string>& environment,
                   const std::filesystem::path& log);
    ~DesktopProcess();
    DesktopProcess(const DesktopProcess&) = delete;
    DesktopProcess& operator=(const DesktopProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once the child has exited by itself (-1 for a signal); none while it runs.
    std::optional<int> exitStatus();
    // SIGTERM, then SIGKILL when it has not ended within `grace`.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    const std::filesystem::path& log() const { return log_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path log_;
};

// A window as sway lays it out: `rect` with sway's title bar and border, `content` the
// client's own surface, both in output coordinates.
struct SwayWindow {
    std::string appID, title;
    bool floating = false;
    int x = 0, y = 0, width = 0, height = 0;  // rect
    int contentWidth = 0, contentHeight = 0;
};

// A headless sway (1280 × 720 by default) on a private session bus, run as an unprivileged user
// when the test runs as root (sway refuses root). Every program of the desktop (waybar, the tray
// application, swaymsg, dbus-send, grim) runs as that user, in that session, from a work
// directory of its own: the user may not enter the build tree (a checkout under /root, or in
// any folder only its owner may enter), so the desktop holds copies of what it runs.
class WaylandDesktop {
public:
    // The reason this machine cannot run the desktop at all (no sway, no unprivileged user),
    // or empty when it can; checked before anything starts.
    static std::string unavailableReason();

    // `programs` are copied to bin/ and the message catalogue (`localeDirectory`, laid out as
    // <lang>/LC_MESSAGES/*.mo) to share/locale/ of the work directory: the layout of an
    // install, where the programs look for their texts beside themselves.
    WaylandDesktop(int width, int height, const std::vector<std::filesystem::path>& programs,
                   const std::filesystem::path& localeDirectory);
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    // Empty when sway is up; otherwise why it did not start (from its log).
    const std::string& startFailure() const { return startFailure_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::filesystem::path& directory() const { return work_.path(); }
    // Where the copy of a built program lies, for the desktop's user to run.
    std::filesystem::path program(const std::string& name) const;
    // Writes a file the desktop's user can read.
    std::filesystem::path write(const std::string& relativePath, const std::string& content, bool executable = false);

    // The session's environment for a program of the desktop, with `changes` applied.
    std::map<std::string, std::string> environment(const std::map<std::string, std::string>& changes = {}) const;
    // Starts a long-running program of the desktop; its output goes to `logName` in the
    // work directory.
    std::unique_ptr<DesktopProcess> start(const std::vector<std::string>& command, const std::string& logName,
                                          const std::map<std::string, std::string>& changes = {});
    // Runs a program of the desktop to its end (30 s at most).
    Subprocess::Result run(const std::vector<std::string>& command,
                           const std::map<std::string, std::string>& changes = {});

    // Ends what the desktop's programs left running after they ended (orphans come to the test
    // program, a subreaper), by their ids.
    void endStrays();

    // Every window sway shows, tiled or floating.
    std::vector<SwayWindow> windows();
    // The workspace's area: the output without the bars' exclusive zones.
    std::optional<SwayWindow> workspaceArea();

    // The StatusNotifierWatcher's name is on the bus.
    bool hasTrayWatcher();
    // The items registered with the watcher ("SERVICE/PATH"); empty without a watcher.
    std::vector<std::string> registeredItems();
    // Calls a method with dbus-send; the reply's text.
    Subprocess::Result dbusCall(const std::string& destination, const std::string& path, const std::string& method,
                                const std::vector<std::string>& arguments = {});

    // A picture of the output, as PNG (for people) or PPM (for the test to read).
    bool screenshot(const std::filesystem::path& file);
    struct Picture {
        int width = 0, height = 0;
        std::vector<unsigned char> rgb;
        unsigned pixel(int x, int y) const {
            size_t i = (static_cast<size_t>(y) * width + x) * 3;
            return (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
        }
    };
    std::optional<Picture> picture();

private:
    std::vector<std::string> asUser(std::vector<std::string> command) const;
    nlohmann::json swaymsg(const std::string& type);

    int width_, height_;
    TempDirectory work_;
    std::filesystem::path runtime_;
    std::map<std::string, std::string> session_;
    std::unique_ptr<DesktopProcess> bus_, sway_;
    std::string startFailure_;
};

}  // namespace tallywick::test
