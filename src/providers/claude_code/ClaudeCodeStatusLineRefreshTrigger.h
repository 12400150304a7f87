#pragma once

#include "model/TallywickError.h"

namespace tallywick {

// The trigger decided not to run this time (a probe would cost money and cannot help, or it
// ran recently). The statusLine provider then reports its read's own error.
class ClaudeCodeProbeSkipped : public TallywickError {
public:
    using TallywickError::TallywickError;
};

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
