// Both Zhipu answers (quota limits, then the subscription list after a "----" line) through
// the real provider: decoding, the two concurrent requests and the mapping into a snapshot.

#include "FuzzSupport.h"
#include "providers/token_plan/TokenPlanWiring.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto answers = fuzz::parts(fuzz::text(data, size), 2);
    auto transport = std::make_shared<fuzz::AnsweringTransport>(
        std::map<std::string, std::string>{{"/quota/limit", answers[0]}, {"/subscription/list", answers[1]}});
    auto provider = makeDefaultZhipuProvider(std::make_shared<fuzz::SavedCredential>(), transport, fuzz::fixedClock());
    try {
        fuzz::render(provider->fetchUsage());
    } catch (const TallywickError&) {
    }
    return 0;
}
