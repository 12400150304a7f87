// The statusLine JSON Claude Code hands the bridge: the summary line the script prints and
// the provider's snapshot of the same document.

#include "FuzzSupport.h"
#include "providers/claude_code/ClaudeCodeStatusLineProvider.h"
#include "providers/claude_code/ClaudeCodeStatusLineSummary.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ClaudeCodeStatusLineProvider provider(nullptr, nullptr, nullptr);
    const auto input = fuzz::text(data, size);
    (void)ClaudeCodeStatusLineSummary::line(input);
    try {
        fuzz::render(provider.snapshot({std::string(input), fuzz::fixedClock()->now()}));
    } catch (const TallywickError&) {
    }
    return 0;
}
