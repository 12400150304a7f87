#include "providers/FixtureUsageProvider.h"

#include <algorithm>

#include "model/ProviderCatalog.h"
#include "model/Translation.h"

namespace tallywick {

namespace {

constexpr const char* noteA =
    N_("This is a demo adapter. Reading a real system login needs separate permission and a vendor adapter.");
constexpr const char* noteB =
    N_("This is a demo adapter. Real usage is best read with an API key or through the official API.");

constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 86400;

struct FixtureWindow {
    QuotaWindowKind kind;
    const char* title;
    std::int64_t limit;
    std::int64_t used;
    MetricUnit unit;
    std::int64_t resetAfterSeconds;
};

// Demonstration texts are marked with N_ and translated where the snapshot is made; the
// English plan names are product names and stay as they are in every language.
struct Fixture {
    const char* planName;
    const char* note;  // null: no notes
    std::vector<FixtureWindow> windows;
};

Fixture fixtureFor(ProductID id) {
    using K = QuotaWindowKind;
    using U = MetricUnit;
    switch (id) {
        case ProductID::claudeCode:
            return {"Max",
                    noteA,
                    {{K::rolling5Hours, N_("5-hour session limit"), 100, 63, U::messages, 2 * hour},
                     {K::weekly, N_("Weekly cap"), 2000000, 1120000, U::tokens, 3 * day}}};
        case ProductID::codex:
            return {"ChatGPT Codex",
                    noteB,
                    {{K::rolling5Hours, N_("Local message limit"), 80, 24, U::messages, 3 * hour},
                     {K::weekly, N_("Weekly limit"), 300, 90, U::messages, 3 * day}}};
        case ProductID::geminiAntigravity:
            return {"Google AI Ultra",
                    noteA,
                    {{K::custom, N_("IDE assist limit"), 1000, 415, U::computeUnits, day},
                     {K::monthly, N_("Monthly token estimate"), 10000000, 4100000, U::tokens, 23 * day}}};
        case ProductID::cursor:
            return {"Pro", noteA, {{K::monthly, N_("Fast requests"), 500, 221, U::requests, 14 * day}}};
        case ProductID::kimi:
            return {
                "Token Plan", noteB, {{K::monthly, N_("Monthly token pack"), 50000000, 18750000, U::tokens, 11 * day}}};
        case ProductID::grok:
            return {"SuperGrok", noteA, {{K::monthly, N_("Subscription limit"), 100, 35, U::percent, 14 * day}}};
        case ProductID::zhipu:
            return {N_("Developer plan"),
                    nullptr,
                    {{K::monthly, N_("Account balance in tokens"), 20000000, 7800000, U::tokens, 17 * day}}};
        case ProductID::miniMax:
            return {N_("Standard token pack"),
                    nullptr,
                    {{K::monthly, N_("Standard token pack"), 30000000, 21300000, U::tokens, 8 * day}}};
        case ProductID::xiaomiMimo:
            return {"MiMo Token Plan",
                    nullptr,
                    {{K::monthly, N_("MiMo token pack"), 8000000, 2280000, U::tokens, 20 * day}}};
    }
    return {"", nullptr, {}};
}

AuthState fixtureAuthState(const std::vector<AuthMethod>& methods) {
    auto has = [&](AuthMethod m) { return std::find(methods.begin(), methods.end(), m) != methods.end(); };
    if (has(AuthMethod::systemSession)) return AuthState::authenticated(AuthMethod::systemSession);
    if (has(AuthMethod::apiKey)) return AuthState::needsAPIKey();
    return AuthState::needsLogin(methods.empty() ? AuthMethod::webOAuth : methods.front());
}

}  // namespace

UsageSnapshot FixtureUsageProvider::fetchUsage() {
    Fixture fixture = fixtureFor(product_.id);
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = tr(fixture.planName);
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = fixtureAuthState(product_.supportedAuthMethods);
    for (const auto& w : fixture.windows) {
        snapshot.windows.push_back(QuotaWindow{w.kind, tr(w.title), w.limit, w.used, std::nullopt, w.unit,
                                               now_ + std::chrono::seconds(w.resetAfterSeconds)});
    }
    snapshot.lastUpdated = now_;
    snapshot.source = SnapshotSource::fixture;
    if (fixture.note) snapshot.notes.push_back(tr(fixture.note));
    return snapshot;
}

std::vector<ProviderPointer> FixtureProviderFactory::makeProviders(TimePoint now,
                                                                   const std::set<ProductID>& excluding) {
    std::vector<ProviderPointer> providers;
    for (const auto& product : ProviderCatalog::defaultProducts()) {
        if (excluding.count(product.id)) continue;
        providers.push_back(std::make_shared<FixtureUsageProvider>(product, now));
    }
    return providers;
}

}  // namespace tallywick
