#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "model/AppClock.h"
#include "platform/Environment.h"
#include "providers/claude_code/ClaudeCodeStatusLineRefreshTrigger.h"

namespace tallywick {

// Decides whether the CLI probe may run. The probe is a print-mode Claude Code run, which
// draws on the subscription's separate print-mode credit, and print mode does not run the
// statusLine command, so it rarely brings a snapshot. It therefore runs only when the OAuth
// fallback has no token from any source (then the free, exact endpoint answers instead), and
// at most once per interval per user, whoever starts the refresh: the time of the last run
// is kept in Tallywick's own state directory, under a file lock, and written before the run.
//
// Every other case fails with ClaudeCodeProbeSkipped without starting anything.
class ClaudeCodeThrottledProbeTrigger final : public ClaudeCodeStatusLineRefreshTrigger {
public:
    static constexpr std::chrono::hours defaultInterval{24};

    ClaudeCodeThrottledProbeTrigger(std::shared_ptr<ClaudeCodeStatusLineRefreshTrigger> probe,
                                    std::function<bool()> hasOAuthToken, std::filesystem::path stateFile,
                                    std::shared_ptr<const AppClock> clock,
                                    std::chrono::seconds interval = defaultInterval);

    void refreshStatusLine() override;

    // applicationStateDirectory/claude-code-probe.json
    static std::filesystem::path defaultStateFile(const EnvironmentProviding& environment);

    // When the probe last ran, as the state file says.
    std::optional<TimePoint> lastRun() const;

private:
    std::shared_ptr<ClaudeCodeStatusLineRefreshTrigger> probe_;
    std::function<bool()> hasOAuthToken_;
    std::filesystem::path stateFile_;
    std::shared_ptr<const AppClock> clock_;
    std::chrono::seconds interval_;
};

}  // namespace tallywick
