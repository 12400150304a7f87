/*
 * Starts a headless sway desktop on a private D-Bus session for GUI tests and lets a test run
 * programs inside it. When the test runs as root, every desktop program is wrapped in setpriv so
 * it runs as the unprivileged desktop user, from a temporary work directory that holds copies of
 * the built programs and message catalogue. The constructor builds that directory, checks the user
 * can reach the copies, starts dbus-daemon and then sway, and records in startFailure_ the first
 * step that fails. Later queries (windows, workspace, tray items, screenshots) all go through
 * run(), which wraps each command for the user and gives it the session environment.
 */
#include "WaylandDesktop.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tallywick::test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Who runs the desktop when the test runs as root; scripts/setup creates the user.
constexpr const char* desktopUser = "tallywick-test";

// Walks each PATH directory and reports whether `program` is executable there. Empty components
// are skipped.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // With PATH unset, the search falls back to /usr/bin and /bin.
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        if (!directory.empty() && ::access((fs::path(directory) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Reads the whole file and keeps only the tail. A missing or unreadable file gives an empty
// string.
std::string lastLines(const fs::path& file, size_t count) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string out;
    // With 15 lines and count 10, the copy starts at index 5; with 4 lines it starts at 0 and
    // takes all of them.
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
}

// The quoted strings of dbus-send's reply, in order.
std::vector<std::string> quotedStrings(const std::string& reply) {
    // Each match of `string "` is followed by the text up to the next quote. For example, a reply
    // containing `string "a"` and then `string "b"` gives {"a", "b"}. A final opening quote with
    // no closing quote ends the scan.
    std::vector<std::string> strings;
    for (size_t at = reply.find("string \""); at != std::string::npos; at = reply.find("string \"", at)) {
        // Skips the eight characters of `string "` so `at` points at the first character inside
        // the quotes.
        at += 8;
        size_t end = reply.find('"', at);
        if (end == std::string::npos) break;
        strings.push_back(reply.substr(at, end - at));
        at = end + 1;
    }
    return strings;
}

// Changes ownership only when running as root; an unprivileged test keeps its files as its own.
void own(const fs::path& path, uid_t uid, gid_t gid) {
    if (::geteuid() == 0 && ::chown(path.c_str(), uid, gid) != 0) {
        throw std::runtime_error("cannot hand " + path.string() + " to " + desktopUser);
    }
}

// Mode 0755: the owner has full rights, and others may read and enter or run.
constexpr fs::perms everyoneRuns = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
// Mode 0644: the owner may write, and everyone may read.
constexpr fs::perms everyoneReads =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// A directory everyone may enter, whatever the umask.
void makePublicDirectory(const fs::path& directory) {
    // create_directory does not fail when the directory already exists, so re-running over an
    // existing layout works. The explicit permissions call overrides whatever the umask removed.
    fs::create_directory(directory);
    fs::permissions(directory, everyoneRuns);
}

// A copy of `from` that everyone may read (and run, when `executable`), whatever the modes of
// the original and the umask.
void copyForEveryone(const fs::path& from, const fs::path& to, bool executable) {
    // Overwriting lets the same name be copied again. The mode is then set outright, so it does
    // not depend on the source file's mode.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, executable ? everyoneRuns : everyoneReads);
}

// Every directory from `directory` up to / lets others through.
bool othersMayPass(const fs::path& directory) {
    std::error_code error;
    // Resolving symlinks first means the walk checks the real directories. A path that cannot be
    // resolved counts as not passable.
    fs::path at = fs::canonical(directory, error);
    if (error) return false;
    for (;;) {
        auto status = fs::status(at, error);
        if (error || (status.permissions() & fs::perms::others_exec) == fs::perms::none) return false;
        // For an absolute canonical path, root_path() is "/", so the loop ends after checking the
        // root itself.
        if (at == at.root_path()) return true;
        at = at.parent_path();
    }
}

// Where the desktop's work directory goes: the system's temporary directory, unless the
// desktop's user could not pass through to it (TMPDIR in root's home), then /tmp.
fs::path workParent() {
    fs::path temporary = fs::temp_directory_path();
    // An unprivileged test keeps the system temporary directory, since no other user needs to
    // enter it.
    if (::geteuid() != 0 || othersMayPass(temporary)) return temporary;
    return "/tmp";
}

}  // namespace

// The condition is always tested at least once, even with a zero deadline. The real wait can
// exceed the deadline by up to one 100 ms sleep plus one evaluation.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
}

// MARK: - Processes

DesktopProcess::DesktopProcess(const std::vector<std::string>& command,
                               const std::map<std::string, std::string>& environment, const fs::path& log)
    : log_(log) {
    // The strings are copied so data() yields the mutable char pointers that execvpe takes.
    // Neither vector grows after the pointers are taken, so the pointers stay valid.
    std::vector<std::string> argv = command, envp;
    for (const auto& [name, value] : environment) envp.push_back(name + "=" + value);
    std::vector<char*> argvPointers, envpPointers;
    for (auto& a : argv) argvPointers.push_back(a.data());
    for (auto& e : envp) envpPointers.push_back(e.data());
    argvPointers.push_back(nullptr);
    envpPointers.push_back(nullptr);

    // O_CLOEXEC is dropped only on the dup2 copies, so the child keeps just stdin, stdout and
    // stderr across exec.
    int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0) throw std::runtime_error("cannot open the log " + log.string());
    // The parent's pid is read before fork so the child can tell whether the parent died before
    // the death signal was armed.
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Nothing of the desktop outlives a test program that crashed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended between fork and prctl, the child has already been reparented and
        // would never get the signal, so it exits at once.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
        // Whatever else the test program holds (CTest's pipes) would keep CTest waiting for
        // every program of the desktop.
        ::close_range(3, ~0U, 0);
        ::execvpe(argvPointers[0], argvPointers.data(), envpPointers.data());
        ::_exit(127);
    }
    ::close(output);
    ::close(input);
    // Both descriptors are already closed here, so a failed fork leaks nothing before the throw.
    if (pid_ < 0) throw std::runtime_error("cannot start " + command.front());
}

// A child still running is stopped with the default five-second grace.
DesktopProcess::~DesktopProcess() { stop(); }

std::optional<int> DesktopProcess::exitStatus() {
    // Once a status is recorded, waitpid is not called again, since the pid has already been
    // reaped.
    if (status_ || pid_ <= 0) return status_;
    int status = 0;
    // A non-blocking wait returns 0 while the child runs, leaving status_ empty. A child ended by
    // a signal records -1.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

void DesktopProcess::stop(std::chrono::milliseconds grace) {
    // A child that never started, or has already exited, gets no signal.
    if (pid_ <= 0 || exitStatus()) return;
    ::kill(pid_, SIGTERM);
    // Success here means exitStatus() has reaped the child. Otherwise the child is killed and
    // waited for without a timeout.
    if (!pollUntil([this] { return exitStatus().has_value(); }, grace)) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // A child killed here records -1, the same as any death by signal.
        status_ = -1;
    }
}

// MARK: - The desktop

std::string WaylandDesktop::unavailableReason() {
    // Reports only the first missing program, in this order.
    for (const char* program : {"sway", "swaymsg", "waybar", "grim", "dbus-daemon", "dbus-send"}) {
        if (!onPath(program)) return std::string(program) + " is not installed (scripts/setup installs it)";
    }
    // Only a root run needs setpriv and the desktop user, since asUser wraps commands only for
    // root.
    if (::geteuid() == 0) {
        if (!onPath("setpriv")) return "setpriv is not installed (package util-linux)";
        if (!::getpwnam(desktopUser)) {
            return std::string("sway refuses to run as root and the user ") + desktopUser +
                   " is missing (scripts/setup adds it)";
        }
    }
    // An empty string means the desktop can be tried.
    return {};
}

// The work directory is chosen by workParent(), so a root run lands where the desktop user can
// pass through.
WaylandDesktop::WaylandDesktop(int width, int height, const std::vector<fs::path>& programs,
                               const fs::path& localeDirectory)
    : width_(width), height_(height), work_(workParent()) {
    // What a program of the desktop leaves running when it ends (waybar's module commands)
    // becomes ours, to end and reap.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Without root, the current ids are used; own() then changes nothing.
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
        const passwd* user = ::getpwnam(desktopUser);
        if (!user) throw std::runtime_error("no user " + std::string(desktopUser));
        uid = user->pw_uid;
        gid = user->pw_gid;
    }
    // The work directory is the user's; the copies of the programs and of the catalogue are
    // everyone's to run and read, laid out as an install: bin/ and share/locale/ side by side.
    fs::permissions(work_.path(), everyoneRuns);
    own(work_.path(), uid, gid);
    // Each entry is a `test -x` or `test -r` command, run later as the desktop user to prove that
    // user can reach the copy.
    std::vector<std::vector<std::string>> reachable;  // `test` commands the user must pass
    makePublicDirectory(work_.path() / "bin");
    for (const auto& built : programs) {
        // program() gives the bin/ path inside the work directory, the same place callers later
        // look up.
        fs::path copy = program(built.filename().string());
        copyForEveryone(built, copy, true);
        reachable.push_back({"test", "-x", copy.string()});
    }
    fs::path locale = work_.path() / "share" / "locale";
    makePublicDirectory(locale.parent_path());
    makePublicDirectory(locale);
    // Recreates the catalogue tree below share/locale by relative path. Directories are made
    // public; regular files are copied readable; other entry kinds are skipped.
    for (auto entry = fs::recursive_directory_iterator(localeDirectory); entry != fs::recursive_directory_iterator();
         ++entry) {
        fs::path copy = locale / fs::relative(entry->path(), localeDirectory);
        if (entry->is_directory()) {
            makePublicDirectory(copy);
        } else if (entry->is_regular_file()) {
            copyForEveryone(entry->path(), copy, false);
            reachable.push_back({"test", "-r", copy.string()});
        }
    }
    // Only programs were added, so no catalogue file was found below localeDirectory.
    if (reachable.size() == programs.size()) {
        throw std::runtime_error("no message catalogue in " + localeDirectory.string());
    }
    runtime_ = work_.path() / "run";
    fs::path home = work_.path() / "home";
    // Each directory is owned by the desktop user so sway, waybar and GTK can write their state
    // and caches.
    for (const auto& directory :
         {runtime_, home, home / ".config", home / ".local", home / ".local/share", home / ".cache"}) {
        fs::create_directories(directory);
        own(directory, uid, gid);
    }
    // Restricted to the owner, as the XDG base directory rules require of a runtime directory.
    fs::permissions(runtime_, fs::perms::owner_all);

    // Replaces the test's environment entirely, so nothing of the calling shell leaks into the
    // desktop beyond the sanitizer options copied below.
    session_ = {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                {"HOME", home.string()},
                {"XDG_RUNTIME_DIR", runtime_.string()},
                {"XDG_CONFIG_HOME", (home / ".config").string()},
                {"XDG_DATA_HOME", (home / ".local/share").string()},
                {"XDG_CACHE_HOME", (home / ".cache").string()},
                {"LC_ALL", "C.UTF-8"},
                // The tests read the tray's Chinese texts, whatever language the suite runs in.
                {"LANGUAGE", "zh_CN"},
                {"TZ", "UTC"},
                // No accessibility bus for GTK (waybar) to start.
                {"NO_AT_BRIDGE", "1"},
                {"GTK_A11Y", "none"}};
    // Sanitizer settings reach the desktop's programs only when the test itself has them set.
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(passed)) session_[passed] = value;
    }

    // The desktop's user can reach the copies (it could not on a machine whose /tmp lets no
    // one through).
    for (const auto& check : reachable) {
        // A failure leaves bus_ and sway_ empty and startFailure_ set, so the caller sees why
        // before anything starts.
        if (!run(check).succeeded()) {
            startFailure_ = std::string(desktopUser) + " cannot reach " + check.back();
            return;
        }
    }

    // The bus address goes into session_ before dbus-daemon starts, so every later program sees
    // it.
    fs::path busSocket = runtime_ / "bus";
    session_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + busSocket.string();
    bus_ = start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + busSocket.string()},
                 "dbus.log");
    // The poll also stops when dbus-daemon exits, so the socket is checked again to tell a started
    // bus from a failed one.
    if (!pollUntil([&] { return fs::exists(busSocket) || bus_->exitStatus(); }, 30s) || !fs::exists(busSocket)) {
        startFailure_ = "the session bus did not start:\n" + lastLines(work_.path() / "dbus.log", 10);
        return;
    }

    // Written through write() so the desktop user can read the config. The headless output gets
    // the requested size, and XWayland stays off.
    write("sway.conf", "output HEADLESS-1 resolution " + std::to_string(width) + "x" + std::to_string(height) +
                           "\nxwayland disable\n");
    // The WLR_* settings apply to sway alone and are not kept in session_.
    sway_ = start({"sway", "--config", (work_.path() / "sway.conf").string()}, "sway.log",
                  {{"WLR_BACKENDS", "headless"},
                   {"WLR_RENDERER", "pixman"},
                   {"WLR_LIBINPUT_NO_DEVICES", "1"},
                   {"WLR_HEADLESS_OUTPUTS", "1"}});
    // Sway is ready once both of its sockets are there.
    std::string display, ipc;
    // The poll's result is ignored; whether both names were found is checked right after.
    pollUntil(
        [&] {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(runtime_, ignored)) {
                std::string name = entry.path().filename().string();
                // Takes a Wayland socket name such as wayland-1 but skips names with a dot, such
                // as a lock file beside it.
                if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) display = name;
                if (name.rfind("sway-ipc.", 0) == 0) ipc = entry.path().string();
            }
            // Ends early if sway has exited, so a crash does not wait out the 30 seconds.
            return (!display.empty() && !ipc.empty()) || sway_->exitStatus().has_value();
        },
        30s);
    if (display.empty() || ipc.empty()) {
        startFailure_ = "sway did not start:\n" + lastLines(work_.path() / "sway.log", 12);
        return;
    }
    // Later programs, swaymsg included, reach sway through these two variables.
    session_["WAYLAND_DISPLAY"] = display;
    session_["SWAYSOCK"] = ipc;
    // Sockets existing does not mean sway answers, so a workspace query over IPC is the final
    // readiness test.
    if (!pollUntil([&] { return workspaceArea().has_value(); }, 30s)) {
        startFailure_ = "sway does not answer on " + ipc + ":\n" + lastLines(work_.path() / "sway.log", 12);
    }
}

// The first pass ends the children of this process other than sway and the bus. Resetting sway and
// then the bus stops them. The second pass catches what their ending left orphaned.
WaylandDesktop::~WaylandDesktop() {
    endStrays();
    sway_.reset();
    bus_.reset();
    endStrays();
}

void WaylandDesktop::endStrays() {
    auto strays = [&] {
        std::vector<pid_t> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
            std::string name = entry.path().filename().string();
            // Only numeric /proc entries are processes.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            pid_t pid = std::stoi(name);
            // sway and the bus are left to their own DesktopProcess, which stops them on reset.
            if ((bus_ && pid == bus_->pid()) || (sway_ && pid == sway_->pid())) continue;
            std::ifstream status(entry.path() / "status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("PPid:", 0) == 0) {
                    // Any process whose parent is this one counts, whether started directly or
                    // taken in as an orphan through the subreaper setting.
                    if (std::stoi(line.substr(5)) == ::getpid()) found.push_back(pid);
                    break;
                }
            }
        }
        return found;
    };
    for (pid_t pid : strays()) ::kill(pid, SIGTERM);
    pollUntil(
        [&] {
            // Reaps what has ended; done when nothing is left.
            for (pid_t pid : strays()) ::waitpid(pid, nullptr, WNOHANG);
            return strays().empty();
        },
        3s);
    // Whatever ignored SIGTERM for three seconds is killed and then reaped with a blocking wait.
    for (pid_t pid : strays()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

fs::path WaylandDesktop::program(const std::string& name) const { return work_.path() / "bin" / name; }

// The mode is set after the write, so the file is readable (or runnable) by the desktop user
// whatever the umask.
fs::path WaylandDesktop::write(const std::string& relativePath, const std::string& content, bool executable) {
    auto file = work_.write(relativePath, content);
    fs::permissions(file, executable ? everyoneRuns : everyoneReads);
    return file;
}

// A change overrides a session value of the same name, and new names are added.
std::map<std::string, std::string> WaylandDesktop::environment(
    const std::map<std::string, std::string>& changes) const {
    auto result = session_;
    for (const auto& [name, value] : changes) result[name] = value;
    return result;
}

// Root runs the command through setpriv as the desktop user, with its groups and a fresh death
// signal, then through env to start in the work directory. Others run it unchanged.
std::vector<std::string> WaylandDesktop::asUser(std::vector<std::string> command) const {
    if (::geteuid() != 0) return command;
    std::vector<std::string> wrapped{"setpriv", std::string("--reuid=") + desktopUser,
                                     std::string("--regid=") + desktopUser, "--init-groups",
                                     // A change of user clears the parent-death signal: set it again.
                                     "--pdeathsig", "KILL", "--",
                                     // Not in the test's own directory, which may be closed to the user.
                                     "env", "--chdir=" + work_.path().string()};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

std::unique_ptr<DesktopProcess> WaylandDesktop::start(const std::vector<std::string>& command,
                                                      const std::string& logName,
                                                      const std::map<std::string, std::string>& changes) {
    // The log path lies in the work directory, and the process is created in the test's own
    // process.
    return std::make_unique<DesktopProcess>(asUser(command), environment(changes), work_.path() / logName);
}

Subprocess::Result WaylandDesktop::run(const std::vector<std::string>& command,
                                       const std::map<std::string, std::string>& changes) {
    auto full = asUser(command);
    Subprocess::Options options;
    // The first element of the wrapped command is the program to run, setpriv for root; the rest
    // become its arguments.
    options.arguments.assign(full.begin() + 1, full.end());
    options.environment = environment(changes);
    options.timeout = 30s;
    return Subprocess::run(full.front(), options);
}

nlohmann::json WaylandDesktop::swaymsg(const std::string& type) {
    auto result = run({"swaymsg", "--raw", "--type", type});
    // Returns JSON null when swaymsg fails. Unparsable output becomes a discarded value, which is
    // neither an object nor an array.
    if (!result.succeeded()) return nullptr;
    return nlohmann::json::parse(result.standardOutput, nullptr, false);
}

std::vector<SwayWindow> WaylandDesktop::windows() {
    std::vector<SwayWindow> found;
    std::function<void(const nlohmann::json&, bool)> walk = [&](const nlohmann::json& node, bool floating) {
        if (!node.is_object()) return;
        // A node counts as a window when it has an app_id key and a numeric pid; containers and
        // workspaces lack these.
        if (node.contains("app_id") && node["pid"].is_number()) {
            SwayWindow w;
            w.appID = node["app_id"].is_string() ? node["app_id"].get<std::string>() : "";
            w.title = node["name"].is_string() ? node["name"].get<std::string>() : "";
            w.floating = floating;
            const auto& rect = node["rect"];
            w.x = rect.value("x", 0);
            w.y = rect.value("y", 0);
            w.width = rect.value("width", 0);
            w.height = rect.value("height", 0);
            w.contentWidth = node["geometry"].value("width", 0);
            w.contentHeight = node["geometry"].value("height", 0);
            found.push_back(w);
        }
        for (const char* key : {"nodes", "floating_nodes"}) {
            if (node.contains(key)) {
                // Anything below a floating_nodes list is marked floating, through any depth.
                for (const auto& child : node[key]) walk(child, floating || std::string(key) == "floating_nodes");
            }
        }
    };
    // A failed query gives a non-object, so the walk returns at once and no windows are reported.
    walk(swaymsg("get_tree"), false);
    return found;
}

// Returns the first visible workspace. A failed query gives nullopt, which lets the constructor
// use this as sway's readiness probe.
std::optional<SwayWindow> WaylandDesktop::workspaceArea() {
    auto workspaces = swaymsg("get_workspaces");
    if (!workspaces.is_array()) return std::nullopt;
    for (const auto& workspace : workspaces) {
        if (!workspace.value("visible", false)) continue;
        SwayWindow area;
        area.title = workspace.value("name", "");
        area.x = workspace["rect"].value("x", 0);
        area.y = workspace["rect"].value("y", 0);
        area.width = workspace["rect"].value("width", 0);
        area.height = workspace["rect"].value("height", 0);
        return area;
    }
    return std::nullopt;
}

Subprocess::Result WaylandDesktop::dbusCall(const std::string& destination, const std::string& path,
                                            const std::string& method, const std::vector<std::string>& arguments) {
    // The reply timeout is 10,000 ms, within run()'s 30-second limit.
    std::vector<std::string> command{
        "dbus-send", "--session", "--print-reply", "--reply-timeout=10000", "--dest=" + destination, path, method};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command);
}

bool WaylandDesktop::hasTrayWatcher() {
    auto reply = dbusCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                          {"string:org.kde.StatusNotifierWatcher"});
    // A plain text search in dbus-send's printed reply. A failed call counts as no watcher.
    return reply.succeeded() && reply.standardOutput.find("boolean true") != std::string::npos;
}

std::vector<std::string> WaylandDesktop::registeredItems() {
    auto reply =
        dbusCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                 {"string:org.kde.StatusNotifierWatcher", "string:RegisteredStatusNotifierItems"});
    // A failed call, for example with no watcher on the bus, gives an empty list.
    if (!reply.succeeded()) return {};
    return quotedStrings(reply.standardOutput);
}

bool WaylandDesktop::screenshot(const fs::path& file) {
    // grim writes as the desktop's user, into the work directory; the file is then moved.
    fs::path own = work_.path() / file.filename();
    std::vector<std::string> command{"grim"};
    // A .ppm name asks grim for PPM. Any other name gets grim's default PNG.
    if (file.extension() == ".ppm") command.insert(command.end(), {"-t", "ppm"});
    command.push_back(own.string());
    if (!run(command).succeeded()) return false;
    // When the target already is the work-directory path, nothing needs moving.
    if (own == file) return true;
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    // The copy replaces an existing file, and the work-directory copy is removed afterwards.
    fs::copy_file(own, file, fs::copy_options::overwrite_existing, error);
    fs::remove(own, error);
    return !error;
}

std::optional<WaylandDesktop::Picture> WaylandDesktop::picture() {
    // The file stays in the work directory, so screenshot() writes it there without a copy.
    fs::path file = work_.path() / "picture.ppm";
    if (!screenshot(file)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maximum = 0;
    Picture picture;
    in >> magic >> picture.width >> picture.height >> maximum;
    in.get();  // the one whitespace before the pixels
    // Accepts only binary PPM with 8-bit channels and a positive size.
    if (magic != "P6" || maximum != 255 || picture.width <= 0 || picture.height <= 0) return std::nullopt;
    // Three bytes per pixel: 1280 × 720 needs 2,764,800 bytes.
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    // A short read, such as a truncated file, gives no picture.
    if (!in) return std::nullopt;
    return picture;
}

}  // namespace tallywick::test
