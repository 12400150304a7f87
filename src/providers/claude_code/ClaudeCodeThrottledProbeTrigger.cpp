/*
 * Guards a costly refresh. refreshStatusLine first checks for an OAuth token. It then takes an
 * exclusive flock on a small JSON state file, reads the last run time, and refuses when that time
 * lies within the interval. Otherwise it records the current time, releases the lock and only then
 * starts the wrapped probe. Every refusal or bookkeeping failure becomes ClaudeCodeProbeSkipped,
 * so the provider keeps its own read error. The time is written before the probe runs, so a probe
 * that then fails still counts toward the interval. lastRun reads the same file without the lock.
 */
#include "providers/claude_code/ClaudeCodeThrottledProbeTrigger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/Paths.h"
#include "platform/PosixFile.h"
#include "providers/claude_code/ClaudeCodeFileAccess.h"

namespace tallywick {

namespace fs = std::filesystem;

namespace {

std::optional<TimePoint> parseState(const std::string& content) {
    const auto state = nlohmann::json::parse(content, nullptr, false);
    if (!state.is_object()) return std::nullopt;
    auto it = state.find("lastRunAt");
    if (it == state.end() || !it->is_string()) return std::nullopt;
    // Unparseable content, a missing lastRunAt or a bad date gives nothing, which
    // refreshStatusLine treats as never run, so the file is then overwritten.
    return parseInternetDateTime(it->get<std::string>());
}

std::string readAll(int fd) {
    std::string content;
    char buffer[512];
    for (;;) {
        // pread at the running length keeps the read independent of the descriptor's offset.
        // Reading stops at end of file, on error, or once more than 4096 bytes have arrived.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(content.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || content.size() > 4096) return content;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

bool writeAll(int fd, const std::string& content) {
    // Truncated first so a shorter record leaves no tail of the old one; fsync makes the time
    // durable before the probe starts.
    if (::ftruncate(fd, 0) != 0) return false;
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::pwrite(fd, content.data() + written, content.size() - written, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

}  // namespace

ClaudeCodeThrottledProbeTrigger::ClaudeCodeThrottledProbeTrigger(
    std::shared_ptr<ClaudeCodeStatusLineRefreshTrigger> probe, std::function<bool()> hasOAuthToken, fs::path stateFile,
    std::shared_ptr<const AppClock> clock, std::chrono::seconds interval)
    : probe_(std::move(probe)),
      hasOAuthToken_(std::move(hasOAuthToken)),
      stateFile_(std::move(stateFile)),
      clock_(std::move(clock)),
      interval_(interval) {}

fs::path ClaudeCodeThrottledProbeTrigger::defaultStateFile(const EnvironmentProviding& environment) {
    return applicationStateDirectory(environment) / "claude-code-probe.json";
}

std::optional<TimePoint> ClaudeCodeThrottledProbeTrigger::lastRun() const {
    // Takes no lock; a missing or unreadable file gives nothing.
    FileDescriptor file(::open(stateFile_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen()) return std::nullopt;
    return parseState(readAll(file.get()));
}

namespace {

Message cannotRecord(Message reason) {
    return Message::of("Cannot record the Claude Code probe time, so the probe does not run: {reason}",
                       {{"reason", std::move(reason)}});
}

}  // namespace

void ClaudeCodeThrottledProbeTrigger::refreshStatusLine() {
    // An empty hasOAuthToken function counts as no token.
    if (hasOAuthToken_ && hasOAuthToken_()) {
        throw ClaudeCodeProbeSkipped(
            Message::of("A Claude Code OAuth token is set: the free OAuth usage API is used instead and "
                        "the paid probe does not run"));
    }
    const TimePoint now = clock_->now();
    {
        // Without a place to note the run there is no way to keep to the interval: no probe.
        try {
            ClaudeCodeFileAccess::createDirectories(stateFile_.parent_path());
        } catch (const TallywickError& error) {
            throw ClaudeCodeProbeSkipped(cannotRecord(error.problem()));
        }
        // O_NOFOLLOW refuses a symlink at the state path; mode 0600 applies only when the file is
        // created.
        FileDescriptor file(::open(stateFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.isOpen()) {
            throw ClaudeCodeProbeSkipped(cannotRecord(ClaudeCodeFileAccess::cause(errno)));
        }
        // Two refreshes at once (the tray and a terminal command) must not both run it.
        while (::flock(file.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                throw ClaudeCodeProbeSkipped(
                    Message::of("Cannot lock the Claude Code probe record, so the probe does not run: {reason}",
                                {{"reason", ClaudeCodeFileAccess::cause(errno)}}));
            }
        }
        if (auto last = parseState(readAll(file.get()))) {
            // A last run far in the future means the clock was wrong then; it does not block.
            const bool recent = *last > now - interval_ && *last < now + interval_;
            if (recent) {
                throw ClaudeCodeProbeSkipped(
                    Message::of("The Claude Code probe already ran within the last 24 hours and does not "
                                "run again now"));
            }
        }
        const std::string state = nlohmann::json{{"lastRunAt", formatInternetDateTime(now)}}.dump() + "\n";
        if (!writeAll(file.get(), state)) {
            throw ClaudeCodeProbeSkipped(cannotRecord(ClaudeCodeFileAccess::cause(errno)));
        }
    }  // unlocked before the slow run
    // Exceptions from the probe itself propagate unchanged, as ordinary failures rather than
    // skips.
    probe_->refreshStatusLine();
}

}  // namespace tallywick
