// A token-plan provider inside the dashboard store: the key saved through the store lands in
// the real Secret Service and the next fetch sends it.

#include <gtest/gtest.h>

#include "TokenPlanTestSupport.h"
#include "platform/InMemoryUserDefaults.h"
#include "providers/token_plan/TokenPlanWiring.h"
#include "store/UsageDashboardStore.h"
#include "support/StoreTestDoubles.h"

namespace tallywick {
namespace {

using test::HttpsTestServer;

// Runs the real dashboard store over a single Kimi provider. The provider and the store share one
// credential store, so saving through the store changes what the provider reads.
class TokenPlanInStoreTest : public testing::Test {
protected:
    HttpsTestServer server{{"api.kimi.com"}};
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // A real Secret Service entry under a service name used only by this test.
    std::shared_ptr<CredentialStoring> secrets =
        std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.TokenPlanStore");
    // An empty environment, so the keyring is the only source of a key.
    std::shared_ptr<UserSuppliedTokenPlanCredentialStore> credentials =
        std::make_shared<UserSuppliedTokenPlanCredentialStore>(secrets, std::make_shared<MapEnvironment>());
    std::shared_ptr<test::RecordingTelemetryReporter> telemetry = std::make_shared<test::RecordingTelemetryReporter>();
    test::ManualSleep sleep;
    std::unique_ptr<UsageDashboardStore> store;

    void SetUp() override {
        UsageDashboardStore::Configuration c;
        c.providers = {
            makeDefaultKimiProvider(credentials, test::transportTo(server), std::make_shared<FixedClock>(test::kNow))};
        c.clock = std::make_shared<FixedClock>(test::kNow);
        c.tokenPlanCredentialStore = credentials;
        c.refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
        c.providerVisibility = std::make_shared<ProviderVisibilitySettings>(defaults);
        c.providerOrder = std::make_shared<ProviderOrderSettings>(defaults);
        c.telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
        c.sleep = sleep.function();
        c.telemetry = telemetry;
        // With auto refresh off, fetches happen only when the test asks for them, which keeps the
        // request counts exact.
        c.startsAutoRefresh = false;
        store = std::make_unique<UsageDashboardStore>(std::move(c));
    }

    // The store is destroyed before the secret is deleted. Deleting the secret lets the next run
    // start unconfigured, as the first refresh in the test requires.
    void TearDown() override {
        store.reset();
        secrets->deleteSecret(*TokenPlanCredentialRegistry::account(ProductID::kimi));
    }
};

TEST_F(TokenPlanInStoreTest, ASavedKeyIsStoredInTheKeyringAndUsedByTheNextRefresh) {
    server.respond("GET", "/coding/v1/usages", 200, R"({"usage": {"limit": 100, "remaining": 40}})");

    store->refreshAll();
    auto unconfigured = store->snapshot(ProductID::kimi);
    ASSERT_TRUE(unconfigured.has_value());
    EXPECT_EQ(unconfigured->authState, AuthState::needsAPIKey());
    // With no key stored, refreshAll gives the unconfigured snapshot without contacting the
    // server.
    EXPECT_EQ(server.requestCount(), 0u);

    // Saving trims the key, writes it to the keyring and fetches immediately, which is why one
    // request has already arrived.
    store->saveTokenPlanCredential("  sk-kimi-saved-0042 \n", ProductID::kimi);
    EXPECT_EQ(secrets->readSecret(*TokenPlanCredentialRegistry::account(ProductID::kimi)), "sk-kimi-saved-0042");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer sk-kimi-saved-0042");
    auto fetched = store->snapshot(ProductID::kimi);
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->authState, AuthState::authenticated(AuthMethod::apiKey));
    ASSERT_EQ(fetched->windows.size(), 1u);
    // 60 is the limit of 100 minus the remaining 40.
    EXPECT_EQ(fetched->windows[0].used, 60);
    EXPECT_TRUE(store->state().errors.empty());

    // Now that a key is stored, refreshAll fetches too; a refused key shows as the product's error.
    server.respond("GET", "/coding/v1/usages", 401, "");
    store->refreshAll();
    EXPECT_EQ(server.requestCount(), 2u);
    auto error = store->error(ProductID::kimi);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, "需要为 kimi 配置登录态或凭据");
    // The 401 adds an error but leaves the earlier snapshot in place.
    EXPECT_EQ(store->snapshot(ProductID::kimi), fetched);  // the last good snapshot stays
}

}  // namespace
}  // namespace tallywick
