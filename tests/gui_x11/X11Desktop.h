#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace tallywick::test {

// A long-running child (the X server, the tray host, the tray application) with its output
// in a log file. It is ended, by its own process id, when the object goes away.
class BackgroundProcess {
public:
    // `extraFd`, when given, is handed to the child as descriptor 3.
    BackgroundProcess(const std::string& executable, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment, const std::filesystem::path& log,
                      std::optional<int> extraFd = std::nullopt);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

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

// The parent's environment with `changes` applied.
std::map<std::string, std::string> environmentWith(const std::map<std::string, std::string>& changes);

// Polls `condition` every 50 ms until it holds; false when `deadline` passes first.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline);

// A window as the X server sees it, in root coordinates.
struct WindowInfo {
    Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    bool overrideRedirect = false;
    std::string instance, className;  // WM_CLASS
    std::string role;                 // WM_WINDOW_ROLE
    std::string title;                // _NET_WM_NAME, else WM_NAME

    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// Xvfb on a free display number, started by the test, with an Xlib connection for queries.
class VirtualScreen {
public:
    VirtualScreen(int width, int height, const std::filesystem::path& logDirectory);
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    const std::string& display() const { return display_; }
    Display* connection() const { return connection_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Every window on the screen (the whole tree, not only the top level).
    std::vector<WindowInfo> windows();
    std::optional<WindowInfo> window(Window id);
    // The child of the root that holds `id` (itself when it is a top-level window).
    Window topLevelOf(Window id);
    // Who owns the system tray's selection on screen 0; 0 for no one.
    Window trayOwner();

    // Runs xdotool against this screen; true when it succeeded.
    bool xdotool(const std::vector<std::string>& arguments);
    // Saves the whole screen as a PPM picture, for a look after a failure.
    void saveScreen(const std::filesystem::path& file);
    // How many different colours the screen shows inside `w` (a painted icon has several).
    int colourCount(const WindowInfo& w);

private:
    int width_, height_;
    std::string display_;
    std::optional<BackgroundProcess> server_;
    Display* connection_ = nullptr;
};

}  // namespace tallywick::test
