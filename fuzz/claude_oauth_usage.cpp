// Claude Code's OAuth usage answer: the real client over a transport that answers with the
// input, and the provider's mapping into a snapshot.

#include "FuzzSupport.h"
#include "model/VendorHosts.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto transport = std::make_shared<fuzz::AnsweringTransport>(std::map<std::string, std::string>{},
                                                                std::string(fuzz::text(data, size)));
    auto client = std::make_shared<const ClaudeCodeOAuthUsageClient>("https://api.anthropic.com/api/oauth/usage",
                                                                     transport, "claude-code/2.0");
    ClaudeCodeOAuthUsageProvider provider(std::make_shared<StaticClaudeCodeOAuthTokenProvider>("sk-ant-oat01-fuzz"),
                                          client, fuzz::fixedClock());
    try {
        fuzz::render(provider.fetchUsage());
    } catch (const TallywickError&) {
    }
    return 0;
}
