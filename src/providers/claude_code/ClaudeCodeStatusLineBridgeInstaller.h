#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "model/TallywickError.h"
#include "providers/claude_code/ClaudeCodeBridgeInstalling.h"

namespace tallywick {

// Installs the statusLine bridge: a small shell script that Claude Code runs after each
// response with the statusLine JSON on standard input. The script saves that JSON as the
// snapshot the statusLine source reads and prints a summary line (from
// `tallywick statusline-summary`) for Claude Code's status bar.
//
// The user's settings are never damaged: every other key survives with its value, the file
// is replaced atomically, a file that is not a JSON object is left alone and reported, and a
// statusLine command of another tool is never overwritten.
class ClaudeCodeStatusLineBridgeInstaller final : public ClaudeCodeBridgeInstalling {
public:
    class InstallError : public TallywickError {
    public:
        enum class Case { existingStatusLine, invalidSettings, malformedSettings, nestedTooDeeply, concurrentChange };

        // `command` is the other statusLine's command as the settings hold it.
        static InstallError existingStatusLine(Message command);
        static InstallError invalidSettings();
        // Not strict JSON; line and column (1-based) of the first fault.
        static InstallError malformedSettings(const std::filesystem::path& settings, std::size_t line,
                                              std::size_t column);
        // Valid JSON, but nested deeper than any settings file; writing it back could
        // exhaust the stack.
        static InstallError nestedTooDeeply(const std::filesystem::path& settings);
        // Someone else kept rewriting the file while we tried to add our entry.
        static InstallError concurrentChange(const std::filesystem::path& settings);

        Case kind() const { return case_; }

    private:
        InstallError(Case c, Message problem) : TallywickError(std::move(problem)), case_(c) {}
        Case case_;
    };

    // `executableURL` is the tallywick program the script calls for its summary line.
    ClaudeCodeStatusLineBridgeInstaller(std::filesystem::path settingsURL, std::filesystem::path scriptURL,
                                        std::filesystem::path snapshotURL, std::int64_t refreshInterval,
                                        std::filesystem::path executableURL);

    ClaudeCodeStatusLineBridgeInstallResult install() override;

    const std::filesystem::path& settingsURL() const { return settingsURL_; }
    const std::filesystem::path& scriptURL() const { return scriptURL_; }
    const std::filesystem::path& snapshotURL() const { return snapshotURL_; }
    std::int64_t refreshInterval() const { return refreshInterval_; }
    const std::filesystem::path& executableURL() const { return executableURL_; }

    // The exact script text this installer writes.
    std::string scriptText() const;
    // The "command" written into the statusLine entry: the script's path, quoted for the
    // shell only when it holds characters the shell would split or expand.
    std::string statusLineCommand() const;

    // Single quotes around the text, each inner single quote written as '\''.
    static std::string shellQuoted(const std::string& text);

private:
    void writeScript() const;

    std::filesystem::path settingsURL_;
    std::filesystem::path scriptURL_;
    std::filesystem::path snapshotURL_;
    std::int64_t refreshInterval_;
    std::filesystem::path executableURL_;
};

}  // namespace tallywick
