#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "model/AppClock.h"
#include "model/ObserverList.h"
#include "model/ProviderError.h"
#include "providers/TokenUsageProviding.h"
#include "providers/claude_code/ClaudeCodeOAuthTokenWriting.h"
#include "providers/token_plan/TokenPlanCredentialRegistry.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"
#include "settings/AppRefreshSettings.h"
#include "settings/ProviderOrderSettings.h"
#include "settings/ProviderVisibilitySettings.h"
#include "settings/TelemetrySettings.h"
#include "store/ReadingCoordinator.h"
#include "store/TelemetryReporting.h"

namespace tallywick {

class UsageHistory;
class QuotaAlertMonitor;

// One failure to show for a product.
struct ProviderRefreshError {
    ProductDescriptor product;
    std::string message;
    // Its kind, where a refresh failed (none for failures of other actions).
    std::optional<ProviderErrorCode> code;

    ProductID id() const { return product.id; }
    bool operator==(const ProviderRefreshError&) const = default;
};

// Waits the given number of seconds; returns false when stopped through the token.
using SleepFunction = std::function<bool(double seconds, std::stop_token stop)>;
// Sleeps on a monotonic clock, waking at once when stopped.
bool monotonicSleep(double seconds, std::stop_token stop);

// The single observable object behind every view: runs refreshes, keeps the latest snapshot
// and error per product, and answers authorization and credential actions.
//
// Operations block the calling thread (front ends call them off their UI thread); state is
// guarded by one mutex, and observers are called after each change, outside the lock.
// Destroying the store stops the timed refresh and cancels fetches in flight.
class UsageDashboardStore {
public:
    struct Configuration {
        std::vector<ProviderPointer> providers;
        std::vector<RequesterPointer> authorizationRequesters;
        std::shared_ptr<const AppClock> clock;
        std::shared_ptr<ClaudeCodeOAuthTokenWriting> claudeCodeTokenWriter;  // optional
        std::shared_ptr<TokenPlanCredentialManaging> tokenPlanCredentialStore;
        std::shared_ptr<AppRefreshSettings> refreshSettings;
        std::shared_ptr<ProviderVisibilitySettings> providerVisibility;
        std::shared_ptr<ProviderOrderSettings> providerOrder;
        std::shared_ptr<TelemetrySettings> telemetrySettings;
        SleepFunction sleep = monotonicSleep;
        std::shared_ptr<TelemetryReporting> telemetry;
        bool startsAutoRefresh = true;
        // Optional: the local usage history and the alert rules, which StoreFactory wires to
        // the store's changes; the store only hands them to the views.
        std::shared_ptr<UsageHistory> usageHistory;
        std::shared_ptr<QuotaAlertMonitor> quotaAlerts;
        // Optional: the refresh shared with the user's other Tallywick processes. Without it
        // every refresh asks every provider.
        std::shared_ptr<ReadingCoordinator> readings;
        // Optional: a fraction (0…1) added to each timed refresh's interval, so that
        // several machines do not fall into step.
        std::function<double()> jitter;
    };

    // Everything the views read, taken together under the lock.
    struct State {
        std::map<ProductID, UsageSnapshot> snapshotsByProductID;
        std::vector<ProviderRefreshError> errors;
        bool isRefreshing = false;
        std::set<ProductID> authorizingProductIDs;
        std::optional<TimePoint> lastRefreshFinishedAt;
        std::optional<ProductID> selectedProductID;
        // Beside each snapshot: when it was fetched, whether it is stale, when its source
        // is asked next.
        std::map<ProductID, ReadingStatus> readingsByProductID;

        bool operator==(const State&) const = default;
    };

    explicit UsageDashboardStore(Configuration configuration);
    ~UsageDashboardStore();
    UsageDashboardStore(const UsageDashboardStore&) = delete;
    UsageDashboardStore& operator=(const UsageDashboardStore&) = delete;

    // Refreshing. Both return at once when a refresh is already running. An automatic
    // refresh takes a reading another process fetched within the source's spacing; one by
    // hand asks again (but never before a back-off the vendor asked for is over).
    void refreshAll(RefreshTrigger trigger = RefreshTrigger::automatic);
    void refresh(ProductID id, RefreshTrigger trigger = RefreshTrigger::automatic);

    // Timed refresh, on the interval preference.
    void startAutoRefresh();
    void stopAutoRefresh();
    bool isAutoRefreshRunning() const;

    void requestAuthorizationInfo(ProductID id);
    bool hasClaudeCodeOAuthToken();
    // Claude Code's own login file, described without its token; none without a token writer.
    std::optional<ClaudeCodeCredentialsFile::Status> claudeCodeLocalLogin();
    void saveClaudeCodeOAuthToken(const std::string& token);
    void clearClaudeCodeOAuthToken();
    std::optional<TokenPlanCredentialGuide> tokenPlanCredentialGuide(ProductID id) const;
    bool hasTokenPlanCredential(ProductID id);
    void saveTokenPlanCredential(const std::string& value, ProductID id);
    void clearTokenPlanCredential(ProductID id);

    // Stops the timer and cancels what is in flight; later operations do nothing.
    void shutdown();
    // Waits up to `grace` for fetches that went on after a prompt answer (see
    // ReadingCoordinator::finishPending); nothing to wait for without shared readings.
    void finishPendingReadings(std::chrono::milliseconds grace);

    // Reading.
    State state() const;
    std::vector<ProductDescriptor> products() const;     // enabled, in the user's order
    std::vector<ProductDescriptor> allProducts() const;  // all, in the user's order
    std::vector<UsageSnapshot> orderedSnapshots() const;
    std::optional<UsageSnapshot> snapshot(ProductID id) const;
    std::optional<ProviderRefreshError> error(ProductID id) const;
    std::optional<ReadingStatus> readingStatus(ProductID id) const;
    bool isRefreshing() const;
    std::optional<TimePoint> lastRefreshFinishedAt() const;
    std::optional<ProductID> selectedProductID() const;
    void setSelectedProductID(std::optional<ProductID> id);
    bool canRequestAuthorization(ProductID id) const;
    bool isRequestingAuthorization(ProductID id) const;

    ObserverList& observers() { return observers_; }
    AppRefreshSettings& refreshSettings() { return *config_.refreshSettings; }
    ProviderVisibilitySettings& providerVisibility() { return *config_.providerVisibility; }
    ProviderOrderSettings& providerOrder() { return *config_.providerOrder; }
    TelemetrySettings& telemetrySettings() { return *config_.telemetrySettings; }
    const AppClock& clock() const { return *config_.clock; }
    const UsageHistory* usageHistory() const { return config_.usageHistory.get(); }
    QuotaAlertMonitor* quotaAlerts() { return config_.quotaAlerts.get(); }

private:
    // Applies a change under the lock and notifies observers when the state really changed.
    void mutate(const std::function<void(State&)>& change);
    void recordError(const ProviderRefreshError& error);
    void clearErrors(State& state, ProductID id);
    void report(const std::string& event, const TelemetryParameters& parameters);
    void visibilityChanged();
    void restartLoop();
    void autoRefreshLoop(std::stop_token stop);
    // `timed`: from the timer, which leaves out products whose source asked us to wait
    // (HTTP 429 with retry-after) until that wait is over; they keep what they showed.
    void refreshAllProducts(bool timed, RefreshTrigger trigger);
    void noteRetryAfter(ProductID id, std::exception_ptr failure);
    // One product's fetch, through the shared refresh when there is one.
    struct FetchOutcome {
        std::optional<UsageSnapshot> snapshot;
        std::optional<ProviderRefreshError> error;  // beside the snapshot, or instead of it
        ReadingStatus status;
        std::exception_ptr failure;
    };
    FetchOutcome fetch(const ProviderPointer& provider, RefreshTrigger trigger, std::stop_token token);
    bool isEnabled(ProductID id) const { return config_.providerVisibility->isEnabled(id); }
    std::vector<ProductDescriptor> enabledProducts() const;

    Configuration config_;
    std::map<ProductID, RequesterPointer> requesters_;

    mutable std::mutex mutex_;
    State state_;
    std::map<ProductID, TimePoint> retryNotBefore_;  // guarded by mutex_
    ObserverList observers_;

    std::stop_source lifetime_;  // stopped by shutdown(); every fetch runs under its token
    mutable std::mutex loopMutex_;
    std::jthread loop_;
    std::vector<std::jthread> retiredLoops_;  // stopped loops still finishing a refresh
    bool autoRefreshStarted_ = false;
};

}  // namespace tallywick
