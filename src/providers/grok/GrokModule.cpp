#include "providers/grok/GrokModule.h"

#include "providers/FixtureUsageProvider.h"
#include "providers/grok/GrokInspection.h"
#include "providers/grok/GrokSubscriptionUsageProvider.h"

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
            {M::systemSession, M::webOAuth},
            {C::monthlyQuota, C::requestUsage, C::subscriptionPlan, C::experimentalSessionProbe}};
}

SourcePolicy refreshPolicy(const EnvironmentProviding&, std::shared_ptr<TokenPlanCredentialManaging>) {
    // Nothing is read over the network yet.
    return {{}, 0s, "Grok", {}};
}

ProviderPointer makeProvider(const ProductModuleServices& services) {
    return std::make_shared<GrokSubscriptionUsageProvider>(descriptor(), services.clock);
}

UsageSnapshot demoReading(const ProductDescriptor& product, TimePoint now) {
    return demoSnapshot(product, now, Message::verbatim("SuperGrok"),
                        {{K::monthly, Message::of("Subscription limit"), 100, 35, U::percent, 14 * 24h}},
                        demoNoteOnLogins());
}

InspectionPointer makeInspection(const ProductModuleServices&) {
    return std::make_shared<GrokInspection>();
}

}  // namespace

ProductModule grokModule() {
    return {ProductID::grok, descriptor, [] { return std::string("Gk"); }, refreshPolicy, std::nullopt, makeProvider, demoReading,
            makeInspection};
}

}  // namespace tallywick
