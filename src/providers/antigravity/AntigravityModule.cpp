/*
 * Builds Antigravity's ProductModule from file-local functions: its catalogue entry, a refresh
 * policy for a local source, the provider from the Antigravity wiring, a fixed demo reading and an
 * inspection with the default locator. The credential slot is nullopt, so the product takes no
 * pasted key.
 */
#include "providers/antigravity/AntigravityModule.h"

#include "model/Translation.h"
#include "providers/FixtureUsageProvider.h"
#include "providers/antigravity/AntigravityInspection.h"
#include "providers/antigravity/AntigravityWiring.h"

namespace tallywick {

namespace {

using namespace std::chrono_literals;
using K = QuotaWindowKind;
using U = MetricUnit;

ProductDescriptor descriptor() {
    using M = AuthMethod;
    using C = ProviderCapability;
    return {ProductID::geminiAntigravity,
            "Antigravity (Gemini)",
            "Google",
            "Gemini",
            "sparkles",
            "provider-gemini-antigravity",
            {M::systemSession, M::webOAuth, M::apiKey},
            {C::dailyQuota, C::monthlyQuota, C::subscriptionPlan, C::tokenUsage, C::manualCredential}};
}

// No remote hosts means every fetch counts as a local read, so the zero spacing never holds one
// back; the fourth member leaves credentialFingerprint as an empty function.
SourcePolicy refreshPolicy(const EnvironmentProviding&, std::shared_ptr<TokenPlanCredentialManaging>) {
    // The language server on this machine: local, asked at any time.
    return {{}, 0s, tr("Antigravity language server"), {}};
}

ProviderPointer makeProvider(const ProductModuleServices& services) {
    (void)services;
    // The services go unused: the default provider builds its own parts.
    return makeDefaultAntigravityProvider();
}

UsageSnapshot demoReading(const ProductDescriptor& product, TimePoint now) {
    // Two fixed windows, 1000 and 415 compute units over 24 hours and 10,000,000 and 4,100,000
    // tokens over 23 days, so screenshots show the same figures each time; only `now` varies.
    return demoSnapshot(product, now, Message::verbatim("Google AI Ultra"),
                        {{K::custom, Message::of("IDE assist limit"), 1000, 415, U::computeUnits, 24h},
                         {K::monthly, Message::of("Monthly token estimate"), 10000000, 4100000, U::tokens, 23 * 24h}},
                        demoNoteOnLogins());
}

InspectionPointer makeInspection(const ProductModuleServices&) {
    // Each call makes a new inspection with its own locator.
    return std::make_shared<AntigravityInspection>(AntigravityInspection::defaultLocator());
}

}  // namespace

// The monogram lambda has no captures, so it converts to the plain function pointer the field
// needs; the members follow ProductModule's declaration order.
ProductModule antigravityModule() {
    return {ProductID::geminiAntigravity,
            descriptor,
            [] { return std::string("Ag"); },
            refreshPolicy,
            std::nullopt,
            makeProvider,
            demoReading,
            makeInspection};
}

}  // namespace tallywick
