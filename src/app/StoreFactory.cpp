/*
 * Builds the dashboard store and the parts it needs from the environment, the preferences and a
 * set of StoreOptions. makeUsageDashboardStore is the main path. It picks live or fixture
 * providers and filters them by product. It derives the clock, gives one preferences object to
 * every settings object, and may add the shared reading coordinator with its jitter. It then wires
 * the usage history to a quota alert monitor and to a recorder attached to the finished store.
 * makeSharedReadings opens the reading store, falls back to the runtime directory when it must,
 * installs the fingerprint key and applies the test overrides found in the environment.
 */
#include "app/StoreFactory.h"

#include <random>

#include "BuildInfo.h"
#include "model/Translation.h"
#include "platform/CredentialFingerprint.h"
#include "platform/JsonFilePreferences.h"
#include "platform/Paths.h"
#include "platform/SecretServiceCredentialStore.h"
#include "platform/WarningLine.h"
#include "providers/DefaultProviderFactory.h"
#include "providers/FixtureUsageProvider.h"
#include "providers/ProductModule.h"
#include "store/QuotaAlertMonitor.h"
#include "store/UsageHistoryDemoData.h"
#include "store/UsageHistoryRecorder.h"

namespace tallywick {

std::shared_ptr<CredentialStoring> makeApplicationCredentialStore() {
    return DefaultProviderFactory::makeCredentialStore();
}

namespace {

using namespace std::chrono_literals;

// Accepts only a whole number that fills the entire text and lies in 0 to 86400. For example, "30"
// gives 30 s. "30s" stops parsing after two characters, so used is 2 rather than 3 and it is
// rejected. "-5" and "90000" fail the range check. Each of these, an empty value and a stoll
// exception all give none.
std::optional<std::chrono::seconds> testSpacing(const EnvironmentProviding& environment) {
    auto text = environment.value("TALLYWICK_TEST_SPACING");
    if (!text || text->empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        long long seconds = std::stoll(*text, &used);
        if (used == text->size() && seconds >= 0 && seconds <= 86400) return std::chrono::seconds(seconds);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

// A TALLYWICK_TEST_NOW that does not parse as an Internet date-time is ignored and the system
// clock is used instead.
std::shared_ptr<const AppClock> makeApplicationClock(const EnvironmentProviding& environment) {
    if (auto pinned = environment.value("TALLYWICK_TEST_NOW")) {
        if (auto time = parseInternetDateTime(*pinned)) return std::make_shared<FixedClock>(*time);
    }
    return std::make_shared<SystemClock>();
}

std::map<ProductID, SourcePolicy> makeSourcePolicies(
    const EnvironmentProviding& environment, std::shared_ptr<TokenPlanCredentialManaging> tokenPlanCredentials) {
    std::map<ProductID, SourcePolicy> policies;
    for (const auto& module : productModules()) {
        policies[module.id] = module.refreshPolicy(environment, tokenPlanCredentials);
    }
    return policies;
}

// Returns null only when the default store path cannot be derived. Otherwise it returns a
// coordinator, even over a store that stayed unavailable, after printing a warning that says which
// case applies.
std::shared_ptr<ReadingCoordinator> makeSharedReadings(
    const EnvironmentProviding& environment, std::shared_ptr<const AppClock> clock,
    std::shared_ptr<TokenPlanCredentialManaging> tokenPlanCredentials,
    std::optional<std::chrono::milliseconds> answerWithin) {
    std::filesystem::path path;
    try {
        path = ReadingStore::defaultPath(environment);
    } catch (const std::exception&) {
        return nullptr;  // no home directory: every process asks for itself
    }
    auto store = std::make_shared<ReadingStore>(path, WarningSink{}, true);
    if (!store->isAvailable()) {
        // Without the usual place, the user's runtime directory (private, emptied at logout)
        // keeps the processes polite to the vendors until the fault is mended.
        const auto problem = store->problem().value_or("");
        std::shared_ptr<ReadingStore> fallback;
        // Only an absolute runtime directory is tried, so an empty or relative value never places
        // the database under the current working directory.
        if (auto runtime = environment.value("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && (*runtime)[0] == '/') {
            fallback = std::make_shared<ReadingStore>(
                std::filesystem::path(*runtime) / "tallywick" / "readings.sqlite3", WarningSink{}, true);
        }
        // The fallback replaces the store only when it opened. Otherwise the original unavailable
        // store is kept and the warning says each process will ask for itself.
        if (fallback && fallback->isAvailable()) {
            writeWarningLine({}, formatText(tr("{problem}; until that is mended, readings are shared through {path}"),
                                            {{"problem", problem}, {"path", fallback->path().string()}}));
            store = fallback;
        } else {
            writeWarningLine(
                {}, formatText(tr("{problem}; each process will ask the vendors itself"), {{"problem", problem}}));
        }
    }
    if (store->isAvailable()) {
        // Fingerprints of saved keys are kept in the store: keyed by this installation's own key.
        if (auto key = loadOrCreateFingerprintKey(store->lockDirectory().parent_path() / "fingerprint.key")) {
            setFingerprintKey(std::move(*key));
        }
    }
    // The policies are built before the test spacing is applied, so that the override can rewrite
    // them in place.
    auto policies = makeSourcePolicies(environment, std::move(tokenPlanCredentials));

    ReadingCoordinator::Options options;
    options.answerWithin = answerWithin;
    auto spacing = testSpacing(environment);
    if (spacing) {
        for (auto& [id, policy] : policies) {
            // Only sources with remote hosts get the test spacing. Local sources keep the spacing
            // their module gave them.
            if (!policy.remoteHosts.empty()) policy.spacing = *spacing;
        }
    }
    // Either test variable turns this jitter off, so whole-program tests see repeatable timing.
    // The engine and mutex are shared pointers because every copy of the function object draws
    // from one engine, and the lock serializes those draws.
    if (!spacing && !environment.value("TALLYWICK_TEST_NOW")) {
        // Up to a tenth more than the spacing, differently in every process.
        auto engine = std::make_shared<std::mt19937>(std::random_device{}());
        auto mutex = std::make_shared<std::mutex>();
        options.jitter = [engine, mutex] {
            std::lock_guard lock(*mutex);
            return std::uniform_real_distribution<double>(0.0, 0.1)(*engine);
        };
    }
    return std::make_shared<ReadingCoordinator>(std::move(store), std::move(clock), std::move(policies), options);
}

std::shared_ptr<UserDefaults> makeApplicationPreferences() {
    return std::make_shared<JsonFilePreferences>(JsonFilePreferences::defaultPath(ProcessEnvironment()));
}

std::unique_ptr<UsageDashboardStore> makeUsageDashboardStore(std::shared_ptr<TelemetryReporting> telemetry,
                                                             const StoreOptions& options) {
    auto now = std::chrono::system_clock::now();
    UsageDashboardStore::Configuration c;
    ClaudeCodeWiringOptions claudeCode;
    claudeCode.allowsCLIProbe = options.startsClaudeCodeProbe;
    // With demo, the providers are fixtures and there are no authorization requesters. Without it,
    // both come from the default factory, and the Claude Code probe is allowed only when the
    // options allow it.
    c.providers = options.demo ? FixtureProviderFactory::makeProviders(now)
                               : DefaultProviderFactory::makeProviders(now, claudeCode);
    c.authorizationRequesters =
        options.demo ? std::vector<RequesterPointer>{} : DefaultProviderFactory::makeAuthorizationRequesters();
    // An empty product set keeps everything. Otherwise any provider or requester whose product id
    // is not in the set is erased; for example, products = {X} keeps only X's provider and
    // requester.
    if (!options.products.empty()) {
        std::erase_if(c.providers, [&](const ProviderPointer& p) { return !options.products.count(p->product().id); });
        std::erase_if(c.authorizationRequesters,
                      [&](const RequesterPointer& r) { return !options.products.count(r->product().id); });
    }
    ProcessEnvironment environment;
    c.clock = makeApplicationClock(environment);
    if (!options.demo) c.claudeCodeTokenWriter = DefaultProviderFactory::makeClaudeCodeTokenWriter();
    c.tokenPlanCredentialStore =
        std::make_shared<UserSuppliedTokenPlanCredentialStore>(makeApplicationCredentialStore());
    // One defaults object backs every settings object below, so they all read and write the same
    // preferences.
    auto defaults = options.userDefaults ? options.userDefaults : makeApplicationPreferences();
    c.refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
    c.providerVisibility = std::make_shared<ProviderVisibilitySettings>(defaults);
    c.providerOrder = std::make_shared<ProviderOrderSettings>(defaults);
    c.telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
    c.telemetry = std::move(telemetry);
    c.startsAutoRefresh = options.startsAutoRefresh;
    // The shared readings use the clock and credential store already placed in c, so this step
    // follows their assignment. The store's own jitter draws from 0 to 0.05. It is added only when
    // a coordinator was returned and neither test variable is set.
    if (!options.demo && options.sharesReadings) {
        c.readings = makeSharedReadings(environment, c.clock, c.tokenPlanCredentialStore, options.answerWithin);
        if (c.readings && !environment.value("TALLYWICK_TEST_NOW") && !environment.value("TALLYWICK_TEST_SPACING")) {
            auto engine = std::make_shared<std::mt19937>(std::random_device{}());
            auto mutex = std::make_shared<std::mutex>();
            c.jitter = [engine, mutex] {
                std::lock_guard lock(*mutex);
                return std::uniform_real_distribution<double>(0.0, 0.05)(*engine);
            };
        }
    }

    // The usage history: the user's database, or for demonstration data a private one in
    // memory that already holds a week of readings.
    auto history = options.usageHistory;
    // A caller-supplied history is used as it is. A demo history or an on-disk history is made
    // only when none was supplied.
    if (!history) {
        if (options.demo) {
            history = UsageHistory::inMemory();
            std::vector<UsageSnapshot> demoSnapshots;
            for (const auto& provider : c.providers) {
                try {
                    // Each fixture is fetched once to seed the demonstration week, which is laid
                    // out relative to the same now the fixtures were built with.
                    demoSnapshots.push_back(provider->fetchUsage());
                } catch (...) {
                    // A fixture that cannot be read simply has no history.
                }
            }
            prepareDemoHistory(*history, demoSnapshots, now);
        } else {
            history = std::make_shared<UsageHistory>(UsageHistory::defaultPath(environment));
        }
    }
    // The alerts, the recorder and the store all share the one history object. The recorder takes
    // c.clock before c is moved into the store at the next step. It is attached only afterwards,
    // because attach needs the finished store.
    auto alerts = std::make_shared<QuotaAlertMonitor>(history, std::make_shared<QuotaAlertSettings>(defaults));
    auto recorder = std::make_shared<UsageHistoryRecorder>(history, std::make_shared<UsageHistorySettings>(defaults),
                                                           alerts, c.clock);
    c.usageHistory = history;
    c.quotaAlerts = alerts;
    auto store = std::make_unique<UsageDashboardStore>(std::move(c));
    UsageHistoryRecorder::attach(*store, recorder);
    return store;
}

}  // namespace tallywick
