#pragma once

#include <memory>

#include "providers/TokenUsageProviding.h"
#include "providers/claude_code/ClaudeCodeBridgeInstalling.h"
#include "providers/claude_code/ClaudeCodeStatusLineRefreshTrigger.h"
#include "providers/claude_code/ClaudeCodeStatusLineSource.h"

namespace tallywick {

// The primary Claude Code adapter: the statusLine JSON that Claude Code hands the bridge
// script after each response, mapped to the 5-hour and weekly plan limits or, when Claude
// Code reports none, to the remaining context window of the conversation.
//
// Each fetch makes sure the bridge is installed, reads the snapshot, and when that fails
// asks the refresh trigger for a fresh one and reads once more.
class ClaudeCodeStatusLineProvider final : public TokenUsageProviding {
public:
    ClaudeCodeStatusLineProvider(std::shared_ptr<ClaudeCodeStatusLineSource> source,
                                 std::shared_ptr<ClaudeCodeBridgeInstalling> installer,
                                 std::shared_ptr<ClaudeCodeStatusLineRefreshTrigger> refreshTrigger);

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;

    // The snapshot for one payload; throws a decoding error or ProviderError.parsingFailed.
    UsageSnapshot snapshot(const ClaudeCodeStatusLinePayload& payload) const;

private:
    UsageSnapshot loadSnapshot() const;

    ProductDescriptor product_;
    std::shared_ptr<ClaudeCodeStatusLineSource> source_;
    std::shared_ptr<ClaudeCodeBridgeInstalling> installer_;
    std::shared_ptr<ClaudeCodeStatusLineRefreshTrigger> refreshTrigger_;
};

}  // namespace tallywick
