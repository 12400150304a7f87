// Cursor's five answers (current period, usage summary, legacy usage, Stripe profile, plan
// info, in that order, separated by "----" lines) through the real client and provider.

#include "FuzzSupport.h"
#include "providers/ProviderCatalog.h"
#include "providers/cursor/CursorUsageProvider.h"

using namespace tallywick;

namespace {

class LoggedIn final : public CursorCredentialProviding {
public:
    std::optional<CursorCredentials> loadCredentials() override {
        return CursorCredentials{"user_01FUZZ", "fuzz-access-token", std::nullopt, "pro", "active", "a@example.com"};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto answers = fuzz::parts(fuzz::text(data, size), 5);
    auto transport = std::make_shared<fuzz::AnsweringTransport>(std::map<std::string, std::string>{
        {"GetCurrentPeriodUsage", answers[0]},
        {"/api/usage-summary", answers[1]},
        {"/api/usage?", answers[2]},
        {"/api/auth/stripe", answers[3]},
        {"GetPlanInfo", answers[4]},
    });
    CursorUsageProvider provider(ProviderCatalog::product(ProductID::cursor), std::make_shared<LoggedIn>(),
                                 std::make_shared<const CursorUsageClient>(transport, "fuzz-client"),
                                 fuzz::fixedClock());
    try {
        fuzz::render(provider.fetchUsage());
    } catch (const TallywickError&) {
    }
    return 0;
}
