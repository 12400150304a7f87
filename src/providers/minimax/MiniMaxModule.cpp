/*
 * Wires the MiniMax Token Plan into the app as a ProductModule made of file-local functions: the
 * descriptor, refresh policy, credential guide, provider factory, demo reading and inspection
 * factory. The provider comes from makeDefaultMiniMaxProvider with the shared services' pasted key
 * store, transport and clock. The inspection is a TokenPlanInspection built over the services'
 * environment and secrets.
 */
#include "providers/minimax/MiniMaxModule.h"

#include "model/PlatformTexts.h"
#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "providers/FixtureUsageProvider.h"
#include "providers/token_plan/TokenPlanInspection.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/TokenPlanWiring.h"

namespace tallywick {

namespace {

using namespace std::chrono_literals;

// What the settings and `credentials set` show beside the key.
TokenPlanCredentialGuide miniMaxGuide() {
    using std::string;
    // Lists MINIMAX_CN_SUBSCRIPTION_KEY and then MINIMAX_CN_API_KEY beside the key. The console
    // link is built from vendor::minimax::consoleHost plus the token-plan payment path.
    return TokenPlanCredentialGuide{
        tr("MiniMax subscription key"),
        string("https://") + vendor::minimax::consoleHost + "/user-center/payment/token-plan",
        {"MINIMAX_CN_SUBSCRIPTION_KEY", "MINIMAX_CN_API_KEY"},
        {formatText(tr("Sign in to the MiniMax mainland console at {host}."), {{"host", vendor::minimax::consoleHost}}),
         tr("Open Subscription > Token Plan and copy the subscription key (not a pay-as-you-go API key)."),
         tr("Paste it below and save; the app reads the plan's windows through the official remains "
            "endpoint.")},
        tr(platformtext::privacyNoteStoredLocally)};
}

using K = QuotaWindowKind;
using U = MetricUnit;

ProductDescriptor descriptor() {
    using M = AuthMethod;
    using C = ProviderCapability;
    return {ProductID::miniMax,
            "MiniMax Token Plan",
            "MiniMax",
            "MiniMax",
            "waveform.path.ecg",
            "provider-minimax",
            {M::apiKey, M::webOAuth},
            {C::rolling5HourQuota, C::weeklyQuota, C::requestUsage, C::subscriptionPlan, C::manualCredential}};
}

SourcePolicy refreshPolicy(const EnvironmentProviding&, std::shared_ptr<TokenPlanCredentialManaging> pastedKeys) {
    // The environment parameter is unnamed and never read. The policy's last member comes from
    // tokenplan::keyFingerprint applied to the pasted key store for this product.
    return {{"api.minimaxi.com"},
            1min,
            tr("MiniMax Token Plan API"),
            tokenplan::keyFingerprint(pastedKeys, ProductID::miniMax)};
}

ProviderPointer makeProvider(const ProductModuleServices& services) {
    return makeDefaultMiniMaxProvider(services.pastedKeys, services.transport, services.clock);
}

UsageSnapshot demoReading(const ProductDescriptor& product, TimePoint now) {
    // Demo data only: a single monthly window in tokens with the figures 30,000,000 and
    // 21,300,000, and 8 × 24h = 192 hours as its last value, handed to demoSnapshot.
    return demoSnapshot(product, now, Message::of("Standard token pack"),
                        {{K::monthly, Message::of("Standard token pack"), 30000000, 21300000, U::tokens, 8 * 24h}});
}

InspectionPointer makeInspection(const ProductModuleServices& services) {
    return std::make_shared<TokenPlanInspection>(ProductID::miniMax, services.environment, services.secrets);
}

}  // namespace

ProductModule miniMaxModule() {
    return {ProductID::miniMax,
            descriptor,
            [] { return std::string("MM"); },
            refreshPolicy,
            CredentialDescription{"token-plan.minimax-cn-subscription-key", miniMaxGuide},
            makeProvider,
            demoReading,
            makeInspection};
}

}  // namespace tallywick
