#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/UserDefaults.h"
#include "store/UsageDashboardStore.h"
#include "store/UsageHistory.h"

namespace tallywick {

// How a front end wants its store built.
struct StoreOptions {
    // Only these products are built into the store (all when empty).
    std::set<ProductID> products;
    // Demonstration data instead of the live providers.
    bool demo = false;
    bool startsAutoRefresh = true;
    // False: Claude Code's print-mode probe is never started, whatever its own rules say
    // (`tallywick doctor` refreshes without spending anything).
    bool startsClaudeCodeProbe = true;
    // The preferences database; the user's preferences file when null.
    std::shared_ptr<UserDefaults> userDefaults;
    // Where readings are recorded and read back: the user's history database (an in-memory
    // one holding a demonstration week under `demo`) when null.
    std::shared_ptr<UsageHistory> usageHistory;
    // Readings are shared with the user's other Tallywick processes through the reading store
    // in $XDG_STATE_HOME/tallywick (never for demonstration data).
    bool sharesReadings = true;
    // For front ends that must answer promptly (status-bar feeds): a source slower than this is
    // shown from its kept reading, marked as still refreshing.
    std::optional<std::chrono::milliseconds> answerWithin;
};

// How each product's source is asked: the hosts it may call, their spacing and the fingerprint
// of its credential. Every product has an entry.
std::map<ProductID, SourcePolicy> makeSourcePolicies(const EnvironmentProviding& environment,
                                                     std::shared_ptr<TokenPlanCredentialManaging> tokenPlanCredentials);

// The shared refresh of the live providers: the user's reading store, each product's source
// policy (remote hosts, spacing, credential fingerprint) and jitter.
//
// Two environment variables exist for whole-program tests: TALLYWICK_TEST_NOW (an RFC 3339
// time) pins the clock of the store and of the shared refresh, TALLYWICK_TEST_SPACING
// (seconds) replaces the spacing of every remote source; either turns the jitter off.
std::shared_ptr<ReadingCoordinator> makeSharedReadings(
    const EnvironmentProviding& environment, std::shared_ptr<const AppClock> clock,
    std::shared_ptr<TokenPlanCredentialManaging> tokenPlanCredentials,
    std::optional<std::chrono::milliseconds> answerWithin = std::nullopt);

// The clock of the program: the system clock, or the time TALLYWICK_TEST_NOW pins.
std::shared_ptr<const AppClock> makeApplicationClock(const EnvironmentProviding& environment);

// The secret store of the application: Secret Service items under the application id.
std::shared_ptr<CredentialStoring> makeApplicationCredentialStore();

// The preferences file of the user ($XDG_CONFIG_HOME/tallywick/preferences.json).
std::shared_ptr<UserDefaults> makeApplicationPreferences();

// The default construction: live providers, the application's credential and preference
// stores, the system clock and the given telemetry reporter.
std::unique_ptr<UsageDashboardStore> makeUsageDashboardStore(std::shared_ptr<TelemetryReporting> telemetry,
                                                             const StoreOptions& options = {});

}  // namespace tallywick
