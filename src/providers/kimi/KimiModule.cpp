#include "providers/kimi/KimiModule.h"

#include "model/PlatformTexts.h"
#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "platform/CredentialFingerprint.h"
#include "platform/JsonFilePreferences.h"
#include "providers/FixtureUsageProvider.h"
#include "providers/kimi/KimiCodeLoginFile.h"
#include "providers/token_plan/TokenPlanInspection.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/TokenPlanWiring.h"
#include "settings/KimiHostSettings.h"

namespace tallywick {

namespace {

using namespace std::chrono_literals;

// What the settings and `credentials set` show beside the key.
TokenPlanCredentialGuide kimiGuide() {
    using std::string;
    return TokenPlanCredentialGuide{
        "Kimi Code API Key",
        string("https://") + vendor::kimi::webHost + "/code/console",
        {"KIMI_CODING_API_KEY", "KIMI_API_KEY"},
        {tr("Open the Kimi Code console and sign in with your membership account."),
         tr("Create a new key under API Key (it is shown only once, so copy it right away)."),
         tr("Paste the key below; once it is saved, the app reads the Token Plan's weekly quota and 5-hour "
            "rate limit."),
         tr("Note: this is a Kimi Code plan key, not a pay-as-you-go key of the Kimi open platform.")},
        tr(platformtext::privacyNoteStoredLocally)};
}

using K = QuotaWindowKind;
using U = MetricUnit;

ProductDescriptor descriptor() {
    using M = AuthMethod;
    using C = ProviderCapability;
    return {ProductID::kimi,
            "Kimi Token Plan",
            "Moonshot AI",
            "Kimi",
            "moon",
            "provider-kimi",
            {M::apiKey, M::localCLI, M::webOAuth},
            {C::rolling5HourQuota, C::weeklyQuota, C::requestUsage, C::subscriptionPlan, C::manualCredential}};
}

SourcePolicy refreshPolicy(const EnvironmentProviding& environment,
                           std::shared_ptr<TokenPlanCredentialManaging> pastedKeys) {
    // The credential is the key when one is set; else the Kimi Code program's login, whose file
    // changes when the program renews it (its identity, size and time, never its content).
    auto key = tokenplan::keyFingerprint(pastedKeys, ProductID::kimi);
    std::optional<std::filesystem::path> login;
    if (auto location = KimiCodeLoginFile::location(environment)) login = location->file;
    auto fingerprint = [key, login]() -> std::string {
        std::string keyPart = key();
        if (!login || (!keyPart.empty() && keyPart != SourcePolicy::unknownCredential)) return keyPart;
        std::string loginPart = fileFingerprint(*login);
        if (keyPart == SourcePolicy::unknownCredential && loginPart == "f:-") return keyPart;
        return "login|" + loginPart;
    };
    // Both services, and the host of a base URL the environment names.
    return {KimiHostSettings::remoteHosts(environment), 1min, tr("Kimi Code usage API"), fingerprint};
}

ProviderPointer makeProvider(const ProductModuleServices& services) {
    const auto& environment = *services.environment;
    return makeDefaultKimiProvider(
        services.pastedKeys, services.transport, services.clock,
        KimiHostSettings::resolve(environment, JsonFilePreferences::defaultPath(environment)),
        KimiCodeLoginFile::location(environment), services.environment);
}

UsageSnapshot demoReading(const ProductDescriptor& product, TimePoint now) {
    return demoSnapshot(product, now, Message::verbatim("Token Plan"),
                        {{K::monthly, Message::of("Monthly token pack"), 50000000, 18750000, U::tokens, 11 * 24h}},
                        demoNoteOnKeys());
}

InspectionPointer makeInspection(const ProductModuleServices& services) {
    return std::make_shared<TokenPlanInspection>(ProductID::kimi, services.environment, services.secrets);
}

}  // namespace

ProductModule kimiModule() {
    return {ProductID::kimi,
            descriptor,
            [] { return std::string("Ki"); },
            refreshPolicy,
            CredentialDescription{"token-plan.kimi-coding-api-key", kimiGuide},
            makeProvider,
            demoReading,
            makeInspection};
}

}  // namespace tallywick
