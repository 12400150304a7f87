/*
 * Produces demonstration readings with no account or installed product. demoSnapshot turns demo
 * windows into a snapshot whose reset times are offsets from the fixed `now`, FixtureUsageProvider
 * asks each product's module for its demo reading, and the factory makes one fixture provider per
 * catalog product.
 */
#include "providers/FixtureUsageProvider.h"

#include <algorithm>

#include "providers/ProductModule.h"
#include "providers/ProviderCatalog.h"

namespace tallywick {

namespace {

// Precedence: a system session wins, then an API key, otherwise a login with the first listed
// method, or web OAuth when the list is empty.
AuthState fixtureAuthState(const std::vector<AuthMethod>& methods) {
    auto has = [&](AuthMethod m) { return std::find(methods.begin(), methods.end(), m) != methods.end(); };
    if (has(AuthMethod::systemSession)) return AuthState::authenticated(AuthMethod::systemSession);
    if (has(AuthMethod::apiKey)) return AuthState::needsAPIKey();
    return AuthState::needsLogin(methods.empty() ? AuthMethod::webOAuth : methods.front());
}

}  // namespace

Message demoNoteOnLogins() {
    return Message::of(
        "This is a demo adapter. Reading a real system login needs separate permission and a vendor adapter.");
}

Message demoNoteOnKeys() {
    return Message::of("This is a demo adapter. Real usage is best read with an API key or through the official API.");
}

UsageSnapshot demoSnapshot(const ProductDescriptor& product, TimePoint now, Message planName,
                           const std::vector<DemoWindow>& windows, std::optional<Message> note) {
    UsageSnapshot snapshot;
    snapshot.product = product;
    snapshot.planName = std::move(planName);
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = fixtureAuthState(product.supportedAuthMethods);
    for (const auto& w : windows) {
        snapshot.windows.push_back(
            QuotaWindow{w.kind, w.title, w.limit, w.used, std::nullopt, w.unit, now + w.resetsIn});
    }
    snapshot.lastUpdated = now;
    snapshot.source = SnapshotSource::fixture;
    if (note) snapshot.notes.push_back(std::move(*note));
    return snapshot;
}

// Uses the stored `now`, so repeated fetches give the same dates rather than moving with the
// clock.
UsageSnapshot FixtureUsageProvider::fetchUsage() { return productModule(product_.id).demoReading(product_, now_); }

std::vector<ProviderPointer> FixtureProviderFactory::makeProviders(TimePoint now,
                                                                   const std::set<ProductID>& excluding) {
    std::vector<ProviderPointer> providers;
    for (const auto& product : ProviderCatalog::defaultProducts()) {
        // Excluded products are skipped; the rest keep catalog order.
        if (excluding.count(product.id)) continue;
        providers.push_back(std::make_shared<FixtureUsageProvider>(product, now));
    }
    return providers;
}

}  // namespace tallywick
