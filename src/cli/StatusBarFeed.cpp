#include "cli/StatusBarFeed.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ostream>
#include <thread>

#include "cli/ProductStates.h"

namespace tallywick::cli {

namespace {

// The signal handler's end of the self-pipe that wakes the loop.
int signalPipe = -1;

extern "C" void onStopSignal(int) {
    int saved = errno;
    char byte = 's';
    if (signalPipe >= 0) (void)!write(signalPipe, &byte, 1);
    errno = saved;
}

// A pipe whose write end never blocks: observers and the signal handler only need to leave
// one byte for poll() to find.
struct WakePipe {
    int fds[2] = {-1, -1};
    WakePipe() {
        if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        for (int fd : fds) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ~WakePipe() {
        for (int fd : fds) close(fd);
    }
    void wake() const {
        char byte = 'w';
        (void)!write(fds[1], &byte, 1);
    }
    void drain() const {
        char buffer[64];
        while (read(fds[0], buffer, sizeof buffer) > 0) {
        }
    }
};

// Milliseconds to the next full minute of the wall clock.
int untilNextMinute() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto intoMinute = std::chrono::duration_cast<std::chrono::milliseconds>(now) % std::chrono::minutes(1);
    return static_cast<int>((std::chrono::minutes(1) - intoMinute).count()) + 50;
}

}  // namespace

int runStatusBarFeed(CommandContext& context, const StatusBarFeedOptions& options,
                     const std::function<std::optional<std::string>(const UsageDashboardStore&)>& render) {
    // A reader that goes away is the normal end of a feed: the failed write tells us, quietly.
    std::signal(SIGPIPE, SIG_IGN);
    const auto& args = context.arguments();
    auto& out = context.out();

    // A bar waits for its feed: a vendor slower than this is shown from its kept numbers.
    context.setAnswerWithin(std::chrono::seconds(2));
    if (options.once) {
        auto store = context.makeStore(false, args.products);
        store->refreshAll();
        if (auto line = render(*store)) out << *line << "\n" << std::flush;
        // A slow vendor gets one more second, then counts as timed out (and rests a while).
        store->finishPendingReadings(std::chrono::seconds(1));
        store->shutdown();
        return refreshExitCode(productOutcomes(*store, args.products), args.has("--strict"));
    }

    WakePipe changes;
    WakePipe stops;
    signalPipe = stops.fds[1];
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);

    // With --interval the thread below refreshes; otherwise the store's own timer does, on
    // the interval preference.
    auto store = context.makeStore(!options.interval, args.products);
    store->observers().add([&] { changes.wake(); });
    std::jthread refresher([&](std::stop_token stop) {
        store->refreshAll();
        while (options.interval && monotonicSleep(*options.interval, stop)) store->refreshAll();
    });

    std::optional<std::string> printed;
    for (;;) {
        pollfd fds[3] = {{changes.fds[0], POLLIN, 0}, {stops.fds[0], POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        int ready = poll(fds, 3, options.minuteTicks ? untilNextMinute() : -1);
        if (ready < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        // POLLERR on a pipe whose reader has closed it; POLLHUP on a terminal that hung up.
        if (fds[2].revents & (POLLERR | POLLHUP)) break;
        changes.drain();
        auto line = render(*store);
        if (!line || line == printed) continue;
        out << *line << "\n" << std::flush;
        if (!out) break;
        printed = std::move(line);
    }

    signalPipe = -1;
    refresher.request_stop();
    store->shutdown();  // cancels fetches in flight, so leaving never waits out a time-out
    return 0;
}

}  // namespace tallywick::cli
