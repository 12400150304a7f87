/*
 * Test support for driving a graphical session: it starts child processes with their output in log
 * files, launches a virtual X server, and answers questions about the windows on that server.
 * BackgroundProcess forks and executes a child with descriptors 0 to 2 wired to /dev/null and a
 * log file, and reaps the child on stop or destruction. VirtualScreen runs the server through one
 * BackgroundProcess and learns its display number through a pipe handed over as descriptor 3. It
 * then keeps one Xlib connection, which every window query, pixel read and screen capture uses.
 * The X error handler it installs applies to the whole process.
 */
#include "X11Desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/Subprocess.h"

// The process's environment block, walked by environmentWith.
extern char** environ;

namespace tallywick::test {

using namespace std::chrono_literals;

// MARK: - Processes

BackgroundProcess::BackgroundProcess(const std::string& executable, const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment,
                                     const std::filesystem::path& log, std::optional<int> extraFd)
    : log_(log) {
    // argv[0] is the executable as given; execvpe below searches PATH for it when the name has no
    // slash.
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp;
    // The child gets exactly this environment, not the parent's; callers pass environmentWith(...)
    // to inherit it.
    for (const auto& [name, value] : environment) envp.push_back(name + "=" + value);
    // Both pointer arrays are built before fork, so the child does nothing but dup2, fcntl and
    // exec. They point into argv and envp, which stay alive in this frame until exec replaces the
    // child.
    std::vector<char*> argvPointers, envpPointers;
    for (auto& a : argv) argvPointers.push_back(a.data());
    for (auto& e : envp) envpPointers.push_back(e.data());
    argvPointers.push_back(nullptr);
    envpPointers.push_back(nullptr);

    // O_CLOEXEC on both: the child keeps only the dup2 copies on 0, 1 and 2, and the originals
    // close at exec. O_TRUNC starts each run with an empty log.
    int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0) throw std::runtime_error("cannot open the log " + log.string());
    pid_ = ::fork();
    // In the child, standard input reads /dev/null, and both standard output and standard error go
    // to the log.
    if (pid_ == 0) {
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
        if (extraFd) {
            // dup2 clears close-on-exec on the copy; a descriptor that already is 3 keeps it.
            if (*extraFd == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(*extraFd, 3);
        }
        ::execvpe(argvPointers[0], argvPointers.data(), envpPointers.data());
        ::_exit(127);
    }
    ::close(output);
    ::close(input);
    if (pid_ < 0) throw std::runtime_error("cannot start " + executable);
}

// Destroying the object stops the child, so a test that throws still ends its servers.
BackgroundProcess::~BackgroundProcess() { stop(); }

std::optional<int> BackgroundProcess::exitStatus() {
    // Once status_ is set it is final, and no further waitpid is made for a child already reaped.
    // A pid_ of 0 or less means there is no child to wait for.
    if (status_ || pid_ <= 0) return status_;
    int status = 0;
    // WNOHANG keeps this non-blocking, so a running child leaves status_ empty. A normal exit
    // gives its code, e.g. exit(3) gives 3; death by a signal gives -1.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

void BackgroundProcess::stop(std::chrono::milliseconds grace) {
    // Nothing to do if there is no child or it has already exited.
    if (pid_ <= 0 || exitStatus()) return;
    ::kill(pid_, SIGTERM);
    // exitStatus inside the poll also reaps the child when it ends after SIGTERM.
    if (!pollUntil([this] { return exitStatus().has_value(); }, grace)) {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so the blocking waitpid returns and reaps the child, recorded
        // as -1 like any death by signal.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = -1;
    }
}

std::map<std::string, std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        // Split at the first '=', so a value that itself contains '=' stays whole; entries without
        // '=' are dropped.
        if (equals != std::string::npos) result[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Changes win: an inherited name is overwritten and a new one is added.
    for (const auto& [name, value] : changes) result[name] = value;
    return result;
}

bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // The condition is checked before the deadline, so even a zero deadline evaluates it once,
        // and one last check follows the final sleep.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// MARK: - The X server

namespace {

// Windows come and go while we walk the tree: a query about one that just went is no
// reason to end the test program (Xlib's default handler exits).
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Reads a property as 8-bit text of exactly the requested type. The length 1024 is in 32-bit
// units, so at most 4096 bytes are read. Another type or format, or a failed request, gives an
// empty string.
std::string textProperty(Display* display, Window window, const char* name, const char* type) {
    Atom property = XInternAtom(display, name, False);
    Atom wanted = XInternAtom(display, type, False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string result;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, wanted, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (actual == wanted && format == 8) result.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return result;
}

}  // namespace

VirtualScreen::VirtualScreen(int width, int height, const std::filesystem::path& logDirectory)
    : width_(width), height_(height) {
    // Set before any Xlib call; the handler is process-wide, not tied to this connection.
    XSetErrorHandler(ignoreErrors);
    int pipeFds[2];
    // Both ends are close-on-exec. BackgroundProcess copies the write end onto descriptor 3 in the
    // child, and only that copy survives exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Depth 24; saveScreen reads each pixel's three low bytes as red, green and blue.
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd 3 makes Xvfb choose a free display number and write it to descriptor 3; -noreset
    // keeps the server from resetting when its last client disconnects.
    server_.emplace("Xvfb",
                    std::vector<std::string>{"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                    environmentWith({}), logDirectory / "xvfb.log", pipeFds[1]);
    ::close(pipeFds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    // Up to 60 seconds for a full line such as "99\n", read in chunks as it arrives, giving the
    // display ":99".
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        // A 200 ms poll that times out just loops back to recheck the deadline.
        if (::poll(&fd, 1, 200) <= 0) continue;
        char chunk[32];
        ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        // The parent's write end is closed above, so end of file means the server exited or closed
        // the pipe before a newline arrived.
        if (n <= 0) break;
        number.append(chunk, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start (see xvfb.log)");
    display_ = ":" + number.substr(0, number.find('\n'));
    // Connecting is retried every 50 ms for up to 30 seconds; the assignment inside the condition
    // leaves connection_ set on success.
    pollUntil([this] { return (connection_ = XOpenDisplay(display_.c_str())) != nullptr; }, 30s);
    if (!connection_) throw std::runtime_error("cannot connect to " + display_);
}

VirtualScreen::~VirtualScreen() {
    // The connection is closed first, then the server is stopped.
    if (connection_) XCloseDisplay(connection_);
    server_.reset();
}

std::optional<WindowInfo> VirtualScreen::window(Window id) {
    XWindowAttributes attributes;
    // A window that vanished fails here, its X error is swallowed by the handler, and the caller
    // gets no entry.
    if (!XGetWindowAttributes(connection_, id, &attributes)) return std::nullopt;
    WindowInfo info;
    info.id = id;
    info.width = attributes.width;
    info.height = attributes.height;
    info.viewable = attributes.map_state == IsViewable;
    info.overrideRedirect = attributes.override_redirect;
    Window child = 0;
    // The window's origin in root coordinates, which WindowInfo::contains and colourCount work in.
    XTranslateCoordinates(connection_, id, DefaultRootWindow(connection_), 0, 0, &info.x, &info.y, &child);
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(connection_, id, &hint)) {
        if (hint.res_name) info.instance = hint.res_name;
        if (hint.res_class) info.className = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    info.role = textProperty(connection_, id, "WM_WINDOW_ROLE", "STRING");
    info.title = textProperty(connection_, id, "_NET_WM_NAME", "UTF8_STRING");
    if (info.title.empty()) info.title = textProperty(connection_, id, "WM_NAME", "STRING");
    return info;
}

std::vector<WindowInfo> VirtualScreen::windows() {
    std::vector<WindowInfo> result;
    // Depth-first walk with an explicit stack from the root; the root itself is never reported,
    // only its descendants.
    std::vector<Window> pending{DefaultRootWindow(connection_)};
    while (!pending.empty()) {
        Window current = pending.back();
        pending.pop_back();
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // A window destroyed after it was pushed fails the query and is skipped along with its
        // subtree.
        if (!XQueryTree(connection_, current, &root, &parent, &children, &count)) continue;
        for (unsigned int i = 0; i < count; ++i) {
            pending.push_back(children[i]);
            if (auto info = window(children[i])) result.push_back(*info);
        }
        if (children) XFree(children);
    }
    return result;
}

Window VirtualScreen::topLevelOf(Window id) {
    Window rootWindow = DefaultRootWindow(connection_);
    // Climbs parent by parent and stops below the root. A failed query gives 0; the root itself
    // comes back as itself, since its parent is 0.
    for (Window current = id;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(connection_, current, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == rootWindow || parent == 0) return current;
        current = parent;
    }
}

Window VirtualScreen::trayOwner() {
    return XGetSelectionOwner(connection_, XInternAtom(connection_, "_NET_SYSTEM_TRAY_S0", False));
}

bool VirtualScreen::xdotool(const std::vector<std::string>& arguments) {
    Subprocess::Options options;
    options.arguments = arguments;
    options.environment = environmentWith({{"DISPLAY", display_}});
    options.timeout = 30s;
    return Subprocess::run("xdotool", options).succeeded();
}

int VirtualScreen::colourCount(const WindowInfo& w) {
    // Clipped to the screen: on a 1024-wide screen, a 48-wide window at x 1000 is read as min(48,
    // 24) = 24 columns. Pixels come from the root, so whatever is visible there is counted,
    // including anything covering the window.
    int x = std::max(0, w.x), y = std::max(0, w.y);
    int width = std::min(w.width, width_ - x), height = std::min(w.height, height_ - y);
    if (width <= 0 || height <= 0) return 0;
    XImage* image = XGetImage(connection_, DefaultRootWindow(connection_), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return 0;
    // Each distinct raw pixel value counts as one colour.
    std::set<unsigned long> colours;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) colours.insert(XGetPixel(image, i, j));
    XDestroyImage(image);
    return static_cast<int>(colours.size());
}

void VirtualScreen::saveScreen(const std::filesystem::path& file) {
    Window root = DefaultRootWindow(connection_);
    XImage* image = XGetImage(connection_, root, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                              AllPlanes, ZPixmap);
    // A failed capture writes nothing and creates no file.
    if (!image) return;
    // A binary PPM: no library needed to write it, and every viewer reads it.
    std::ofstream out(file, std::ios::binary);
    // PPM header: the P6 tag, the size, then 255 as the largest channel value.
    out << "P6\n" << width_ << " " << height_ << "\n255\n";
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            // Bits 16–23, 8–15 and 0–7 of each pixel become red, green and blue.
            char rgb[3] = {static_cast<char>((pixel >> 16) & 0xff), static_cast<char>((pixel >> 8) & 0xff),
                           static_cast<char>(pixel & 0xff)};
            out.write(rgb, 3);
        }
    }
    XDestroyImage(image);
}

}  // namespace tallywick::test
