/*
 * Assembles the MiMo product module. Its file-local functions (descriptor, refresh policy,
 * credential guide, provider and inspection factories, demo reading) are passed to miMoModule,
 * which packs them with the product ID into a ProductModule. The pasted-key store from the module
 * services feeds both the refresh policy's key fingerprint and the default provider, so both read
 * the same saved service token.
 */
#include "providers/mimo/MiMoModule.h"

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
TokenPlanCredentialGuide miMoGuide() {
    using std::string;
    // Fields in order: the label of the credential, the console page to copy it from, the
    // environment variable names it may come from, the steps shown to the user, and the privacy
    // note.
    return TokenPlanCredentialGuide{
        tr("MiMo console service token"),
        string("https://") + vendor::mimo::platformHost + "/console/plan-manage",
        {"MIMO_PLATFORM_SERVICE_TOKEN", "XIAOMI_MIMO_SERVICE_TOKEN"},
        {formatText(tr("Sign in to {host} in a browser and open the Token Plan page."),
                    {{"host", vendor::mimo::platformHost}}),
         tr("Press F12 to open the developer tools → Network, and reload the page."),
         tr("Find the tokenPlan/usage request and copy the value of api-platform_serviceToken from the Cookie "
            "in its Request Headers."),
         tr("Paste only the token (quotes are fine); the cookie usually expires after about a day, then copy "
            "it again."),
         tr("MiMo has no public endpoint for keys yet: this is the console's login cookie, not an API key.")},
        tr(platformtext::privacyNoteMiMo)};
}

using K = QuotaWindowKind;
using U = MetricUnit;

ProductDescriptor descriptor() {
    using M = AuthMethod;
    using C = ProviderCapability;
    return {ProductID::xiaomiMimo,
            trc("product", "Xiaomi MiMo Token Plan"),
            "Xiaomi",
            "MiMo",
            "m.square",
            "provider-xiaomi-mimo",
            {M::webOAuth},
            {C::monthlyQuota, C::tokenUsage, C::subscriptionPlan, C::manualCredential}};
}

SourcePolicy refreshPolicy(const EnvironmentProviding&, std::shared_ptr<TokenPlanCredentialManaging> pastedKeys) {
    // The key fingerprint comes from the pasted-key store, so the policy depends on the token
    // currently saved for xiaomiMimo.
    return {{vendor::mimo::platformHost},
            1min,
            tr("MiMo Token Plan API"),
            tokenplan::keyFingerprint(pastedKeys, ProductID::xiaomiMimo)};
}

ProviderPointer makeProvider(const ProductModuleServices& services) {
    return makeDefaultMiMoProvider(services.pastedKeys, services.transport, services.clock);
}

UsageSnapshot demoReading(const ProductDescriptor& product, TimePoint now) {
    // One monthly window in tokens: a pack of 8000000 with the second figure 2280000, and a span
    // of 20 * 24h, which is 480 hours.
    return demoSnapshot(product, now, Message::verbatim("MiMo Token Plan"),
                        {{K::monthly, Message::of("MiMo token pack"), 8000000, 2280000, U::tokens, 20 * 24h}});
}

InspectionPointer makeInspection(const ProductModuleServices& services) {
    // The inspection is built for xiaomiMimo from the environment and the secret store, not from
    // the pasted-key store the provider uses.
    return std::make_shared<TokenPlanInspection>(ProductID::xiaomiMimo, services.environment, services.secrets);
}

}  // namespace

ProductModule miMoModule() {
    // Each entry besides the ID, the inline short-name lambda and the credential description is a
    // function reference, not a value computed here.
    return {ProductID::xiaomiMimo,
            descriptor,
            [] { return std::string("Mi"); },
            refreshPolicy,
            CredentialDescription{"token-plan.mimo-platform-service-token", miMoGuide},
            makeProvider,
            demoReading,
            makeInspection};
}

}  // namespace tallywick
