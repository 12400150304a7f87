#pragma once

#include <memory>

#include "model/AppClock.h"
#include "providers/TokenUsageProviding.h"
#include "providers/claude_code/ClaudeCodeUsageParser.h"
#include "providers/claude_code/ClaudeCodeUsageTextSource.h"

namespace tallywick {

// A Claude Code adapter over the text of the CLI's usage and cost panels. Not part of the
// default wiring; failures of the source and the parser pass through unchanged.
class ClaudeCodeUsageProvider final : public TokenUsageProviding {
public:
    ClaudeCodeUsageProvider(std::shared_ptr<ClaudeCodeUsageTextSource> source, std::shared_ptr<const AppClock> clock);

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;

    UsageSnapshot snapshot(const ClaudeCodeUsageReport& report, TimePoint now) const;

private:
    ProductDescriptor product_;
    std::shared_ptr<ClaudeCodeUsageTextSource> source_;
    std::shared_ptr<const AppClock> clock_;
    ClaudeCodeUsageParser parser_;
};

}  // namespace tallywick
