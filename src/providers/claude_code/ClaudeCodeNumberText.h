#pragma once

#include <cstdint>
#include <string>

#include "presentation/FormatContext.h"

namespace tallywick {

// Integers in the detail values of the Claude Code adapters, in the locale of the context.
class ClaudeCodeNumberText {
public:
    // The locale's ordinary integer format with grouping separators: "1,234" (en_US).
    static std::string grouped(std::int64_t value, const FormatContext& context = FormatContext::current());
    // The locale's short compact notation without a unit: "1.2K" (en_US), "1.2万" (zh_CN).
    static std::string compact(std::int64_t value, const FormatContext& context = FormatContext::current());
};

}  // namespace tallywick
