// The usage screen's text as a user copies it from the Claude Code CLI: the parser and the
// provider's snapshot.

#include "FuzzSupport.h"
#include "providers/claude_code/ClaudeCodeUsageProvider.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ClaudeCodeUsageProvider provider(nullptr, fuzz::fixedClock());
    const auto now = fuzz::fixedClock()->now();
    try {
        fuzz::render(provider.snapshot(ClaudeCodeUsageParser().parse(fuzz::text(data, size), now), now));
    } catch (const TallywickError&) {
    }
    return 0;
}
