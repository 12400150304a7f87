#pragma once

namespace tallywick {

// Makes Claude Code write a fresh statusLine snapshot. Blocking; throws on failure.
class ClaudeCodeStatusLineRefreshTrigger {
public:
    virtual ~ClaudeCodeStatusLineRefreshTrigger() = default;
    virtual void refreshStatusLine() = 0;
};

// Returns at once (fixtures and tests).
class NoopClaudeCodeStatusLineRefreshTrigger final : public ClaudeCodeStatusLineRefreshTrigger {
public:
    void refreshStatusLine() override {}
};

}  // namespace tallywick
