/*
 * Builds the SuperGrok provider. When a login path can be named, it wires a GrokBillingClient over
 * the given transport into a live source. Otherwise it returns the explanation-only provider.
 */
#include "providers/grok/GrokWiring.h"

#include "model/TallywickError.h"
#include "providers/ProviderCatalog.h"
#include "providers/grok/GrokAuthFile.h"
#include "providers/grok/GrokBillingClient.h"
#include "providers/grok/GrokSubscriptionUsageProvider.h"

namespace tallywick {

ProviderPointer makeDefaultGrokProvider(const EnvironmentProviding& environment,
                                        std::shared_ptr<HttpTransport> transport, std::shared_ptr<const AppClock> clock,
                                        std::string baseURL) {
    const auto& product = ProviderCatalog::product(ProductID::grok);
    std::filesystem::path authFile;
    try {
        authFile = GrokAuthFile::defaultPath(environment);
    } catch (const TallywickError&) {
        return std::make_shared<GrokSubscriptionUsageProvider>(product, std::move(clock));
    }
    // An empty baseURL, the default argument, selects the vendor's proxy URL.
    if (baseURL.empty()) baseURL = vendor::grok::cliProxyURL;
    auto client = std::make_shared<const GrokBillingClient>(std::move(baseURL), std::move(transport));
    return std::make_shared<GrokSubscriptionUsageProvider>(
        product, std::move(clock), GrokSubscriptionUsageProvider::LiveSource{std::move(authFile), std::move(client)});
}

}  // namespace tallywick
