#include "app/StoreFactory.h"

#include "BuildInfo.h"
#include "platform/JsonFilePreferences.h"
#include "platform/SecretServiceCredentialStore.h"
#include "providers/DefaultProviderFactory.h"
#include "providers/FixtureUsageProvider.h"
#include "store/QuotaAlertMonitor.h"
#include "store/UsageHistoryDemoData.h"
#include "store/UsageHistoryRecorder.h"

namespace tallywick {

std::shared_ptr<CredentialStoring> makeApplicationCredentialStore() {
    return std::make_shared<SecretServiceCredentialStore>(build::applicationID);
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
    c.providers = options.demo ? FixtureProviderFactory::makeProviders(now)
                               : DefaultProviderFactory::makeProviders(now, claudeCode);
    c.authorizationRequesters = options.demo ? std::vector<RequesterPointer>{}
                                             : DefaultProviderFactory::makeAuthorizationRequesters();
    if (!options.products.empty()) {
        std::erase_if(c.providers, [&](const ProviderPointer& p) { return !options.products.count(p->product().id); });
        std::erase_if(c.authorizationRequesters,
                      [&](const RequesterPointer& r) { return !options.products.count(r->product().id); });
    }
    c.clock = std::make_shared<SystemClock>();
    if (!options.demo) c.claudeCodeTokenWriter = DefaultProviderFactory::makeClaudeCodeTokenWriter();
    c.tokenPlanCredentialStore = std::make_shared<UserSuppliedTokenPlanCredentialStore>(makeApplicationCredentialStore());
    auto defaults = options.userDefaults ? options.userDefaults : makeApplicationPreferences();
    c.refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
    c.providerVisibility = std::make_shared<ProviderVisibilitySettings>(defaults);
    c.providerOrder = std::make_shared<ProviderOrderSettings>(defaults);
    c.telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
    c.telemetry = std::move(telemetry);
    c.startsAutoRefresh = options.startsAutoRefresh;

    // The usage history: the user's database, or for demonstration data a private one in
    // memory that already holds a week of readings.
    auto history = options.usageHistory;
    if (!history) {
        if (options.demo) {
            history = UsageHistory::inMemory();
            std::vector<UsageSnapshot> demoSnapshots;
            for (const auto& provider : c.providers) {
                try {
                    demoSnapshots.push_back(provider->fetchUsage());
                } catch (...) {
                    // A fixture that cannot be read simply has no history.
                }
            }
            prepareDemoHistory(*history, demoSnapshots, now);
        } else {
            history = std::make_shared<UsageHistory>(UsageHistory::defaultPath(ProcessEnvironment()));
        }
    }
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
