// Both answers of Antigravity's language server (the quota summary, then the user status after
// a "----" line): decoding each, then the provider's mapping of what decoded into a snapshot.

#include "FuzzSupport.h"
#include "providers/ProviderCatalog.h"
#include "providers/antigravity/AntigravityUsageProvider.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const AntigravityUsageProvider provider(ProviderCatalog::product(ProductID::geminiAntigravity), nullptr,
                                                   AntigravityUsageClient(nullptr), fuzz::fixedClock());
    auto answers = fuzz::parts(fuzz::text(data, size), 2);
    AntigravityUsageReport report;
    try {
        report.quotaSummary = AntigravityQuotaSummaryResponse::decode(answers[0]);
    } catch (const TallywickError&) {
    }
    try {
        report.userStatus = AntigravityUserStatusResponse::decode(answers[1]);
    } catch (const TallywickError&) {
    }
    try {
        fuzz::render(provider.makeSnapshot(report));
    } catch (const TallywickError&) {
    }
    return 0;
}
