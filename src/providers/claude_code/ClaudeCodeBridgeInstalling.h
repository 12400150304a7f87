#pragma once

namespace tallywick {

enum class ClaudeCodeStatusLineBridgeInstallResult {
    installed,         // the settings file changed
    alreadyInstalled,  // the settings file is byte for byte what it was
};

// Makes sure Claude Code runs the bridge script as its statusLine command. Called at the
// start of every statusLine fetch, so it must be idempotent. Throws on failure.
class ClaudeCodeBridgeInstalling {
public:
    virtual ~ClaudeCodeBridgeInstalling() = default;
    virtual ClaudeCodeStatusLineBridgeInstallResult install() = 0;
};

// Installs nothing (fixtures and tests).
class NoopClaudeCodeBridgeInstalling final : public ClaudeCodeBridgeInstalling {
public:
    ClaudeCodeStatusLineBridgeInstallResult install() override {
        return ClaudeCodeStatusLineBridgeInstallResult::alreadyInstalled;
    }
};

}  // namespace tallywick
