#include "providers/token_plan/TokenPlanWiring.h"

#include <string>

#include "model/ProviderCatalog.h"
#include "model/VendorHosts.h"
#include "providers/token_plan/KimiUsageProvider.h"
#include "providers/token_plan/MiMoTokenPlanUsageProvider.h"
#include "providers/token_plan/MiniMaxTokenPlanUsageProvider.h"
#include "providers/token_plan/UserSuppliedKimiCodingAPIKeyProvider.h"
#include "providers/token_plan/UserSuppliedMiMoServiceTokenProvider.h"
#include "providers/token_plan/UserSuppliedMiniMaxSubscriptionKeyProvider.h"
#include "providers/token_plan/UserSuppliedZhipuCodingAPIKeyProvider.h"
#include "providers/token_plan/ZhipuCodingPlanUsageProvider.h"

namespace tallywick {

ProviderPointer makeDefaultKimiProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore,
                                        std::shared_ptr<HttpTransport> transport,
                                        std::shared_ptr<const AppClock> clock) {
    return std::make_shared<KimiUsageProvider>(
        ProviderCatalog::product(ProductID::kimi),
        std::make_shared<UserSuppliedKimiCodingAPIKeyProvider>(std::move(credentialStore)),
        KimiCodingUsageClient(vendor::kimi::usageURL, std::move(transport)), std::move(clock));
}

ProviderPointer makeDefaultZhipuProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore,
                                         std::shared_ptr<HttpTransport> transport,
                                         std::shared_ptr<const AppClock> clock, ZhipuHostChoice host) {
    const std::string api = std::string("https://") + ZhipuHostSettings::apiHost(host.host);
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
