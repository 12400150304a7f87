/*
 * Assembles the Grok product module: a fixed descriptor, the label text "Gk", a refresh policy
 * keyed to the login file, the live provider from makeDefaultGrokProvider, a demo reading and the
 * local inspection. grokModule hands these over as functions, so each one runs only when the
 * module's user calls it.
 */
#include "providers/grok/GrokModule.h"

#include "model/Translation.h"
#include "platform/CredentialFingerprint.h"
#include "providers/FixtureUsageProvider.h"
#include "providers/grok/GrokAuthFile.h"
#include "providers/grok/GrokBillingClient.h"
#include "providers/grok/GrokInspection.h"
#include "providers/grok/GrokWiring.h"

namespace tallywick {

namespace {

using namespace std::chrono_literals;
using K = QuotaWindowKind;
using U = MetricUnit;

ProductDescriptor descriptor() {
    using M = AuthMethod;
    using C = ProviderCapability;
    return {ProductID::grok,
            "SuperGrok",
            "xAI",
            "Grok",
            "bolt.horizontal.circle",
            "provider-grok",
            {M::systemSession, M::webOAuth, M::localCLI},
            {C::weeklyQuota, C::monthlyQuota, C::requestUsage, C::subscriptionPlan, C::experimentalSessionProbe}};
}

// The Grok program's login is told apart by its file (identity, size, modification time): when
// the program renews it, a refused or expired login no longer holds the source back.
SourcePolicy refreshPolicy(const EnvironmentProviding& environment, std::shared_ptr<TokenPlanCredentialManaging>) {
    std::optional<std::filesystem::path> login;
    try {
        // When defaultPath throws, login stays empty and the fingerprint lambda answers the empty
        // string every time.
        login = GrokAuthFile::defaultPath(environment);
    } catch (const std::exception&) {
    }
    // The lambda captures the path by value, so it outlives this call and fingerprints the file
    // afresh each time the policy asks.
    return {{vendor::grok::cliProxyHost}, 1min, tr("Grok billing API"), [login] {
                return login ? fileFingerprint(*login) : "";
            }};
}

ProviderPointer makeProvider(const ProductModuleServices& services) {
    return makeDefaultGrokProvider(*services.environment, services.transport, services.clock);
}

UsageSnapshot demoReading(const ProductDescriptor& product, TimePoint now) {
    // Example: a limit of 100 with 35 used, in percent, over a 14-day window.
    return demoSnapshot(product, now, Message::verbatim("SuperGrok"),
                        {{K::monthly, Message::of("Subscription limit"), 100, 35, U::percent, 14 * 24h}},
                        demoNoteOnLogins());
}

InspectionPointer makeInspection(const ProductModuleServices& services) {
    return std::make_shared<GrokInspection>(services.environment);
}

}  // namespace

ProductModule grokModule() {
    return {ProductID::grok, descriptor,    [] { return std::string("Gk"); }, refreshPolicy, std::nullopt, makeProvider,
            demoReading,     makeInspection};
}

}  // namespace tallywick
