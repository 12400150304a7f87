// The Kimi usage answer through the real provider: decoding and mapping into a snapshot.

#include "FuzzSupport.h"
#include "providers/token_plan/TokenPlanWiring.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto transport = std::make_shared<fuzz::AnsweringTransport>(std::map<std::string, std::string>{},
                                                                std::string(fuzz::text(data, size)));
    auto provider = makeDefaultKimiProvider(std::make_shared<fuzz::SavedCredential>(), transport, fuzz::fixedClock());
    try {
        fuzz::render(provider->fetchUsage());
    } catch (const TallywickError&) {
    }
    return 0;
}
