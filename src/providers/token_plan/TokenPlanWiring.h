#pragma once

#include <memory>

#include "model/AppClock.h"
#include "platform/HttpTransport.h"
#include "providers/TokenUsageProviding.h"
#include "providers/kimi/KimiCodeLoginFile.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"
#include "settings/KimiHostSettings.h"
#include "settings/ZhipuHostSettings.h"

namespace tallywick {

// The default providers of the four token-plan products: the vendor's real endpoint, the
// credential store the settings write to, and a transport shared between providers
// (CurlHttpTransport in the application). Each returned provider is a
// CredentialRequiredUsageProviding, unwrapped, so the store can show its unconfigured snapshot.

// Kimi asks api.kimi.com, or the service `host` names (what KimiHostSettings resolves from
// KIMI_CODE_BASE_URL and the preferences). With `login`, the Kimi Code program's login stands in
// when no key is set, and the provider is a KimiUsageWithLoginProvider (asked on every refresh)
// instead. `environment` tells a key of the environment from a pasted one.
ProviderPointer makeDefaultKimiProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore,
                                        std::shared_ptr<HttpTransport> transport,
                                        std::shared_ptr<const AppClock> clock = std::make_shared<SystemClock>(),
                                        KimiHostChoice host = {},
                                        std::optional<KimiCodeLoginLocation> login = std::nullopt,
                                        std::shared_ptr<const EnvironmentProviding> environment = nullptr);

// Zhipu asks open.bigmodel.cn, or Z.ai's api.z.ai when `host` says so (the application passes
// what ZhipuHostSettings resolves from ZHIPU_API_HOST and the preferences).
ProviderPointer makeDefaultZhipuProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore,
                                         std::shared_ptr<HttpTransport> transport,
                                         std::shared_ptr<const AppClock> clock = std::make_shared<SystemClock>(),
                                         ZhipuHostChoice host = {});

ProviderPointer makeDefaultMiniMaxProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore,
                                           std::shared_ptr<HttpTransport> transport,
                                           std::shared_ptr<const AppClock> clock = std::make_shared<SystemClock>());

ProviderPointer makeDefaultMiMoProvider(std::shared_ptr<TokenPlanCredentialManaging> credentialStore,
                                        std::shared_ptr<HttpTransport> transport,
                                        std::shared_ptr<const AppClock> clock = std::make_shared<SystemClock>());

}  // namespace tallywick
