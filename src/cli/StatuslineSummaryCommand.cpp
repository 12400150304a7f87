#include <iostream>
#include <iterator>

#include "cli/CommandContext.h"
#include "model/Translation.h"
#include "providers/claude_code/ClaudeCodeStatusLineSummary.h"

namespace tallywick::cli {

// Called by the Claude Code bridge script with the statusLine JSON on standard input;
// prints the summary line, or nothing (the script then prints "Tallywick").
int runStatuslineSummary(CommandContext& context) {
    if (context.arguments().positional.size() > 1)
        throw UsageError(formatText(tr("{command} takes no arguments"), {{"command", "statusline-summary"}}));
    std::string input(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>{});
    auto line = ClaudeCodeStatusLineSummary::line(input);
    if (!line.empty()) context.out() << line << "\n";
    return 0;
}

}  // namespace tallywick::cli
