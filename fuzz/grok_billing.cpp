// The Grok service's billing and settings answers, and the Grok program's login file: the real
// client over a transport that answers with the input, the provider's mapping into a snapshot,
// and the login read from the same bytes. Parts are split at "\n----\n": the billing answer,
// the settings answer, the login file.

#include <cstdlib>

#include "FuzzSupport.h"
#include "model/TallywickError.h"
#include "providers/ProviderCatalog.h"
#include "providers/grok/GrokAuthFile.h"
#include "providers/grok/GrokBillingClient.h"
#include "providers/grok/GrokSubscriptionUsageProvider.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto product = ProviderCatalog::product(ProductID::grok);
    const auto answers = fuzz::parts(fuzz::text(data, size), 3);
    auto transport = std::make_shared<fuzz::AnsweringTransport>(
        std::map<std::string, std::string>{{"/v1/billing", answers[0]}, {"/v1/settings", answers[1]}});
    const GrokBillingClient client("https://cli-chat-proxy.grok.com", transport);

    GrokLogin login = GrokAuthFile::fromText(answers[2]);
    const std::string shown = login.summary() + "\n" + plainText(login.problem);
    (void)nlohmann::json(shown).dump();
    if (login.key.size() >= 8 && shown.find(login.key) != std::string::npos) std::abort();  // a secret in a message
    if (login.kind != GrokLogin::Kind::signedIn) login.key = "fuzz-key";

    std::optional<GrokSettingsResponse> settings;
    try {
        settings = client.fetchSettings(login);
    } catch (const TallywickError&) {
    }
    try {
        const auto billing = client.fetchBilling(login);
        fuzz::render(
            GrokSubscriptionUsageProvider::makeSnapshot(product, billing, settings, fuzz::fixedClock()->now()));
    } catch (const TallywickError&) {
    }
    return 0;
}
