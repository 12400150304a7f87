#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/Enumerations.h"
#include "model/Message.h"
#include "model/Time.h"

namespace tallywick {

// The values of the Claude Code adapters' detail items, kept as facts: an amount, a length of
// time or a moment is drawn by whoever shows the reading, in that viewer's language and
// locale. A value that is absent reads "Unknown".
class ClaudeCodeDetailValue {
public:
    // US dollars with 2 to 4 fraction digits: "$0.1234".
    static Message money(std::optional<double> dollars);
    // Whole seconds, halves away from zero: "1h 2m 3s".
    static Message duration(std::optional<double> seconds);
    // An amount in its unit: "16K tokens"; "unknown tokens" when absent.
    static Message count(std::optional<std::int64_t> value, MetricUnit unit);
    // A whole percentage: "42%".
    static Message percent(std::int64_t value);
    // The moment in the viewer's date and time format.
    static Message dateTime(TimePoint moment);
    // A whole number with the grouping both languages share: "1,234".
    static Message grouped(std::optional<std::int64_t> value);
    // A text the vendor sent (a model's name, a version, an identifier).
    static Message vendorText(const std::optional<std::string>& text);

    static Message unknown();
};

// A window key made of a name the vendor gives (a model's, a limit's kind): ASCII letters in
// lower case; digits, ".", "_" and "-" kept; every other run of ASCII characters one "-";
// text outside ASCII kept as it is; at most 40 bytes, cut where a character ends. Empty when
// nothing of the name is left.
std::string claudeCodeWindowKey(std::string_view name);

}  // namespace tallywick
