// Codex's live usage answer (chatgpt.com/backend-api/wham/usage): the real client over a
// transport that answers with the input, and the provider's mapping into a snapshot.

#include "FuzzSupport.h"
#include "providers/ProviderCatalog.h"
#include "providers/codex/CodexLiveUsageClient.h"
#include "providers/codex/CodexUsageProvider.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto product = ProviderCatalog::product(ProductID::codex);
    auto transport = std::make_shared<fuzz::AnsweringTransport>(std::map<std::string, std::string>{},
                                                                std::string(fuzz::text(data, size)));
    const CodexLiveUsageClient client("https://chatgpt.com/backend-api/wham/usage", transport);
    try {
        auto response = client.fetchUsage(CodexChatGPTTokens{"fuzz-access-token", "fuzz-account"});
        fuzz::render(CodexUsageProvider::makeLiveSnapshot(product, response, fuzz::fixedClock()->now()));
    } catch (const TallywickError&) {
    }
    return 0;
}
