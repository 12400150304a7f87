#pragma once

#include <string>
#include <string_view>

namespace tallywick {

// The line the bridge script prints as Claude Code's status line, built from the statusLine
// JSON: "Tallywick [<model>]", then "5h:<n>%" and "7d:<n>%" for the plan limits Claude Code
// reports, or "ctx:<n>%" for the context window when it reports neither.
class ClaudeCodeStatusLineSummary {
public:
    // Empty when there is nothing to say (no input, not JSON, not an object); the script
    // then prints "Tallywick". Never throws.
    static std::string line(std::string_view statusLineJson);
};

}  // namespace tallywick
