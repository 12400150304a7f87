/*
 * Builds the Zhipu product module: a set of callbacks for description, refresh policy, credential
 * guidance, provider construction, demo data and inspection, each defined in the anonymous
 * namespace and handed over by zhipuModule. makeProvider settles which host the provider asks
 * before creating it.
 */
#include "providers/zhipu/ZhipuModule.h"

#include "model/PlatformTexts.h"
#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "platform/JsonFilePreferences.h"
#include "providers/FixtureUsageProvider.h"
#include "providers/token_plan/TokenPlanInspection.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/TokenPlanWiring.h"
#include "settings/ZhipuHostSettings.h"

namespace tallywick {

namespace {

using namespace std::chrono_literals;

// What the settings and `credentials set` show beside the key.
TokenPlanCredentialGuide zhipuGuide() {
    using std::string;
    // The console link is always built on the mainland web host, even when the settings choose
    // Z.ai.
    return TokenPlanCredentialGuide{
        "GLM Coding Plan API Key",
        string("https://") + vendor::zhipu::webHost + "/coding-plan/personal/overview",
        {"ZHIPU_API_KEY", "GLM_API_KEY"},
        {formatText(tr("Sign in to Zhipu at {host} and open the GLM Coding Plan overview or the API key management."),
                    {{"host", vendor::zhipu::webHost}}),
         tr("Create or copy an API key made for the Coding Plan."),
         tr("Paste it below and save; the app will try to read the 5-hour, weekly and monthly MCP quotas."),
         tr("If the answer comes back empty, look at the console's usage page instead (the mainland monitor is "
            "unreliable for requests not made by a browser).")},
        tr(platformtext::privacyNoteZhipu)};
}

using K = QuotaWindowKind;
using U = MetricUnit;

ProductDescriptor descriptor() {
    using M = AuthMethod;
    using C = ProviderCapability;
    // The capability list covers 5-hour, weekly and monthly quotas, matching the windows the
    // provider reads.
    return {ProductID::zhipu,
            trc("product", "Zhipu Token Plan"),
            trc("product", "Zhipu AI"),
            trc("product", "Zhipu"),
            "brain.head.profile",
            "provider-zhipu",
            {M::apiKey, M::webOAuth},
            {C::rolling5HourQuota, C::weeklyQuota, C::monthlyQuota, C::requestUsage, C::subscriptionPlan,
             C::manualCredential}};
}

SourcePolicy refreshPolicy(const EnvironmentProviding&, std::shared_ptr<TokenPlanCredentialManaging> pastedKeys) {
    // Both services, the mainland one and Z.ai, whichever the settings choose.
    return {{vendor::zhipu::apiHost, vendor::zhipu::webHost, vendor::zhipu::internationalAPIHost,
             vendor::zhipu::internationalWebHost},
            1min,
            tr("Zhipu Coding Plan API"),
            tokenplan::keyFingerprint(pastedKeys, ProductID::zhipu)};
}

ProviderPointer makeProvider(const ProductModuleServices& services) {
    const auto& environment = *services.environment;
    // The host is resolved once, from the environment and the preferences file at its default
    // path, and the provider keeps it. A later change to the host setting reaches only a provider
    // made afterwards.
    return makeDefaultZhipuProvider(
        services.pastedKeys, services.transport, services.clock,
        ZhipuHostSettings::resolve(environment, JsonFilePreferences::defaultPath(environment)));
}

UsageSnapshot demoReading(const ProductDescriptor& product, TimePoint now) {
    // Fixed demo figures with no network access: one monthly token window with set amounts and a
    // 17-day duration.
    return demoSnapshot(
        product, now, Message::of("Developer plan"),
        {{K::monthly, Message::of("Account balance in tokens"), 20000000, 7800000, U::tokens, 17 * 24h}});
}

InspectionPointer makeInspection(const ProductModuleServices& services) {
    // Inspection is given only the environment and the secrets, not the transport.
    return std::make_shared<TokenPlanInspection>(ProductID::zhipu, services.environment, services.secrets);
}

}  // namespace

ProductModule zhipuModule() {
    // The monogram is wrapped in a lambda, so its translation runs each time it is asked for
    // rather than when the module is built.
    return {ProductID::zhipu,
            descriptor,
            [] { return trc("monogram of Zhipu", "Zh"); },
            refreshPolicy,
            CredentialDescription{"token-plan.zhipu-coding-api-key", zhipuGuide},
            makeProvider,
            demoReading,
            makeInspection};
}

}  // namespace tallywick
