#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/TallywickError.h"
#include "providers/claude_code/ClaudeCodeStatusLineRefreshTrigger.h"

namespace tallywick {

// Makes Claude Code write a fresh statusLine by running its CLI once, non-interactively,
// with a tiny prompt and a hard spending cap: Claude Code answers, then runs the bridge
// script. The trigger only waits for the CLI to end; its answer is ignored, and nothing it
// prints is shown except the standard error of a failed run.
class ClaudeCodeCLIProbeRefreshTrigger final : public ClaudeCodeStatusLineRefreshTrigger {
public:
    class ProbeError : public TallywickError {
    public:
        enum class Case { failed, timedOut };

        // `message` is what the CLI wrote to its standard error.
        static ProbeError failed(int status, Message message);
        static ProbeError timedOut();

        Case kind() const { return case_; }
        int status() const { return status_; }

    private:
        ProbeError(Case c, int status, Message problem)
            : TallywickError(std::move(problem)), case_(c), status_(status) {}
        Case case_;
        int status_;
    };

    struct Options {
        // The environment the CLI and the login shell start from; this process's when absent.
        std::optional<std::map<std::string, std::string>> environment;
        // The home directory for the search-path candidates; from the environment when empty.
        std::filesystem::path homeDirectory;
        // The login shell asked for the user's search path: $SHELL of the environment when
        // empty, else /bin/bash. Start-up files that never finish must not stall the probe.
        std::filesystem::path loginShell;
        std::chrono::milliseconds loginShellTimeout = std::chrono::seconds(5);
        // Receives the one warning line when the login shell cannot be started.
        std::function<void(const std::string&)> warningSink;
    };

    ClaudeCodeCLIProbeRefreshTrigger(std::filesystem::path executableURL, double timeoutSeconds, std::string prompt);
    ClaudeCodeCLIProbeRefreshTrigger(std::filesystem::path executableURL, double timeoutSeconds, std::string prompt,
                                     Options options);

    // Runs the CLI to its end (or its time-out, after which it is terminated and reaped).
    void refreshStatusLine() override;

    // The first executable of ~/.local/bin/claude, ~/.claude/local/claude,
    // /usr/local/bin/claude, /usr/bin/claude; else /usr/bin/env, which finds "claude" on the
    // search path the probe sets.
    static std::filesystem::path defaultExecutableURL(const std::filesystem::path& homeDirectory);
    static constexpr const char* envExecutable = "/usr/bin/env";

    const std::filesystem::path& executableURL() const { return executableURL_; }
    double timeoutSeconds() const { return timeoutSeconds_; }
    const std::string& prompt() const { return prompt_; }

    // The CLI's arguments ("claude" first when it is started through /usr/bin/env).
    std::vector<std::string> arguments() const;
    // The environment with PATH led by the usual install directories and the login shell's
    // search path. Runs the login shell.
    std::map<std::string, std::string> probeEnvironment() const;
    // The login shell's search path, when it gives one.
    std::optional<std::string> loginShellPath(const std::map<std::string, std::string>& environment) const;

private:
    std::map<std::string, std::string> baseEnvironment() const;
    std::filesystem::path home(const std::map<std::string, std::string>& environment) const;

    std::filesystem::path executableURL_;
    double timeoutSeconds_;
    std::string prompt_;
    Options options_;
};

}  // namespace tallywick
