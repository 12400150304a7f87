#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ostream>
#include <thread>

#include "cli/CommandContext.h"
#include "cli/PanelText.h"
#include "model/Translation.h"
#include "platform/FreedesktopNotifications.h"
#include "store/QuotaAlertMonitor.h"

namespace tallywick::cli {

namespace {

std::atomic<bool> interrupted{false};

extern "C" void onSignal(int) { interrupted = true; }

// Puts a terminal's standard input into single-key mode and restores it on the way out.
class KeyboardMode {
public:
    KeyboardMode() : active_(isatty(STDIN_FILENO)) {
        if (!active_) return;
        tcgetattr(STDIN_FILENO, &original_);
        termios raw = original_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    ~KeyboardMode() {
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &original_);
    }

private:
    bool active_;
    termios original_{};
};

// The key typed within `milliseconds`, or 0. Once the input has ended without a keyboard
// (/dev/null, a service, cron), only a signal stops us: the input is no longer watched, or
// poll would report its end again at once and the loop would spin.
char keyTyped(int milliseconds, bool& inputOpen) {
    if (!inputOpen) {
        poll(nullptr, 0, milliseconds);
        return 0;
    }
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, milliseconds) <= 0) return 0;
    char c = 0;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n <= 0 && !isatty(STDIN_FILENO)) {
        inputOpen = false;
        return 0;
    }
    return n == 1 ? c : 0;
}

}  // namespace

int runWatch(CommandContext& context) {
    const auto& args = context.arguments();
    if (args.positional.size() > 1)
        throw UsageError(formatText(tr("{command} does not take the argument “{argument}”"),
                                    {{"command", "watch"}, {"argument", args.positional[1]}}));
    // With --interval the loop below refreshes; otherwise the store's own timer does, on the
    // interval preference.
    auto store = context.makeStore(!args.interval, args.products);
    if (args.has("--notify")) enableDesktopAlerts(*store);

    std::atomic<bool> dirty{true};
    store->observers().add([&] { dirty = true; });

    interrupted = false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    KeyboardMode keyboard;
    const bool screen = isatty(STDOUT_FILENO);
    if (screen) context.out() << "\x1b[?25l";  // hide the cursor while redrawing

    std::vector<std::jthread> byHand;
    std::jthread refresher([&](std::stop_token stop) {
        store->refreshAll();
        while (args.interval && monotonicSleep(*args.interval, stop)) store->refreshAll();
    });

    auto lastDraw = std::chrono::steady_clock::now();
    bool inputOpen = true;
    while (!interrupted) {
        // Reset texts are minutes: redraw at least once a minute even without a change.
        if (std::chrono::steady_clock::now() - lastDraw > std::chrono::seconds(60)) dirty = true;
        if (dirty.exchange(false)) {
            std::string text = renderPanel(MenuBarPanelModel::make(*store), context.terminal());
            if (screen) context.out() << "\x1b[H\x1b[2J";
            context.out() << text << "\n"
                          << context.terminal().dim(tr("r refreshes, q or Ctrl-C quits")) << "\n"
                          << std::flush;
            lastDraw = std::chrono::steady_clock::now();
        }
        char key = keyTyped(200, inputOpen);
        if (key == 'q' || key == 'Q') break;
        // By hand: asks again even within a source's spacing (a refresh already running
        // drops it, as the tray's button does).
        if (key == 'r' || key == 'R') byHand.emplace_back([&] { store->refreshAll(RefreshTrigger::manual); });
    }

    if (screen) context.out() << "\x1b[?25h" << std::flush;
    refresher.request_stop();
    store->shutdown();  // cancels fetches in flight, so quitting never waits out a time-out
    byHand.clear();
    return 0;
}

}  // namespace tallywick::cli
