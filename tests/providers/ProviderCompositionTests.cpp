/*
 * Tests how usage providers are combined and what the fixed providers give: a fallback provider
 * built from two scripted providers of one product, a pending provider that reports a reason
 * instead of windows, and the demonstration providers built from the catalogue. ScriptedProvider
 * runs a given function on each fetch and counts the calls, so a test can tell whether a provider
 * was asked at all. The fallback tests pin three rules: the second provider is asked only after
 * the first throws, a failure of both reports the first error, and providers of different products
 * are refused at construction.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "model/ProviderError.h"
#include "providers/FallbackTokenUsageProvider.h"
#include "providers/FixtureUsageProvider.h"
#include "providers/PendingUsageProvider.h"
#include "providers/ProviderCatalog.h"

namespace tallywick {
namespace {

// A provider whose fetch runs the given function and counts its calls.
class ScriptedProvider final : public TokenUsageProviding {
public:
    // The descriptor is copied from the catalogue once, so product() reports exactly what
    // ProviderCatalog holds for id.
    ScriptedProvider(ProductID id, std::function<UsageSnapshot()> fetch)
        : product_(ProviderCatalog::product(id)), fetch_(std::move(fetch)) {}
    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override {
        // Counted before fetch_ runs, so a fetch that throws still counts as a call; the tests
        // read calls after failures.
        ++calls;
        return fetch_();
    }
    std::atomic<int> calls{0};

private:
    ProductDescriptor product_;
    std::function<UsageSnapshot()> fetch_;
};

// Snapshots built here differ only by plan name, so an equality check tells which provider
// answered.
UsageSnapshot snapshotWithPlan(ProductID id, std::string plan) {
    UsageSnapshot s;
    s.product = ProviderCatalog::product(id);
    s.planName = std::move(plan);
    return s;
}

TEST(FallbackTokenUsageProvider, UsesTheFallbackOnlyWhenThePrimaryFails) {
    auto failing = std::make_shared<ScriptedProvider>(ProductID::claudeCode, []() -> UsageSnapshot {
        throw ProviderError::transportFailed(ProductID::claudeCode, "E1");
    });
    auto good = std::make_shared<ScriptedProvider>(ProductID::claudeCode,
                                                   [] { return snapshotWithPlan(ProductID::claudeCode, "fb"); });
    FallbackTokenUsageProvider recovering(failing, good);
    // The primary throws transportFailed, so the fallback's snapshot is what comes back, whole.
    EXPECT_EQ(recovering.fetchUsage(), snapshotWithPlan(ProductID::claudeCode, "fb"));

    auto primary = std::make_shared<ScriptedProvider>(ProductID::claudeCode,
                                                      [] { return snapshotWithPlan(ProductID::claudeCode, "p"); });
    FallbackTokenUsageProvider direct(primary, good);
    EXPECT_EQ(direct.fetchUsage().planName, "p");
    // good serves both combined providers; a count of 1 shows that direct never reached it, since
    // its primary answered "p".
    EXPECT_EQ(good->calls, 1);  // only the recovering provider asked it
}

TEST(FallbackTokenUsageProvider, ReportsThePrimaryErrorWhenBothFail) {
    auto e1 = std::make_shared<ScriptedProvider>(
        ProductID::codex, []() -> UsageSnapshot { throw ProviderError::transportFailed(ProductID::codex, "E1"); });
    auto e2 =
        std::make_shared<ScriptedProvider>(ProductID::codex, []() -> UsageSnapshot { throw std::runtime_error("E2"); });
    FallbackTokenUsageProvider provider(e1, e2);
    // The fallback's runtime_error "E2" must not surface: the caught ProviderError carries the
    // primary's "E1", and a non-ProviderError escaping would fail the test.
    try {
        provider.fetchUsage();
        FAIL();
    } catch (const ProviderError& e) {
        EXPECT_EQ(e.message(), "E1");
    }
    // The fallback was still tried once before the primary's error was rethrown.
    EXPECT_EQ(e2->calls, 1);
}

TEST(FallbackTokenUsageProvider, RefusesProvidersOfDifferentProducts) {
    auto a = std::make_shared<ScriptedProvider>(ProductID::codex, [] { return UsageSnapshot{}; });
    auto b = std::make_shared<ScriptedProvider>(ProductID::cursor, [] { return UsageSnapshot{}; });
    // codex and cursor are different products, so the constructor throws instead of building a
    // mixed provider.
    EXPECT_THROW(FallbackTokenUsageProvider(a, b), std::invalid_argument);
}

TEST(PendingUsageProvider, ReportsTheReasonFirstAndNoWindows) {
    TimePoint now = TimePoint{} + Seconds(1000);
    PendingUsageProvider provider(ProviderCatalog::product(ProductID::cursor), "R", "计划",
                                  SnapshotSource::notAvailable, {"N1"}, {{"g", {{"a", "b"}}}},
                                  std::make_shared<FixedClock>(now));
    auto s = provider.fetchUsage();
    // Order matters: the reason first, then the fixed note, then the caller's notes.
    EXPECT_EQ(s.notes, (std::vector<Message>{"R", PendingUsageProvider::fixedNote(), "N1"}));
    EXPECT_TRUE(s.windows.empty());
    EXPECT_EQ(s.subscriptionStatus, SubscriptionStatus::unknown);
    // The reason given at construction also becomes the unavailable auth state.
    EXPECT_EQ(s.authState, AuthState::unavailable("R"));
    EXPECT_EQ(s.lastUpdated, now);
    EXPECT_EQ(s.planName, "计划");
    EXPECT_EQ(s.detailGroups.size(), 1u);
}

TEST(FixtureProviders, DemonstrationDataFollowsTheCatalog) {
    TimePoint now = TimePoint{} + Seconds(1'800'000'000);
    auto providers = FixtureProviderFactory::makeProviders(now);
    // Nine providers, one per product; the loop below checks they come in allCases order.
    ASSERT_EQ(providers.size(), 9u);
    std::map<ProductID, UsageSnapshot> byID;
    for (size_t i = 0; i < providers.size(); ++i) {
        EXPECT_EQ(providers[i]->product().id, allCases<ProductID>()[i]);
        auto s = providers[i]->fetchUsage();
        EXPECT_EQ(s.source, SnapshotSource::fixture);
        EXPECT_EQ(s.lastUpdated, now);
        byID[s.id()] = s;
    }
    const auto& mimo = byID[ProductID::xiaomiMimo];
    EXPECT_EQ(mimo.authState, AuthState::needsLogin(AuthMethod::webOAuth));
    ASSERT_EQ(mimo.windows.size(), 1u);
    EXPECT_DOUBLE_EQ(*mimo.windows[0].remainingRatio(), 0.715);
    EXPECT_EQ(mimo.windows[0].state(), QuotaState::available);
    EXPECT_DOUBLE_EQ(*byID[ProductID::miniMax].summaryRemainingRatio(), 0.29);
    EXPECT_EQ(byID[ProductID::kimi].authState, AuthState::needsAPIKey());
    EXPECT_EQ(byID[ProductID::grok].authState, AuthState::authenticated(AuthMethod::systemSession));
    const auto& claude = byID[ProductID::claudeCode];
    EXPECT_DOUBLE_EQ(*claude.windows[0].remainingRatio(), 0.37);
    // The Claude fixture's primary window resets two hours after now.
    EXPECT_EQ(claude.primaryResetDate(), now + std::chrono::hours(2));
    EXPECT_TRUE(byID[ProductID::zhipu].notes.empty());

    std::set<ProductID> all(allCases<ProductID>().begin(), allCases<ProductID>().end());
    // Excluding every product leaves no provider at all.
    EXPECT_TRUE(FixtureProviderFactory::makeProviders(now, all).empty());
    auto rest = FixtureProviderFactory::makeProviders(now, {ProductID::codex, ProductID::grok});
    // Excluding codex and grok leaves seven, and the test expects geminiAntigravity to be the
    // second of those left.
    ASSERT_EQ(rest.size(), 7u);
    EXPECT_EQ(rest[1]->product().id, ProductID::geminiAntigravity);
}

}  // namespace
}  // namespace tallywick
