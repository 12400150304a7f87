#pragma once

#include <optional>
#include <string_view>

#include "model/TallywickError.h"
#include "model/Time.h"
#include "providers/claude_code/ClaudeCodeUsageReport.h"

namespace tallywick {

class ClaudeCodeUsageParserError : public TallywickError {
public:
    enum class Case { noQuotaWindowsFound };
    static ClaudeCodeUsageParserError noQuotaWindowsFound() {
        return ClaudeCodeUsageParserError(
            Message::of("No limit percentages found in the Claude Code usage text (Current session / Current week)"));
    }
    Case kind() const { return Case::noQuotaWindowsFound; }

private:
    using TallywickError::TallywickError;
};

// Reads the text of the Claude Code CLI's usage and cost panels as a user copies it from
// the terminal ("Current session", "12% used", "Resets 3pm (America/Los_Angeles)",
// "Total cost: $0.42", model lines, …). Unreadable totals, model lines and reset dates are
// left out; only a text without any quota percentage fails.
//
// Reset times are wall-clock times in the zone named in parentheses, else in the zone of
// the calling thread's FormatContext (the system's when it names none).
class ClaudeCodeUsageParser {
public:
    ClaudeCodeUsageReport parse(std::string_view text, TimePoint now) const;

    // The reset time of a "Resets …" line relative to `now`; none when any part is unreadable.
    static std::optional<TimePoint> resetDate(std::string_view line, TimePoint now);
    // Whole seconds of a "Total duration …: 1h 2m 3s" line; none when 0 or less.
    static std::optional<double> duration(std::string_view line);
    // A count such as "1.25k", "3m" or "512"; 0 when unreadable.
    static std::int64_t tokenCount(std::string_view piece);
};

}  // namespace tallywick
