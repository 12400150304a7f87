// The output of ps and lsof as the Antigravity locator reads it.

#include "FuzzSupport.h"
#include "providers/antigravity/AntigravityProcessParser.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    if (auto match = AntigravityProcessParser::firstMatch(input)) (void)match;
    (void)AntigravityProcessParser::dedupePreservingOrder(AntigravityProcessParser::listeningPorts(input));
    return 0;
}
