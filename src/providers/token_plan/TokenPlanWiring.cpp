/*
 * Builds the default usage provider for each of the four token-plan products. Each provider pairs
 * the product's catalogue descriptor with a key provider that reads the shared credential store, a
 * client bound to the vendor's endpoint over the shared transport, and the clock. Only the Kimi
 * factory can return a wrapper, and only when a login location is given; the other three return
 * their provider exactly as built.
 */
#include "providers/token_plan/TokenPlanWiring.h"

#include <string>

#include "model/VendorHosts.h"
#include "providers/ProviderCatalog.h"
#include "providers/kimi/KimiUsageProvider.h"
#include "providers/kimi/UserSuppliedKimiCodingAPIKeyProvider.h"
#include "providers/mimo/MiMoTokenPlanUsageProvider.h"
#include "providers/mimo/UserSuppliedMiMoServiceTokenProvider.h"
#include "providers/minimax/MiniMaxTokenPlanUsageProvider.h"
#include "providers/minimax/UserSuppliedMiniMaxSubscriptionKeyProvider.h"
#include "providers/zhipu/UserSuppliedZhipuCodingAPIKeyProvider.h"
#include "providers/zhipu/ZhipuCodingPlanUsageProvider.h"

namespace tallywick {

ProviderPointer makeDefaultKimiProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore,
                                        std::shared_ptr<HttpTransport> transport, std::shared_ptr<const AppClock> clock,
                                        KimiHostChoice host, std::optional<KimiCodeLoginLocation> login,
                                        std::shared_ptr<const EnvironmentProviding> environment) {
    // Read before `login` is moved into the provider below, so the choice to wrap never depends on
    // a moved-from value.
    const bool readsLogin = login.has_value();
    auto provider = std::make_shared<KimiUsageProvider>(
        ProviderCatalog::product(ProductID::kimi),
        std::make_shared<UserSuppliedKimiCodingAPIKeyProvider>(std::move(credentialStore), std::move(environment)),
        std::move(transport), std::move(clock), std::move(host), std::move(login));
    // The plain provider is kept inside the wrapper; without a login location it goes back to the
    // caller unwrapped.
    if (readsLogin) return std::make_shared<KimiUsageWithLoginProvider>(std::move(provider));
    return provider;
}

ProviderPointer makeDefaultZhipuProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore,
                                         std::shared_ptr<HttpTransport> transport,
                                         std::shared_ptr<const AppClock> clock, ZhipuHostChoice host) {
    // The scheme is added here because the client's constructor rejects anything that is not
    // https. Both endpoints below share this base, so the quota and subscription requests always
    // reach the same host.
    const std::string api = std::string("https://") + ZhipuHostSettings::apiHost(host.host);
    // The same host choice goes to the provider as well as into the endpoints built from it.
    return std::make_shared<ZhipuCodingPlanUsageProvider>(
        ProviderCatalog::product(ProductID::zhipu),
        std::make_shared<UserSuppliedZhipuCodingAPIKeyProvider>(std::move(credentialStore)),
        ZhipuCodingPlanClient(api + "/api/monitor/usage/quota/limit", api + "/api/biz/subscription/list",
                              std::move(transport)),
        std::move(clock), std::move(host));
}

ProviderPointer makeDefaultMiniMaxProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore,
                                           std::shared_ptr<HttpTransport> transport,
                                           std::shared_ptr<const AppClock> clock) {
    // MiniMax and MiMo each use one fixed endpoint from the vendor host constants and take no host
    // choice.
    return std::make_shared<MiniMaxTokenPlanUsageProvider>(
        ProviderCatalog::product(ProductID::miniMax),
        std::make_shared<UserSuppliedMiniMaxSubscriptionKeyProvider>(std::move(credentialStore)),
        MiniMaxTokenPlanClient(vendor::minimax::remainsURL, std::move(transport)), std::move(clock));
}

ProviderPointer makeDefaultMiMoProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore,
                                        std::shared_ptr<HttpTransport> transport,
                                        std::shared_ptr<const AppClock> clock) {
    return std::make_shared<MiMoTokenPlanUsageProvider>(
        ProviderCatalog::product(ProductID::xiaomiMimo),
        std::make_shared<UserSuppliedMiMoServiceTokenProvider>(std::move(credentialStore)),
        MiMoTokenPlanClient(vendor::mimo::usageURL, std::move(transport)), std::move(clock));
}

}  // namespace tallywick
