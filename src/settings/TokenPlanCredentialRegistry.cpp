/*
 * Maps each token-plan product to a fixed account string and to a setup guide made of a title, a
 * console address built from the vendor host constants, two environment variable names, translated
 * steps and a privacy note. supportedProductIDs, account and guide cover the same four products.
 * Any other ProductID gets nullopt from both account and guide, so either optional tells whether a
 * product takes a token-plan credential.
 */
#include "settings/TokenPlanCredentialRegistry.h"

#include "model/PlatformTexts.h"
#include "model/Translation.h"
#include "model/VendorHosts.h"

namespace tallywick {

// Built once on first call as a function-local static and returned by reference, so every caller
// shares one vector and sees the same order.
const std::vector<ProductID>& TokenPlanCredentialRegistry::supportedProductIDs() {
    static const std::vector<ProductID> ids{ProductID::kimi, ProductID::zhipu, ProductID::miniMax,
                                            ProductID::xiaomiMimo};
    return ids;
}

// Each of the four supported products has its own distinct string. default gives nullopt for every
// other ProductID, the same set that supportedProductIDs leaves out.
std::optional<std::string> TokenPlanCredentialRegistry::account(ProductID id) {
    switch (id) {
        case ProductID::kimi:
            return "token-plan.kimi-coding-api-key";
        case ProductID::zhipu:
            return "token-plan.zhipu-coding-api-key";
        case ProductID::miniMax:
            return "token-plan.minimax-cn-subscription-key";
        case ProductID::xiaomiMimo:
            return "token-plan.mimo-platform-service-token";
        default:
            return std::nullopt;
    }
}

// A fresh guide is built on every call, so tr and formatText run anew each time. The braces fill
// TokenPlanCredentialGuide by position, so their order has to follow its member order.
std::optional<TokenPlanCredentialGuide> TokenPlanCredentialRegistry::guide(ProductID id) {
    using std::string;
    switch (id) {
        case ProductID::kimi:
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
        case ProductID::zhipu:
            // formatText puts the web host into {host}, so the translated sentence carries no host
            // name of its own.
            return TokenPlanCredentialGuide{
                "GLM Coding Plan API Key",
                string("https://") + vendor::zhipu::webHost + "/coding-plan/personal/overview",
                {"ZHIPU_API_KEY", "GLM_API_KEY"},
                {formatText(
                     tr("Sign in to Zhipu at {host} and open the GLM Coding Plan overview or the API key management."),
                     {{"host", vendor::zhipu::webHost}}),
                 tr("Create or copy an API key made for the Coding Plan."),
                 tr("Paste it below and save; the app will try to read the 5-hour, weekly and monthly MCP quotas."),
                 tr("If the answer comes back empty, look at the console's usage page instead (the mainland monitor is "
                    "unreliable for requests not made by a browser).")},
                tr(platformtext::privacyNoteZhipu)};
        // This guide takes the console host constant, not a web host, both for the address and for
        // the {host} step.
        case ProductID::miniMax:
            return TokenPlanCredentialGuide{
                tr("MiniMax subscription key"),
                string("https://") + vendor::minimax::consoleHost + "/user-center/payment/token-plan",
                {"MINIMAX_CN_SUBSCRIPTION_KEY", "MINIMAX_CN_API_KEY"},
                {formatText(tr("Sign in to the MiniMax mainland console at {host}."),
                            {{"host", vendor::minimax::consoleHost}}),
                 tr("Open Subscription > Token Plan and copy the subscription key (not a pay-as-you-go API key)."),
                 tr("Paste it below and save; the app reads the plan's windows through the official remains "
                    "endpoint.")},
                tr(platformtext::privacyNoteStoredLocally)};
        // Five steps, of which only the first fills {host}. The privacy note is a text of its own,
        // as for the second product, while the first and third share one.
        case ProductID::xiaomiMimo:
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
        // Products outside these four cases get no guide, matching what account answers for.
        default:
            return std::nullopt;
    }
}

}  // namespace tallywick
