/*
 * Registers Codex as a product module. codexModule bundles the descriptor, a short badge text, a
 * refresh policy, the provider and inspection factories, and a demo reading. Each part is a free
 * function handed over by name, and the module keeps no state of its own; each factory takes what
 * it needs from ProductModuleServices when called.
 */
#include "providers/codex/CodexModule.h"

#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "platform/CredentialFingerprint.h"
#include "providers/FixtureUsageProvider.h"
#include "providers/codex/CodexAuthFile.h"
#include "providers/codex/CodexInspection.h"
#include "providers/codex/CodexWiring.h"

namespace tallywick {

namespace {

using namespace std::chrono_literals;
using K = QuotaWindowKind;
using U = MetricUnit;

ProductDescriptor descriptor() {
    using M = AuthMethod;
    using C = ProviderCapability;
    return {ProductID::codex,
            "Codex",
            "OpenAI",
            "Codex",
            "hammer",
            "provider-codex",
            {M::systemSession, M::webOAuth, M::localCLI},
            {C::rolling5HourQuota, C::weeklyQuota, C::requestUsage, C::subscriptionPlan, C::experimentalSessionProbe}};
}

SourcePolicy refreshPolicy(const EnvironmentProviding& environment, std::shared_ptr<TokenPlanCredentialManaging>) {
    std::optional<std::filesystem::path> login;
    // The login file's path may not resolve in this environment. Any exception then leaves login
    // empty, and the policy is still built.
    try {
        login = CodexAuthFile::defaultPath(environment);
    } catch (const std::exception&) {
    }
    // The fingerprint callback captures the optional path by value and returns an empty text when
    // there is no path, so it never throws for a missing login location.
    return {{vendor::codex::chatGPTHost}, 1min, tr("ChatGPT usage API"), [login] {
                return login ? fileFingerprint(*login) : "";
            }};
}

ProviderPointer makeProvider(const ProductModuleServices& services) {
    // The provider is built from the environment, transport and clock that the services hand in;
    // no state of this module is passed.
    return makeDefaultCodexProvider(*services.environment, services.transport, services.clock);
}

UsageSnapshot demoReading(const ProductDescriptor& product, TimePoint now) {
    return demoSnapshot(product, now, Message::verbatim("ChatGPT Codex"),
                        {{K::rolling5Hours, Message::of("Local message limit"), 80, 24, U::messages, 3h},
                         {K::weekly, Message::of("Weekly limit"), 300, 90, U::messages, 72h}},
                        demoNoteOnKeys());
}

InspectionPointer makeInspection(const ProductModuleServices& services) {
    return std::make_shared<CodexInspection>(services.environment);
}

}  // namespace

ProductModule codexModule() {
    // std::nullopt leaves one optional slot of the module unset for Codex.
    return {ProductID::codex, descriptor,    [] { return std::string("Cx"); },
            refreshPolicy,    std::nullopt,  makeProvider,
            demoReading,      makeInspection};
}

}  // namespace tallywick
