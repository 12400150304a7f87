/*
 * Exercises UsageDashboardStore through a fixture that wires it to in-memory defaults, a secret
 * store under a test service name, a recording telemetry reporter, a fixed clock and a manually
 * released sleep. Each test builds scripted providers whose closures either return a snapshot or
 * throw. It then drives refreshAll, single refreshes, authorization requests and credential
 * actions, and compares the store's state, each provider's call count and the telemetry events.
 * Changes made through the fixture's settings objects reach the store, so visibility, order,
 * interval and consent tests act on those objects, not on the store. Concurrency tests hold a
 * fetch open with a Gate while making a second call.
 */
#include <gtest/gtest.h>

#include <future>

#include "model/ProviderError.h"
#include "platform/Cancellation.h"
#include "platform/InMemoryUserDefaults.h"
#include "platform/SecretServiceCredentialStore.h"
#include "support/StoreTestDoubles.h"

namespace tallywick {
namespace {

using P = ProductID;
using test::Gate;
using test::makeSnapshot;
using test::ManualSleep;
using test::RecordingTelemetryReporter;
using test::ScriptedCredentialProvider;
using test::ScriptedProvider;

class StoreTest : public testing::Test {
protected:
    // The four settings objects are all built over this one instance, so a change made through any
    // of them is visible to the others and to the store.
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    // Unlike the defaults, this store is not in memory, which is why TearDown deletes every
    // token-plan account after each test.
    std::shared_ptr<CredentialStoring> secrets =
        std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.Store");
    // Tests save credentials either here or through the store, then read them back through secrets
    // to see what was written.
    std::shared_ptr<UserSuppliedTokenPlanCredentialStore> credentials =
        std::make_shared<UserSuppliedTokenPlanCredentialStore>(secrets, std::make_shared<MapEnvironment>());
    std::shared_ptr<RecordingTelemetryReporter> telemetry = std::make_shared<RecordingTelemetryReporter>();
    std::shared_ptr<AppRefreshSettings> refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
    std::shared_ptr<ProviderVisibilitySettings> visibility = std::make_shared<ProviderVisibilitySettings>(defaults);
    std::shared_ptr<ProviderOrderSettings> order = std::make_shared<ProviderOrderSettings>(defaults);
    std::shared_ptr<TelemetrySettings> telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
    // The store receives sleep.function(), so the auto-refresh loop blocks here until the test
    // calls release(), and the test can count each requested sleep and its length in seconds.
    ManualSleep sleep;
    // Fixed instant given to FixedClock, so lastRefreshFinishedAt can be compared for equality
    // against it.
    TimePoint now = TimePoint{} + Seconds(1'800'000'000);

    // The account lookup is dereferenced, so every ID in supportedProductIDs must have an account,
    // and deleting runs even for products a test never touched.
    void TearDown() override {
        for (auto id : TokenPlanCredentialRegistry::supportedProductIDs()) {
            secrets->deleteSecret(*TokenPlanCredentialRegistry::account(id));
        }
    }

    // Every dependency comes from the fixture, so the test keeps handles to the same objects the
    // store uses. Auto-refresh stays off unless a test asks for it, and the token writer stays
    // null except in the Claude Code token test.
    std::unique_ptr<UsageDashboardStore> makeStore(std::vector<ProviderPointer> providers,
                                                   std::vector<RequesterPointer> requesters = {},
                                                   bool startsAutoRefresh = false,
                                                   std::shared_ptr<ClaudeCodeOAuthTokenWriting> writer = nullptr) {
        UsageDashboardStore::Configuration c;
        c.providers = std::move(providers);
        c.authorizationRequesters = std::move(requesters);
        c.clock = std::make_shared<FixedClock>(now);
        c.claudeCodeTokenWriter = std::move(writer);
        c.tokenPlanCredentialStore = credentials;
        c.refreshSettings = refreshSettings;
        c.providerVisibility = visibility;
        c.providerOrder = order;
        c.telemetrySettings = telemetrySettings;
        c.sleep = sleep.function();
        c.telemetry = telemetry;
        c.startsAutoRefresh = startsAutoRefresh;
        return std::make_unique<UsageDashboardStore>(std::move(c));
    }
};

// Each call returns a freshly built snapshot with the given percent and plan, and the provider
// counts its calls for later checks.
std::shared_ptr<ScriptedProvider> succeeding(P id, int percent = 50, std::string plan = "plan") {
    return std::make_shared<ScriptedProvider>(id, [=] { return makeSnapshot(id, percent, plan); });
}

// Throws a transport failure on every call, so the product's error is replaced each time rather
// than cleared.
std::shared_ptr<ScriptedProvider> failing(P id, std::string message = "坏了") {
    return std::make_shared<ScriptedProvider>(
        id, [=]() -> UsageSnapshot { throw ProviderError::transportFailed(id, message); });
}

// The second refreshAll fails for codex only. Codex must keep its old snapshot, the error list
// must hold just codex's error, and the second refresh_all event must still report success_count 2
// with error_count 1, even though only cursor's fetch succeeded in that run.
TEST_F(StoreTest, RefreshAllKeepsFailedProductsSnapshotsAndReplacesErrors) {
    bool codexFails = false;
    int codexPlan = 0;
    auto codex = std::make_shared<ScriptedProvider>(P::codex, [&]() -> UsageSnapshot {
        // codexPlan only grows on success, so cursor's plan, which reads it, stays "v1" through
        // the failing run as well.
        if (codexFails) throw ProviderError::transportFailed(P::codex, "超时");
        return makeSnapshot(P::codex, 50, "v" + std::to_string(++codexPlan));
    });
    auto cursor = std::make_shared<ScriptedProvider>(
        P::cursor, [&] { return makeSnapshot(P::cursor, 30, "v" + std::to_string(codexPlan)); });
    auto store = makeStore({codex, cursor});
    store->refreshAll();
    codexFails = true;
    store->refreshAll();

    auto state = store->state();
    EXPECT_EQ(state.snapshotsByProductID.at(P::codex).planName, "v1");  // kept from the first run
    EXPECT_EQ(state.snapshotsByProductID.at(P::cursor).planName, "v1");
    ASSERT_EQ(state.errors.size(), 1u);
    // The stored message is the product ID followed by a fixed phrase and the transport message,
    // not the bare message that was thrown.
    EXPECT_EQ(state.errors[0].message, "codex 请求失败：超时");
    EXPECT_EQ(state.lastRefreshFinishedAt, now);
    EXPECT_FALSE(state.isRefreshing);
    auto events = telemetry->events("refresh_all");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].parameters, (TelemetryParameters{{"success_count", "2"}, {"error_count", "1"}}));
}

// While the first refreshAll is held inside the provider, both a second refreshAll and a single
// refresh must return without any effect. That leaves the state unchanged, the provider called
// only once and only one refresh_all event.
TEST_F(StoreTest, SecondRefreshAllWhileOneRunsIsDropped) {
    Gate gate;
    auto slow = std::make_shared<ScriptedProvider>(P::codex, [&] {
        gate.enter();
        return makeSnapshot(P::codex);
    });
    auto store = makeStore({slow});
    // Runs on another thread because the first refresh blocks inside the provider until the main
    // thread opens the gate.
    auto first = std::async(std::launch::async, [&] { store->refreshAll(); });
    // Guarantees the fetch is really in progress before isRefreshing and the dropped calls are
    // checked.
    ASSERT_TRUE(gate.waitUntilEntered(1));
    EXPECT_TRUE(store->isRefreshing());
    auto before = store->state();
    store->refreshAll();
    store->refresh(P::codex);
    // Full state equality shows the dropped calls did not touch errors, snapshots or the
    // refreshing flag.
    EXPECT_EQ(store->state(), before);
    gate.open();
    // Waits for the background refresh and rethrows anything it threw, so a failure there fails
    // the test.
    first.get();
    EXPECT_EQ(slow->calls(), 1);
    EXPECT_EQ(telemetry->events("refresh_all").size(), 1u);
}

// Throwing a non-exception value yields the store's generic unknown-error message, while a
// std::exception's what() text is used as the message unchanged.
TEST_F(StoreTest, ProviderThrowingAnythingBecomesAnError) {
    auto weird = std::make_shared<ScriptedProvider>(P::codex, []() -> UsageSnapshot { throw 42; });
    auto system =
        std::make_shared<ScriptedProvider>(P::cursor, []() -> UsageSnapshot { throw std::runtime_error("磁盘已满"); });
    auto store = makeStore({weird, system});
    store->refreshAll();
    EXPECT_EQ(store->error(P::codex)->message, "未知错误");
    EXPECT_EQ(store->error(P::cursor)->message, "磁盘已满");
}

// A token-plan product without a saved credential is not fetched by refreshAll. It gets a
// placeholder snapshot and counts as a success. A single refresh calls the provider anyway and
// records its authentication error.
TEST_F(StoreTest, UnconfiguredTokenPlanProductIsShownWithoutFetching) {
    auto kimi = std::make_shared<ScriptedCredentialProvider>(
        P::kimi, []() -> UsageSnapshot { throw ProviderError::authenticationRequired(P::kimi); });
    auto store = makeStore({kimi});
    store->refreshAll();
    EXPECT_EQ(kimi->calls(), 0);
    EXPECT_EQ(store->snapshot(P::kimi)->planName, "未配置");
    EXPECT_EQ(telemetry->events("refresh_all")[0].parameters.at("success_count"), "1");

    store->refresh(P::kimi);  // a single refresh asks the provider itself
    EXPECT_EQ(kimi->calls(), 1);
    EXPECT_EQ(store->error(P::kimi)->message, "需要为 kimi 配置登录态或凭据");
    EXPECT_EQ(telemetry->events("provider_error").back().parameters.at("product"), "kimi");

    store->refreshAll();  // the error of the single refresh is gone although kimi was not fetched
    // refreshAll replaces the error list as a whole, so kimi's error from the single refresh
    // disappears even though kimi was skipped.
    EXPECT_TRUE(store->state().errors.empty());
    EXPECT_EQ(kimi->calls(), 1);
}

// Saving a credential before the store is built is enough for refreshAll to fetch the product and
// show the provider's own plan.
TEST_F(StoreTest, ConfiguredTokenPlanProductIsFetched) {
    auto kimi = std::make_shared<ScriptedCredentialProvider>(P::kimi, [] { return makeSnapshot(P::kimi, 80); });
    credentials->saveCredential("key", P::kimi);
    auto store = makeStore({kimi});
    store->refreshAll();
    EXPECT_EQ(kimi->calls(), 1);
    EXPECT_EQ(store->snapshot(P::kimi)->planName, "plan");
}

// Two failing products are refreshed as codex, cursor, codex. The error list keeps one entry per
// product, and a newer error replaces the old one and moves it to the end, giving cursor then
// codex. Telemetry still records all three failures.
TEST_F(StoreTest, ErrorsOfOneProductAreReplacedAndMovedToTheEnd) {
    auto store = makeStore({failing(P::codex, "一"), failing(P::cursor)});
    store->refresh(P::codex);
    store->refresh(P::cursor);
    store->refresh(P::codex);
    auto errors = store->state().errors;
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].id(), P::cursor);
    EXPECT_EQ(errors[1].id(), P::codex);
    EXPECT_EQ(telemetry->records().size(), 3u);
    // Each telemetry record pairs the error, carrying the full stored message, with parameters
    // naming only the product.
    EXPECT_EQ(telemetry->records()[0].first, (ProviderTelemetryError{P::codex, "codex 请求失败：一"}));
    EXPECT_EQ(telemetry->records()[0].second, (TelemetryParameters{{"product", "codex"}}));
}

// A parse failure followed by a success clears that product's error, stores its snapshot and
// reports a refresh_product event naming the product.
TEST_F(StoreTest, SingleRefreshSucceedsClearsErrorsAndReportsTheProduct) {
    bool fail = true;
    auto codex = std::make_shared<ScriptedProvider>(P::codex, [&]() -> UsageSnapshot {
        if (fail) throw ProviderError::parsingFailed(P::codex, "x");
        return makeSnapshot(P::codex);
    });
    auto store = makeStore({codex});
    store->refresh(P::codex);
    EXPECT_TRUE(store->error(P::codex));
    fail = false;
    store->refresh(P::codex);
    EXPECT_FALSE(store->error(P::codex));
    EXPECT_TRUE(store->snapshot(P::codex));
    EXPECT_EQ(telemetry->events("refresh_product").back().parameters, (TelemetryParameters{{"product", "codex"}}));
}

// Refreshing a disabled product does nothing at all: no finish time and no error. A product with
// no provider gets an error but still sets no finish time.
TEST_F(StoreTest, SingleRefreshOfDisabledOrMissingProduct) {
    auto store = makeStore({succeeding(P::codex)});
    visibility->setEnabled(false, P::codex);
    store->refresh(P::codex);
    EXPECT_FALSE(store->lastRefreshFinishedAt());
    EXPECT_TRUE(store->state().errors.empty());

    store->refresh(P::grok);
    EXPECT_EQ(store->error(P::grok)->message, "没有找到 grok 的用量刷新适配器");
    EXPECT_FALSE(store->lastRefreshFinishedAt());
}

// The user's order puts cursor first, so it starts selected. Disabling it drops its error and
// moves the selection to codex, the next product in that order. enabled_count counts enabled
// products over the whole catalog, not only those with providers, so it reads 8 although only
// three providers exist.
TEST_F(StoreTest, VisibilityReactionDropsStateAndMovesTheSelection) {
    order->replaceOrder({P::cursor, P::codex, P::claudeCode, P::geminiAntigravity, P::kimi, P::grok, P::zhipu,
                         P::miniMax, P::xiaomiMimo});
    auto store = makeStore({succeeding(P::codex), failing(P::cursor), succeeding(P::kimi)});
    EXPECT_EQ(store->selectedProductID(), P::cursor);
    store->refreshAll();
    visibility->setEnabled(false, P::cursor);
    EXPECT_EQ(store->selectedProductID(), P::codex);
    EXPECT_TRUE(store->state().errors.empty());
    EXPECT_EQ(telemetry->events("provider_visibility_changed").back().parameters.at("enabled_count"), "8");

    store->setSelectedProductID(P::kimi);
    visibility->setEnabled(false, P::codex);
    EXPECT_EQ(store->selectedProductID(), P::kimi);  // an enabled selection stays
    // Disabling a product also drops its stored snapshot, not just its error.
    EXPECT_FALSE(store->snapshot(P::codex));

    // With every product disabled there is nothing left to select, and the product list is empty.
    for (auto id : allCases<P>()) visibility->setEnabled(false, id);
    EXPECT_FALSE(store->selectedProductID());
    EXPECT_EQ(telemetry->events("provider_visibility_changed").back().parameters.at("enabled_count"), "0");
    EXPECT_TRUE(store->products().empty());
}

// The user's order, not the order the providers were passed in, decides the order of the snapshots
// returned.
TEST_F(StoreTest, OrderedSnapshotsFollowTheUsersOrder) {
    order->replaceOrder({P::cursor, P::kimi, P::claudeCode, P::geminiAntigravity, P::codex, P::grok, P::zhipu,
                         P::miniMax, P::xiaomiMimo});
    auto store = makeStore({succeeding(P::codex), succeeding(P::kimi)});
    // Saved after the store is built but before the refresh, so kimi's credential is in place when
    // refreshAll runs.
    credentials->saveCredential("k", P::kimi);
    store->refreshAll();
    auto snapshots = store->orderedSnapshots();
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0].id(), P::kimi);
    EXPECT_EQ(snapshots[1].id(), P::codex);
}

// Observers are only told about real changes. Re-selecting the current product is silent, one
// refreshAll notifies exactly twice, and a new selection notifies once.
TEST_F(StoreTest, ObserversHearChangesOnly) {
    auto store = makeStore({succeeding(P::codex)});
    int notifications = 0;
    store->observers().add([&] { ++notifications; });
    // Passes back the value just read, so it is not a change.
    store->setSelectedProductID(store->selectedProductID());
    EXPECT_EQ(notifications, 0);
    store->refreshAll();
    EXPECT_EQ(notifications, 2);  // refreshing starts; outcomes applied in one pass
    store->setSelectedProductID(P::codex);
    EXPECT_EQ(notifications, 3);
}

TEST_F(StoreTest, TelemetryConsentIsHandedToTheReporter) {
    auto store = makeStore({});  // off until the user turns it on
    telemetrySettings->setCollectionEnabled(true);
    telemetrySettings->setCollectionEnabled(false);
    // The first entry is the consent handed over while the store is built, followed by one entry
    // per setting change.
    EXPECT_EQ(telemetry->collectionSwitches(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(telemetry->logs().empty());
}

// With auto-refresh on, the loop sleeps a full interval before its first fetch, which is 300 s
// under empty defaults. Each released sleep gives one fetch followed by the next sleep. Changing
// the interval restarts the loop, and disabling it stops the loop. After stopAutoRefresh, interval
// changes are neither followed nor reported.
TEST_F(StoreTest, TimedRefreshWaitsOneIntervalAndFollowsTheInterval) {
    auto codex = succeeding(P::codex);
    auto store = makeStore({codex}, {}, true);
    ASSERT_TRUE(sleep.waitForSleeps(1));
    EXPECT_EQ(codex->calls(), 0);
    EXPECT_EQ(sleep.requestedSeconds(), std::vector<double>{300});
    sleep.release();
    ASSERT_TRUE(sleep.waitForSleeps(2));  // refreshed, now sleeping again
    EXPECT_EQ(codex->calls(), 1);

    store->startAutoRefresh();  // already running: nothing changes
    // Still two sleeps, so no second loop was started beside the running one.
    EXPECT_EQ(sleep.sleepCount(), 2);

    refreshSettings->setAutoRefreshInterval(AutoRefreshInterval::disabled);
    EXPECT_FALSE(store->isAutoRefreshRunning());
    EXPECT_EQ(telemetry->events("auto_refresh_interval_changed").back().parameters,
              (TelemetryParameters{{"seconds", "0"}}));

    refreshSettings->setAutoRefreshInterval(AutoRefreshInterval::oneMinute);
    // The restarted loop asks for the new 60 s interval. That sleep is never released, so codex is
    // still called only once.
    ASSERT_TRUE(sleep.waitForSleeps(3));
    EXPECT_EQ(sleep.requestedSeconds().back(), 60);

    store->stopAutoRefresh();
    EXPECT_FALSE(store->isAutoRefreshRunning());
    refreshSettings->setAutoRefreshInterval(AutoRefreshInterval::tenMinutes);
    EXPECT_EQ(telemetry->events("auto_refresh_interval_changed").size(), 2u);  // no longer observed
    EXPECT_EQ(codex->calls(), 1);
}

// Returns the catalog descriptor for the given product, and each request just runs the test's
// closure, so a test decides whether a request blocks, succeeds or throws.
class ScriptedRequester final : public ProviderAuthorizationRequesting {
public:
    ScriptedRequester(P id, std::function<void()> run) : product_(ProviderCatalog::product(id)), run_(std::move(run)) {}
    const ProductDescriptor& product() const override { return product_; }
    void requestAuthorizationInfo() override { run_(); }

private:
    ProductDescriptor product_;
    std::function<void()> run_;
};

// Only a product with a registered requester can request authorization; asking for any other
// product records an error and a provider_error event. A second request for the same product while
// one is in flight is ignored. A successful request refreshes the product once, and only that
// successful request emits authorization_requested.
TEST_F(StoreTest, AuthorizationRequests) {
    Gate gate;
    int runs = 0;
    auto requester = std::make_shared<ScriptedRequester>(P::claudeCode, [&] {
        ++runs;
        gate.enter();
    });
    auto claude = succeeding(P::claudeCode);
    auto store = makeStore({claude}, {requester});
    EXPECT_TRUE(store->canRequestAuthorization(P::claudeCode));
    EXPECT_FALSE(store->canRequestAuthorization(P::cursor));

    store->requestAuthorizationInfo(P::cursor);
    EXPECT_EQ(store->error(P::cursor)->message, "cursor 暂不支持自动获取授权信息");
    EXPECT_EQ(telemetry->events("provider_error").back().parameters, (TelemetryParameters{{"product", "cursor"}}));

    // Runs off the main thread so the request can be held at the gate while the test checks the
    // in-flight flag and sends a duplicate.
    auto first = std::async(std::launch::async, [&] { store->requestAuthorizationInfo(P::claudeCode); });
    ASSERT_TRUE(gate.waitUntilEntered(1));
    EXPECT_TRUE(store->isRequestingAuthorization(P::claudeCode));
    store->requestAuthorizationInfo(P::claudeCode);  // in flight: ignored
    gate.open();
    first.get();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(store->isRequestingAuthorization(P::claudeCode));
    EXPECT_EQ(claude->calls(), 1);  // the refresh that follows a success
    EXPECT_EQ(telemetry->events("authorization_requested").size(), 1u);
}

// A TallywickError thrown by the requester becomes the product's error with its message unchanged,
// and the in-flight flag is cleared afterwards.
TEST_F(StoreTest, FailedAuthorizationIsRecorded) {
    auto requester = std::make_shared<ScriptedRequester>(P::claudeCode,
                                                         [] { throw TallywickError("没有找到 Claude Code 登录信息"); });
    auto store = makeStore({succeeding(P::claudeCode)}, {requester});
    store->requestAuthorizationInfo(P::claudeCode);
    EXPECT_EQ(store->error(P::claudeCode)->message, "没有找到 Claude Code 登录信息");
    EXPECT_FALSE(store->isRequestingAuthorization(P::claudeCode));
}

// A credential of only whitespace is rejected with an error and nothing is written. A padded key
// is trimmed before it is stored under kimi's account, and saving it triggers one refresh.
// Clearing it keeps the old snapshot until the next refreshAll, which shows the placeholder
// without fetching. Saving for a product with no token plan is an error.
TEST_F(StoreTest, TokenPlanCredentialActions) {
    auto kimi = std::make_shared<ScriptedCredentialProvider>(P::kimi, [] { return makeSnapshot(P::kimi, 70); });
    auto store = makeStore({kimi});

    store->saveTokenPlanCredential(" \n ", P::kimi);
    EXPECT_EQ(store->error(P::kimi)->message, "凭据不能为空");
    EXPECT_FALSE(secrets->readSecret("token-plan.kimi-coding-api-key"));

    store->saveTokenPlanCredential(" sk-kimi \n", P::kimi);
    EXPECT_FALSE(store->error(P::kimi));
    EXPECT_EQ(secrets->readSecret("token-plan.kimi-coding-api-key"), "sk-kimi");
    EXPECT_EQ(kimi->calls(), 1);  // saved, then refreshed
    EXPECT_TRUE(store->hasTokenPlanCredential(P::kimi));
    EXPECT_EQ(telemetry->events("credential_saved").back().parameters, (TelemetryParameters{{"product", "kimi"}}));

    store->clearTokenPlanCredential(P::kimi);
    EXPECT_EQ(store->snapshot(P::kimi)->planName, "plan");  // stays until the next refresh
    store->refreshAll();
    EXPECT_EQ(store->snapshot(P::kimi)->planName, "未配置");
    EXPECT_EQ(kimi->calls(), 1);
    EXPECT_EQ(telemetry->events("credential_cleared").size(), 1u);

    store->saveTokenPlanCredential("x", P::cursor);
    EXPECT_EQ(store->error(P::cursor)->message, "cursor 不支持 Token Plan 凭据保存");
}

// Keeps the token in memory so the test can inspect it, and rejects the value "bad" to stand for a
// token the writer cannot use.
class RecordingTokenWriter final : public ClaudeCodeOAuthTokenWriting {
public:
    void saveUserToken(const std::string& token) override {
        if (token == "bad") throw TallywickError("无法识别的令牌");
        saved = token;
    }
    void clearUserToken() override { saved.reset(); }
    bool hasUserSuppliedToken() override { return saved.has_value(); }
    std::optional<std::string> saved;
};

// While Claude Code is disabled, saving a token reaches neither the writer nor telemetry. Once it
// is enabled again, a rejected token becomes the product's error. A good token is stored, clears
// that error, triggers one refresh and a credential_saved event, and clearing it emits
// credential_cleared.
TEST_F(StoreTest, ClaudeCodeTokenActions) {
    auto writer = std::make_shared<RecordingTokenWriter>();
    auto claude = succeeding(P::claudeCode);
    auto store = makeStore({claude}, {}, false, writer);

    visibility->setEnabled(false, P::claudeCode);
    store->saveClaudeCodeOAuthToken("tok");
    EXPECT_FALSE(writer->saved);
    EXPECT_TRUE(telemetry->events("credential_saved").empty());
    visibility->setEnabled(true, P::claudeCode);

    store->saveClaudeCodeOAuthToken("bad");
    EXPECT_EQ(store->error(P::claudeCode)->message, "无法识别的令牌");
    store->saveClaudeCodeOAuthToken("tok");
    EXPECT_TRUE(store->hasClaudeCodeOAuthToken());
    EXPECT_FALSE(store->error(P::claudeCode));
    // Only one fetch in total: neither the save made while disabled nor the rejected token
    // refreshed the product.
    EXPECT_EQ(claude->calls(), 1);
    EXPECT_EQ(telemetry->events("credential_saved").back().parameters,
              (TelemetryParameters{{"product", "claude-code"}}));
    store->clearClaudeCodeOAuthToken();
    EXPECT_FALSE(store->hasClaudeCodeOAuthToken());
    EXPECT_EQ(telemetry->events("credential_cleared").size(), 1u);
}

// The provider blocks until the store cancels it. shutdown must end the fetch so refreshAll
// returns, and a stopped store must ignore further refreshes, which leaves the provider called
// exactly once.
TEST_F(StoreTest, DestroyingTheStoreCancelsFetchesInFlight) {
    Gate started;
    auto hanging = std::make_shared<ScriptedProvider>(P::codex, [&]() -> UsageSnapshot {
        // Waits for cancellation the way a transfer does.
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        started.open();
        // Uses condition_variable_any's overload that takes a stop token. The predicate is always
        // false, so only a stop request on the current cancellation token ends the wait.
        cv.wait(lock, Cancellation::current(), [] { return false; });
        throw CancelledError();
    });
    // Auto-refresh is also started, so the store has a loop sleeping on the manual sleep when
    // shutdown runs.
    auto store = makeStore({hanging}, {}, true);
    auto refresh = std::async(std::launch::async, [&] { store->refreshAll(); });
    ASSERT_TRUE(started.wait());
    store->shutdown();
    refresh.get();        // returns because the fetch was cancelled
    store->refreshAll();  // a stopped store does nothing
    EXPECT_EQ(hanging->calls(), 1);
    store.reset();
}

}  // namespace
}  // namespace tallywick
