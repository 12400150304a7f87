/*
 * Builds the fixed table of nine product descriptors once and hands it out by reference, either
 * whole or indexed by ProductID. Each entry gives display, vendor and short names, an image symbol
 * name, an optional asset name, the supported ways of signing in and the capabilities. A few names
 * go through trc with the "product" context, while the rest stay as written. Lookup by id depends
 * on the table keeping ProductID's declaration order.
 */
#include "model/ProviderCatalog.h"

#include "model/Translation.h"

namespace tallywick {

namespace {

using M = AuthMethod;
using C = ProviderCapability;

// Made once per process, after the front end has chosen the language: the two Chinese
// products have English names of their own.
std::vector<ProductDescriptor> makeCatalog() {
    // Entries are brace-initialized in ProductDescriptor's member order: id, displayName,
    // vendorName, shortName, systemImageName, assetImageName, supportedAuthMethods, capabilities.
    // An entry moved or inserted out of ProductID's declaration order makes product() return the
    // wrong descriptor.
    return {
        {ProductID::claudeCode,
         "Claude Code",
         "Anthropic",
         "Claude",
         "terminal",
         "provider-claude-code",
         {M::systemSession, M::webOAuth, M::localCLI},
         {C::rolling5HourQuota, C::weeklyQuota, C::subscriptionPlan, C::tokenUsage, C::experimentalSessionProbe}},
        {ProductID::codex,
         "Codex",
         "OpenAI",
         "Codex",
         "hammer",
         "provider-codex",
         {M::systemSession, M::webOAuth, M::localCLI},
         {C::rolling5HourQuota, C::weeklyQuota, C::requestUsage, C::subscriptionPlan, C::experimentalSessionProbe}},
        {ProductID::geminiAntigravity,
         "Antigravity (Gemini)",
         "Google",
         "Gemini",
         "sparkles",
         "provider-gemini-antigravity",
         {M::systemSession, M::webOAuth, M::apiKey},
         {C::dailyQuota, C::monthlyQuota, C::subscriptionPlan, C::tokenUsage, C::manualCredential}},
        {ProductID::cursor,
         "Cursor",
         "Anysphere",
         "Cursor",
         "cursorarrow.click",
         "provider-cursor",
         {M::systemSession, M::webOAuth},
         {C::monthlyQuota, C::requestUsage, C::subscriptionPlan, C::experimentalSessionProbe}},
        {ProductID::kimi,
         "Kimi Token Plan",
         "Moonshot AI",
         "Kimi",
         "moon",
         "provider-kimi",
         {M::apiKey, M::webOAuth},
         {C::rolling5HourQuota, C::weeklyQuota, C::requestUsage, C::subscriptionPlan, C::manualCredential}},
        {ProductID::grok,
         "SuperGrok",
         "xAI",
         "Grok",
         "bolt.horizontal.circle",
         "provider-grok",
         {M::systemSession, M::webOAuth},
         {C::monthlyQuota, C::requestUsage, C::subscriptionPlan, C::experimentalSessionProbe}},
        {ProductID::zhipu,
         trc("product", "Zhipu Token Plan"),
         trc("product", "Zhipu AI"),
         trc("product", "Zhipu"),
         "brain.head.profile",
         "provider-zhipu",
         {M::apiKey, M::webOAuth},
         {C::rolling5HourQuota, C::weeklyQuota, C::monthlyQuota, C::requestUsage, C::subscriptionPlan,
          C::manualCredential}},
        {ProductID::miniMax,
         "MiniMax Token Plan",
         "MiniMax",
         "MiniMax",
         "waveform.path.ecg",
         "provider-minimax",
         {M::apiKey, M::webOAuth},
         {C::rolling5HourQuota, C::weeklyQuota, C::requestUsage, C::subscriptionPlan, C::manualCredential}},
        {ProductID::xiaomiMimo,
         trc("product", "Xiaomi MiMo Token Plan"),
         "Xiaomi",
         "MiMo",
         "m.square",
         "provider-xiaomi-mimo",
         {M::webOAuth},
         {C::monthlyQuota, C::tokenUsage, C::subscriptionPlan, C::manualCredential}},
    };
}

}  // namespace

const std::vector<ProductDescriptor>& ProviderCatalog::defaultProducts() {
    // The function-local static is built only on the first call, and the language makes that
    // initialization thread-safe. The names fetched through trc are fixed at that moment, so a
    // language chosen after the first call never reaches them.
    static const std::vector<ProductDescriptor> products = makeCatalog();
    return products;
}

// Precondition: id must be one of the nine listed products. Its underlying value is used directly
// as the index with no check.
const ProductDescriptor& ProviderCatalog::product(ProductID id) {
    // The catalog lists the products in declaration order.
    return defaultProducts()[static_cast<size_t>(id)];
}

}  // namespace tallywick
