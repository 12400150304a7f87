/*
 * Runs a program to completion, feeding its standard input from a string and collecting its output
 * and error, all supervised by one polling loop. run creates close-on-exec pipes and spawns the
 * child as the leader of a new process group. It then drops the child's pipe ends and loops over
 * non-blocking waitpid checks, deadline and cancellation handling, and non-blocking pipe reads and
 * writes until the child is reaped. A deadline or cancellation sends SIGTERM to the group, then
 * SIGKILL once the grace period ends. After exit, leftover output is drained for at most one
 * second, and a cancelled run throws CancelledError instead of returning its Result.
 */
#include "platform/Subprocess.h"

#include "platform/PosixFile.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stop_token>
#include <string_view>

#include "model/TallywickError.h"
#include "model/Translation.h"
#include "platform/Cancellation.h"

// The process's own environment, handed to the child unless Options supplies a replacement.
extern char** environ;

namespace tallywick {

namespace {

using Clock = std::chrono::steady_clock;

// Turns an errno from spawning or pipe creation into a short reason. Codes not listed fall back to
// strerror.
std::string describeErrno(int error) {
    switch (error) {
        case ENOENT:
            return trc("starting a program", "no such file");
        case EACCES:
            return trc("starting a program", "no permission to run it");
        case ENOEXEC:
            return trc("starting a program", "not an executable program file");
        case ENOTDIR:
            return trc("starting a program", "a part of the path is not a directory");
        case E2BIG:
            return trc("starting a program", "the arguments or the environment are too long");
        case ENOMEM:
            return trc("starting a program", "out of memory");
        case EAGAIN:
            return trc("starting a program", "the system's process limit is reached");
        case EMFILE:
        case ENFILE:
            return trc("starting a program", "too many open files");
        default:
            return std::strerror(error);
    }
}

TallywickError launchError(const std::filesystem::path& executable, const std::string& reason) {
    return TallywickError(formatText(tr("Cannot start the program \"{program}\": {reason}"),
                                     {{"program", executable.string()}, {"reason", reason}}));
}

std::string pipeFailure(int error) {
    return formatText(tr("cannot create a pipe ({reason})"), {{"reason", describeErrno(error)}});
}

// Close-on-exec from the start, so a child spawned concurrently by another thread does not
// inherit our ends (and keep them open after our child exits). Never 0, 1 or 2: those are
// the targets of the child's dup2.
void makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd, const std::filesystem::path& executable) {
    int fds[2];
#if defined(__linux__)
    // On Linux, pipe2 sets close-on-exec in the same call. Elsewhere, fcntl sets it on both ends
    // after pipe returns.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw launchError(executable, pipeFailure(errno));
#else
    if (::pipe(fds) != 0) throw launchError(executable, pipeFailure(errno));
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    for (int& fd : fds) {
        // An end can land on 0, 1 or 2 when this process has one of those closed. It is then
        // duplicated to the lowest free number from 3 up, and the original is closed.
        if (fd <= 2) {
            int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            // errno is saved before close can overwrite it.
            int error = errno;
            ::close(fd);
            if (moved < 0) {
                ::close(fds[0] == fd ? fds[1] : fds[0]);
                throw launchError(executable, pipeFailure(error));
            }
            fd = moved;
        }
    }
    // Ownership passes to the FileDescriptor objects only once both numbers are final.
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

void setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    // When F_GETFL fails, the descriptor stays blocking.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A child that exits without reading all its input must not kill us with SIGPIPE: block it
// for this thread around the write and swallow the one the write raised.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t length) {
    sigset_t pipeSet, previousMask, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // Records whether a SIGPIPE was already pending, so that only one raised by this write is
    // consumed.
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previousMask);
    ssize_t written = ::write(fd, data, length);
    int error = errno;
    if (written < 0 && error == EPIPE && !wasPending) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            int signal = 0;
            // sigwait takes the pending SIGPIPE off while it is still blocked, so restoring the
            // mask below does not deliver it.
            sigwait(&pipeSet, &signal);
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    // errno is restored after the signal calls, so the caller sees the write's own error.
    errno = error;
    return written;
}

// One read of what is available; false at end of file or on an error.
bool readSome(int fd, std::string& into) {
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means the pipe is empty for now, so the result is true and the descriptor stays
        // open. Zero bytes means end of file, and that or any other error gives false, which makes
        // the caller close it.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Holds the file actions and attributes for posix_spawn and destroys both on every way out of
// spawn, the throws included.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

pid_t spawn(const std::filesystem::path& executable, const Subprocess::Options& options, int stdinFd, int stdoutFd,
            int stderrFd) {
    SpawnSetup setup;
    // rc chains the setup calls. After the first failure the remaining calls are skipped, and that
    // first error code is reported.
    int rc = 0;
    if (stdinFd >= 0) {
        rc = rc ? rc : posix_spawn_file_actions_adddup2(&setup.actions, stdinFd, STDIN_FILENO);
    } else {
        // Without supplied input, the child reads /dev/null, so it sees end of file at once.
        rc = rc ? rc : posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    rc = rc ? rc : posix_spawn_file_actions_adddup2(&setup.actions, stdoutFd, STDOUT_FILENO);
    rc = rc ? rc : posix_spawn_file_actions_adddup2(&setup.actions, stderrFd, STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors other libraries opened without close-on-exec stay ours.
    rc = rc ? rc : posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif

    // SETPGROUP with group 0 makes the child the leader of a new group whose id is its pid;
    // signalChild relies on this when it calls kill(-pid).
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    sigset_t emptySet, allSignals;
    sigemptyset(&emptySet);
    sigfillset(&allSignals);
    rc = rc ? rc : posix_spawnattr_setflags(&setup.attributes, flags);
    rc = rc ? rc : posix_spawnattr_setpgroup(&setup.attributes, 0);
    // The child starts with no blocked and no ignored signals, whatever this thread has.
    rc = rc ? rc : posix_spawnattr_setsigmask(&setup.attributes, &emptySet);
    rc = rc ? rc : posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);
    if (rc != 0) {
        throw launchError(
            executable, formatText(tr("cannot prepare the child process ({reason})"), {{"reason", describeErrno(rc)}}));
    }

    const std::string path = executable.string();
    std::vector<char*> argv;
    // argv[0] is the path as given, followed by the arguments and a terminating null.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environmentStrings;
    std::vector<char*> envp;
    char** environment = environ;
    // A supplied environment replaces the parent's entirely as NAME=value strings. envp points
    // into environmentStrings, so both must live until the spawn call returns.
    if (options.environment) {
        for (const auto& [name, value] : *options.environment) environmentStrings.push_back(name + "=" + value);
        for (auto& entry : environmentStrings) envp.push_back(entry.data());
        envp.push_back(nullptr);
        environment = envp.data();
    }

    pid_t pid = -1;
    // A bare name such as "git" is searched on PATH by posix_spawnp. Anything containing a slash,
    // such as "./tool", is run as given.
    const bool searchPath = path.find('/') == std::string::npos;
    rc = searchPath ? posix_spawnp(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environment)
                    : posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environment);
    // posix_spawn returns its error code instead of setting errno, so rc is described directly.
    if (rc != 0) throw launchError(executable, describeErrno(rc));
    return pid;
}

}  // namespace

Subprocess::Result Subprocess::run(const std::filesystem::path& executable, std::vector<std::string> arguments) {
    Options options;
    options.arguments = std::move(arguments);
    return run(executable, options);
}

Subprocess::Result Subprocess::run(const std::filesystem::path& executable, const Options& options) {
    if (executable.empty()) throw launchError(executable, tr("no program path was given"));

    FileDescriptor stdinRead, stdinWrite, stdoutRead, stdoutWrite, stderrRead, stderrWrite;
    // Only a run with input gets an input pipe. Otherwise stdinRead stays at -1 and spawn opens
    // /dev/null for the child.
    if (options.standardInput) makePipe(stdinRead, stdinWrite, executable);
    makePipe(stdoutRead, stdoutWrite, executable);
    makePipe(stderrRead, stderrWrite, executable);

    const pid_t pid = spawn(executable, options, stdinRead.get(), stdoutWrite.get(), stderrWrite.get());
    // The child holds its own copies; ours must go, or we would never see end of file.
    stdinRead.reset();
    stdoutWrite.reset();
    stderrWrite.reset();

    Result result;
    if (stdinWrite.isOpen()) setNonBlocking(stdinWrite.get());
    setNonBlocking(stdoutRead.get());
    setNonBlocking(stderrRead.get());

    // The stop token is read once here and checked on each pass of the loop.
    const std::stop_token token = Cancellation::current();
    const Clock::time_point start = Clock::now();
    const Clock::time_point never = Clock::time_point::max();
    // Without a time-out the deadline is time_point::max, which the wait calculation skips.
    const Clock::time_point deadline = options.timeout ? start + *options.timeout : never;
    bool terminating = false;  // SIGTERM sent; SIGKILL follows at killAt
    Clock::time_point killAt = never;
    bool killed = false;
    bool cancelled = false;
    bool reaped = false;
    int status = 0;
    std::size_t stdinOffset = 0;
    const std::string_view input =
        options.standardInput ? std::string_view(*options.standardInput) : std::string_view();
    // The idle poll interval starts at 1 ms and doubles on each pass with no pipes open: 1, 2, 4,
    // 8, 16, 32, then 50 ms from then on.
    std::chrono::milliseconds idleInterval(1);

    // The whole group: a shell's own children must not outlive it holding our pipes.
    auto signalChild = [pid](int signal) {
        // If signalling the group fails, the child's pid alone is signalled.
        if (::kill(-pid, signal) != 0) ::kill(pid, signal);
    };

    while (true) {
        pid_t waited;
        do {
            waited = ::waitpid(pid, &status, WNOHANG);
        } while (waited < 0 && errno == EINTR);
        // ECHILD means there is no child left to wait for. The loop ends with reaped false, so
        // neither an exit status nor a signal is reported.
        if (waited == pid || (waited < 0 && errno == ECHILD)) {
            reaped = waited == pid;
            break;
        }

        const Clock::time_point now = Clock::now();
        // Cancellation and the deadline are checked only until SIGTERM has gone out. After that,
        // only the kill time matters.
        if (!terminating) {
            if (token.stop_requested()) cancelled = true;
            if (now >= deadline) result.timedOut = true;
            if (cancelled || result.timedOut) {
                signalChild(SIGTERM);
                terminating = true;
                // With a 10 s time-out and a 2 s grace, for example, SIGTERM goes out at about 10
                // s and SIGKILL at about 12 s if the child is still running.
                killAt = now + options.terminationGrace;
            }
        } else if (!killed && now >= killAt) {
            signalChild(SIGKILL);
            killed = true;
        }

        // The set is rebuilt on every pass, because any pipe may have been closed in the previous
        // one.
        std::vector<pollfd> fds;
        if (stdinWrite.isOpen()) fds.push_back({stdinWrite.get(), POLLOUT, 0});
        if (stdoutRead.isOpen()) fds.push_back({stdoutRead.get(), POLLIN, 0});
        if (stderrRead.isOpen()) fds.push_back({stderrRead.get(), POLLIN, 0});

        // Wake up for the time-out, the kill and cancellation; exit shows through waitpid.
        // With every pipe closed only the exit is left to wait for: poll for it quickly at
        // first, more slowly later.
        std::chrono::milliseconds wait = fds.empty() ? idleInterval : std::chrono::milliseconds(50);
        if (fds.empty()) idleInterval = std::min(idleInterval * 2, std::chrono::milliseconds(50));
        auto until = [&](Clock::time_point when) {
            // Rounding up keeps poll from waking just before the moment and spinning. A moment
            // already past gives a wait of 0.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now);
            wait = std::max(std::chrono::milliseconds(0), std::min(wait, left));
        };
        if (!terminating && deadline != never) until(deadline);
        if (terminating && !killed) until(killAt);

        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        // Ready counts are not inspected further, because each pass starts again with waitpid and
        // the timers.
        if (ready <= 0) continue;  // time-out or EINTR: the loop re-checks everything

        for (const pollfd& entry : fds) {
            if (entry.revents == 0) continue;
            if (entry.fd == stdinWrite.get()) {
                if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    // Closing the input here also stops further POLLOUT events for a child that
                    // will not read.
                    stdinWrite.reset();  // the child closed its input: the rest is dropped
                    continue;
                }
                // At most 64 KiB is written per ready event. With empty input the chunk is 0, and
                // the pipe closes at once because the offset already equals the size.
                std::size_t chunk = std::min<std::size_t>(input.size() - stdinOffset, 65536);
                ssize_t n = chunk ? writeWithoutSigpipe(stdinWrite.get(), input.data() + stdinOffset, chunk) : 0;
                if (n > 0) stdinOffset += static_cast<std::size_t>(n);
                // EAGAIN, EWOULDBLOCK and EINTR keep the pipe for a later pass. Any other error,
                // or all input written, closes it, which gives the child end of file.
                if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                    stdinOffset == input.size()) {
                    stdinWrite.reset();
                }
            } else if (entry.fd == stdoutRead.get()) {
                // A closed stdout drops out of the poll set on the next pass, while the loop keeps
                // waiting for the exit.
                if (!readSome(stdoutRead.get(), result.standardOutput)) stdoutRead.reset();
            } else if (entry.fd == stderrRead.get()) {
                if (!readSome(stderrRead.get(), result.standardError)) stderrRead.reset();
            }
        }
    }

    // The child has exited: what it wrote is in the pipes. Read it, but do not wait for end of
    // file, which a process it left behind may hold off for ever.
    const Clock::time_point drainUntil = Clock::now() + std::chrono::seconds(1);
    // Both pipes share the one-second budget, with standard output drained first.
    for (auto* pipe : {&stdoutRead, &stderrRead}) {
        std::string& into = pipe == &stdoutRead ? result.standardOutput : result.standardError;
        while (pipe->isOpen() && Clock::now() < drainUntil) {
            std::size_t before = into.size();
            // Stops at end of file, on an error, or on a read that added nothing, which a
            // non-blocking empty pipe gives; the drain therefore never blocks.
            if (!readSome(pipe->get(), into) || into.size() == before) break;
        }
    }

    // Without a reaped status, exitStatus and terminatingSignal keep their defaults.
    if (reaped) {
        if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.terminatingSignal = WTERMSIG(status);
    }
    // Cancellation takes precedence over the result: whatever output was read is discarded. A
    // timed-out run, by contrast, returns normally with timedOut set.
    if (cancelled) throw CancelledError();
    return result;
}

}  // namespace tallywick
