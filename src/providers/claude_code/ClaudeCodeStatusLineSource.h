#pragma once

#include <string>
#include <utility>

#include "model/Time.h"

namespace tallywick {

// One read of the statusLine snapshot.
struct ClaudeCodeStatusLinePayload {
    std::string data;      // the JSON document as Claude Code produced it
    TimePoint receivedAt;  // when the snapshot was written

    bool operator==(const ClaudeCodeStatusLinePayload&) const = default;
};

// Where the statusLine provider gets the latest snapshot. Blocking; throws on failure.
class ClaudeCodeStatusLineSource {
public:
    virtual ~ClaudeCodeStatusLineSource() = default;
    virtual ClaudeCodeStatusLinePayload loadStatusLinePayload() = 0;
};

// Returns a fixed payload (fixtures and tests).
class StaticClaudeCodeStatusLineSource final : public ClaudeCodeStatusLineSource {
public:
    explicit StaticClaudeCodeStatusLineSource(ClaudeCodeStatusLinePayload payload) : payload_(std::move(payload)) {}
    ClaudeCodeStatusLinePayload loadStatusLinePayload() override { return payload_; }

private:
    ClaudeCodeStatusLinePayload payload_;
};

}  // namespace tallywick
