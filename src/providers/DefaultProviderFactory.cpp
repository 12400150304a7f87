#include "providers/DefaultProviderFactory.h"

#include "BuildInfo.h"
#include "model/ProviderCatalog.h"
#include "platform/CurlHttpTransport.h"
#include "platform/JsonFilePreferences.h"
#include "platform/SecretServiceCredentialStore.h"
#include "providers/grok/GrokSubscriptionUsageProvider.h"
#include "providers/antigravity/AntigravityWiring.h"
#include "providers/claude_code/ClaudeCodeWiring.h"
#include "providers/codex/CodexWiring.h"
#include "providers/cursor/CursorWiring.h"
#include "providers/token_plan/TokenPlanWiring.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

std::shared_ptr<CredentialStoring> applicationCredentialStore() {
    return std::make_shared<SecretServiceCredentialStore>(build::applicationID);
}

}  // namespace

std::vector<ProviderPointer> DefaultProviderFactory::makeProviders(TimePoint,
                                                                   const ClaudeCodeWiringOptions& claudeCode) {
    auto environment = std::make_shared<ProcessEnvironment>();
    auto transport = std::make_shared<CurlHttpTransport>();
    auto clock = std::make_shared<SystemClock>();
    auto tokenPlanCredentials = [] {
        return std::make_shared<UserSuppliedTokenPlanCredentialStore>(applicationCredentialStore());
    };
    return {
        makeDefaultClaudeCodeProvider(environment, applicationCredentialStore(), transport, claudeCode),
        makeDefaultCodexProvider(*environment, transport, clock),
        makeDefaultAntigravityProvider(),
        makeDefaultCursorProvider(*environment, transport),
        makeDefaultKimiProvider(tokenPlanCredentials(), transport, clock),
        std::make_shared<GrokSubscriptionUsageProvider>(ProviderCatalog::product(ProductID::grok), clock),
        makeDefaultZhipuProvider(
            tokenPlanCredentials(), transport, clock,
            ZhipuHostSettings::resolve(*environment, JsonFilePreferences::defaultPath(*environment))),
        makeDefaultMiniMaxProvider(tokenPlanCredentials(), transport, clock),
        makeDefaultMiMoProvider(tokenPlanCredentials(), transport, clock),
    };
}

std::vector<RequesterPointer> DefaultProviderFactory::makeAuthorizationRequesters() {
    return {makeDefaultClaudeCodeAuthorizationRequester(std::make_shared<ProcessEnvironment>(),
                                                        applicationCredentialStore())};
}

std::shared_ptr<ClaudeCodeOAuthTokenWriting> DefaultProviderFactory::makeClaudeCodeTokenWriter() {
    return makeDefaultClaudeCodeTokenWriter(std::make_shared<ProcessEnvironment>(), applicationCredentialStore());
}

}  // namespace tallywick
