#pragma once

#include <string>
#include <utility>

namespace tallywick {

// Where the usage-panel text comes from. Blocking; throws on failure.
class ClaudeCodeUsageTextSource {
public:
    virtual ~ClaudeCodeUsageTextSource() = default;
    virtual std::string loadUsageText() = 0;
};

// A fixed text.
class StaticClaudeCodeUsageTextSource final : public ClaudeCodeUsageTextSource {
public:
    explicit StaticClaudeCodeUsageTextSource(std::string text) : text_(std::move(text)) {}
    std::string loadUsageText() override { return text_; }

private:
    std::string text_;
};

}  // namespace tallywick
