/*
 * Wires the live application: the credential store, every product module's provider, the Claude
 * Code authorization requester and its token writer. Each use of applicationCredentialStore builds
 * a new store through makeCredentialStore with the same application id and account-to-product
 * names, so the providers, the pasted-key store, the requester and the writer each hold their own
 * instance. Providers come out in productModules() order.
 */
#include "providers/DefaultProviderFactory.h"

#include "BuildInfo.h"
#include "platform/CurlHttpTransport.h"
#include "platform/FallbackCredentialStore.h"
#include "providers/ProductModule.h"
#include "providers/claude_code/ClaudeCodeUserSuppliedOAuthTokenProvider.h"
#include "providers/claude_code/ClaudeCodeWiring.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

std::shared_ptr<CredentialStoring> applicationCredentialStore() {
    return DefaultProviderFactory::makeCredentialStore();
}

}  // namespace

std::shared_ptr<CredentialStoring> DefaultProviderFactory::makeCredentialStore() {
    // In the credentials file each key goes under its product's id.
    std::map<std::string, std::string> names;
    for (const auto& module : productModules()) {
        // Maps each module's credential account to its product id; modules without a credential
        // are skipped, and a repeated account keeps the last module's id.
        if (module.credential) names[module.credential->account] = rawString(module.id);
    }
    // The pasted Claude Code token has its own account and is filed under the Claude Code product.
    names[ClaudeCodeUserSuppliedOAuthTokenProvider::keychainAccount] = rawString(ProductID::claudeCode);
    return FallbackCredentialStore::make(build::applicationID, ProcessEnvironment(), std::move(names));
}

// The time point is ignored; live providers read time from the SystemClock passed in services.
std::vector<ProviderPointer> DefaultProviderFactory::makeProviders(TimePoint,
                                                                   const ClaudeCodeWiringOptions& claudeCode) {
    ProductModuleServices services;
    services.environment = std::make_shared<ProcessEnvironment>();
    services.transport = std::make_shared<CurlHttpTransport>();
    services.clock = std::make_shared<SystemClock>();
    services.secrets = applicationCredentialStore();
    // The pasted-key store wraps a separate credential store instance from `secrets`.
    services.pastedKeys = std::make_shared<UserSuppliedTokenPlanCredentialStore>(applicationCredentialStore());
    services.allowsClaudeCodeProbe = claudeCode.allowsCLIProbe;
    std::vector<ProviderPointer> providers;
    // One provider per module, each built from the same shared services.
    for (const auto& module : productModules()) providers.push_back(module.makeProvider(services));
    return providers;
}

std::vector<RequesterPointer> DefaultProviderFactory::makeAuthorizationRequesters() {
    // Only the Claude Code requester exists, so the list always has one element.
    return {makeDefaultClaudeCodeAuthorizationRequester(std::make_shared<ProcessEnvironment>(),
                                                        applicationCredentialStore())};
}

std::shared_ptr<ClaudeCodeOAuthTokenWriting> DefaultProviderFactory::makeClaudeCodeTokenWriter() {
    return makeDefaultClaudeCodeTokenWriter(std::make_shared<ProcessEnvironment>(), applicationCredentialStore());
}

}  // namespace tallywick
