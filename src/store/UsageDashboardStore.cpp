/*
 * Keeps the dashboard's state for one process: snapshots, reading statuses, errors, the selection
 * and the refreshing flag, all under mutex_ and changed only through mutate, which notifies
 * observers when something differs. A refresh fetches each enabled provider on its own thread,
 * either through the shared readings (config_.readings) or directly, with a local retry-after wait
 * in the second case. A timed loop thread sleeps the interval plus jitter, is replaced when the
 * interval changes, and retired loops are joined in shutdown. Credential and authorization actions
 * clear the product's errors and then ask for a manual refresh.
 */
#include "store/UsageDashboardStore.h"

#include <algorithm>
#include <condition_variable>
#include <stdexcept>

#include "model/Translation.h"
#include "platform/Cancellation.h"
#include "providers/ProviderCatalog.h"
#include "providers/claude_code/ClaudeCodeRateLimitedError.h"

namespace tallywick {

namespace {

// The kind of the exception being handled; call it only inside a catch block.
ProviderErrorCode currentErrorCode() {
    // Rethrowing is how the active exception is classified; outside a catch block `throw;` calls
    // std::terminate.
    try {
        throw;
    } catch (const std::exception& error) {
        return errorCode(error);
    } catch (...) {
        return ProviderErrorCode::vendorError;
    }
}

}  // namespace

namespace {

// Such products are not fetched while they have no stored credential; see refreshAllProducts.
bool isTokenPlanProduct(ProductID id) {
    const auto& ids = TokenPlanCredentialRegistry::supportedProductIDs();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Nothing ever notifies `wake` and the predicate is never true, so only the timeout or a stop
// request ends the wait. It is measured on steady_clock, and a negative time counts as zero.
// Example: asked for 300 s and stopped after 2 s, it returns false after about 2 s.
bool monotonicSleep(double seconds, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    auto duration = std::chrono::duration<double>(std::max(seconds, 0.0));
    wake.wait_for(lock, stop, std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration),
                  [] { return false; });
    return !stop.stop_requested();
}

UsageDashboardStore::UsageDashboardStore(Configuration configuration) : config_(std::move(configuration)) {
    // Missing collaborators get defaults before anything below uses them.
    if (!config_.clock) config_.clock = std::make_shared<SystemClock>();
    if (!config_.telemetry) config_.telemetry = std::make_shared<NoopTelemetryReporter>();
    if (!config_.sleep) config_.sleep = monotonicSleep;
    // These five are required; a store without them is never built.
    if (!config_.tokenPlanCredentialStore || !config_.refreshSettings || !config_.providerVisibility ||
        !config_.providerOrder || !config_.telemetrySettings) {
        throw std::invalid_argument("UsageDashboardStore needs its credential store and preference objects");
    }
    for (const auto& requester : config_.authorizationRequesters) {
        // emplace yields false for an id already present, so each product has at most one
        // requester.
        if (!requesters_.emplace(requester->product().id, requester).second) {
            throw std::invalid_argument("two authorization requesters for " + rawString(requester->product().id));
        }
    }

    auto enabled = enabledProducts();
    // The first enabled product in the user's order is selected; with none enabled there is no
    // selection.
    if (!enabled.empty()) state_.selectedProductID = enabled.front().id;

    // Both callbacks capture `this`; shutdown sets them back to null before the store is gone.
    config_.providerVisibility->setOnVisibilityChanged([this] { visibilityChanged(); });
    config_.telemetrySettings->setOnCollectionChanged(
        [this](bool enabled) { config_.telemetry->setCollectionEnabled(enabled); });
    // Applies the stored setting once, so the reporter starts with it rather than with its own
    // default.
    config_.telemetry->setCollectionEnabled(config_.telemetrySettings->isCollectionEnabled());
    if (config_.startsAutoRefresh) startAutoRefresh();
}

UsageDashboardStore::~UsageDashboardStore() { shutdown(); }

void UsageDashboardStore::shutdown() {
    // Stopping `lifetime_` first makes refresh and authorization calls return early and cancels
    // fetches that use its token.
    lifetime_.request_stop();
    stopAutoRefresh();
    config_.providerVisibility->setOnVisibilityChanged(nullptr);
    config_.telemetrySettings->setOnCollectionChanged(nullptr);
    // Retired loops are taken out under loopMutex_ and joined after releasing it.
    std::vector<std::jthread> loops;
    {
        std::lock_guard lock(loopMutex_);
        loops = std::move(retiredLoops_);
        retiredLoops_.clear();
    }
    for (auto& loop : loops) {
        // A loop thread that ends up calling shutdown itself cannot join itself (std::thread::join
        // throws), so that one is detached.
        if (loop.joinable() && loop.get_id() != std::this_thread::get_id())
            loop.join();
        else if (loop.joinable())
            loop.detach();
    }
}

// State

void UsageDashboardStore::mutate(const std::function<void(State&)>& change) {
    // The whole state is copied and compared, and observers are notified only after the lock is
    // released, so they can call state() and the other getters.
    bool changed;
    {
        std::lock_guard lock(mutex_);
        State before = state_;
        change(state_);
        changed = !(before == state_);
    }
    if (changed) observers_.notify();
}

UsageDashboardStore::State UsageDashboardStore::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<ProductDescriptor> UsageDashboardStore::allProducts() const {
    // The catalog's products in the order kept by providerOrder.
    return config_.providerOrder->sortedProducts(ProviderCatalog::defaultProducts());
}

std::vector<ProductDescriptor> UsageDashboardStore::enabledProducts() const {
    auto all = allProducts();
    std::erase_if(all, [&](const ProductDescriptor& p) { return !isEnabled(p.id); });
    return all;
}

std::vector<ProductDescriptor> UsageDashboardStore::products() const { return enabledProducts(); }

std::vector<UsageSnapshot> UsageDashboardStore::orderedSnapshots() const {
    // The list is built before taking mutex_; products without a snapshot are skipped and the rest
    // keep the user's order.
    auto visible = products();
    std::lock_guard lock(mutex_);
    std::vector<UsageSnapshot> result;
    for (const auto& product : visible) {
        auto it = state_.snapshotsByProductID.find(product.id);
        if (it != state_.snapshotsByProductID.end()) result.push_back(it->second);
    }
    return result;
}

std::optional<UsageSnapshot> UsageDashboardStore::snapshot(ProductID id) const {
    std::lock_guard lock(mutex_);
    auto it = state_.snapshotsByProductID.find(id);
    if (it == state_.snapshotsByProductID.end()) return std::nullopt;
    return it->second;
}

std::optional<ProviderRefreshError> UsageDashboardStore::error(ProductID id) const {
    std::lock_guard lock(mutex_);
    // The first error recorded for the product; recordError keeps one per product.
    for (const auto& e : state_.errors) {
        if (e.id() == id) return e;
    }
    return std::nullopt;
}

bool UsageDashboardStore::isRefreshing() const {
    std::lock_guard lock(mutex_);
    return state_.isRefreshing;
}

std::optional<TimePoint> UsageDashboardStore::lastRefreshFinishedAt() const {
    std::lock_guard lock(mutex_);
    return state_.lastRefreshFinishedAt;
}

std::optional<ProductID> UsageDashboardStore::selectedProductID() const {
    std::lock_guard lock(mutex_);
    return state_.selectedProductID;
}

void UsageDashboardStore::setSelectedProductID(std::optional<ProductID> id) {
    mutate([&](State& s) { s.selectedProductID = id; });
}

// requesters_ is only filled in the constructor, so it is read without the lock.
bool UsageDashboardStore::canRequestAuthorization(ProductID id) const { return requesters_.count(id) > 0; }

bool UsageDashboardStore::isRequestingAuthorization(ProductID id) const {
    std::lock_guard lock(mutex_);
    return state_.authorizingProductIDs.count(id) > 0;
}

// Errors and telemetry

void UsageDashboardStore::clearErrors(State& state, ProductID id) {
    std::erase_if(state.errors, [&](const ProviderRefreshError& e) { return e.id() == id; });
}

void UsageDashboardStore::recordError(const ProviderRefreshError& error) {
    // Any earlier error of the product is replaced, then telemetry is called outside the state
    // lock.
    mutate([&](State& s) {
        clearErrors(s, error.id());
        s.errors.push_back(error);
    });
    auto product = rawString(error.id());
    config_.telemetry->record(ProviderTelemetryError{error.id(), error.message}, {{"product", product}});
    report("provider_error", {{"product", product}});
}

void UsageDashboardStore::report(const std::string& event, const TelemetryParameters& parameters) {
    config_.telemetry->logEvent(event, parameters);
}

// Refreshing

void UsageDashboardStore::finishPendingReadings(std::chrono::milliseconds grace) {
    if (config_.readings) config_.readings->finishPending(grace);
}

void UsageDashboardStore::refreshAll(RefreshTrigger trigger) { refreshAllProducts(false, trigger); }

std::optional<ReadingStatus> UsageDashboardStore::readingStatus(ProductID id) const {
    std::lock_guard lock(mutex_);
    auto it = state_.readingsByProductID.find(id);
    if (it == state_.readingsByProductID.end()) return std::nullopt;
    return it->second;
}

void UsageDashboardStore::noteRetryAfter(ProductID id, std::exception_ptr failure) {
    std::optional<std::chrono::seconds> wait;
    // Only ClaudeCodeRateLimitedError carries a wait; a success (null), any other failure, or a
    // wait of zero seconds clears it. Example: a 120 s retry-after at time T stores T+120, so a
    // timed refresh at T+60 skips the product and one at T+120 asks again.
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const ClaudeCodeRateLimitedError& limited) {
        wait = limited.retryAfter();
    } catch (...) {
    }
    const auto now = config_.clock->now();
    std::lock_guard lock(mutex_);
    if (wait && wait->count() > 0) {
        retryNotBefore_[id] = now + *wait;
    } else {
        retryNotBefore_.erase(id);
    }
}

UsageDashboardStore::FetchOutcome UsageDashboardStore::fetch(const ProviderPointer& provider, RefreshTrigger trigger,
                                                             std::stop_token token) {
    // The scope makes the stop token visible to provider code for as long as this fetch runs.
    Cancellation::Scope scope(token);
    FetchOutcome outcome;
    if (config_.readings) {
        // The shared refresh: the snapshot to show (fresh or the last good one kept) and the
        // failure or hold-back beside it.
        try {
            auto reading = config_.readings->refresh(provider, trigger);
            outcome.snapshot = std::move(reading.snapshot);
            if (reading.error) {
                outcome.error = ProviderRefreshError{provider->product(), *reading.error, reading.errorCode};
            }
            outcome.status = reading.status;
        } catch (...) {
            // A failure of the shared refresh itself is kept without `failure`, so no retry-after
            // is taken from it.
            outcome.error = ProviderRefreshError{provider->product(), describeCurrentException(), currentErrorCode()};
        }
        return outcome;
    }
    try {
        outcome.snapshot = provider->fetchUsage();
        outcome.status.fetchedAt = config_.clock->now();
    } catch (...) {
        outcome.error = ProviderRefreshError{provider->product(), describeCurrentException(), currentErrorCode()};
        // Kept so that noteRetryAfter can read a retry-after from it.
        outcome.failure = std::current_exception();
    }
    return outcome;
}

void UsageDashboardStore::refreshAllProducts(bool timed, RefreshTrigger trigger) {
    if (lifetime_.stop_requested()) return;
    bool alreadyRunning = false;
    // Reading and setting the flag in one mutate means only one refresh runs at a time; a second
    // caller returns without touching the flag.
    mutate([&](State& s) {
        alreadyRunning = s.isRefreshing;
        s.isRefreshing = true;
    });
    if (alreadyRunning) return;

    std::map<ProductID, UsageSnapshot> working;
    std::map<ProductID, ReadingStatus> statuses;
    {
        std::lock_guard lock(mutex_);
        // The fetches work on copies, so mutex_ is not held while vendors are asked; disabled
        // products are dropped from the copies.
        working = state_.snapshotsByProductID;
        statuses = state_.readingsByProductID;
    }
    std::erase_if(working, [&](const auto& entry) { return !isEnabled(entry.first); });
    std::erase_if(statuses, [&](const auto& entry) { return !isEnabled(entry.first); });

    std::vector<ProviderRefreshError> waitingErrors;  // of products left out until their wait is over
    const auto startedAt = config_.clock->now();
    std::vector<ProviderPointer> toRun;
    for (const auto& provider : config_.providers) {
        ProductID id = provider->product().id;
        if (!isEnabled(id)) continue;
        // With the shared refresh the wait is kept there, for every process.
        if (timed && !config_.readings) {
            std::lock_guard lock(mutex_);
            auto wait = retryNotBefore_.find(id);
            if (wait != retryNotBefore_.end() && startedAt < wait->second) {
                for (const auto& e : state_.errors) {
                    if (e.id() == id) waitingErrors.push_back(e);
                }
                continue;
            }
        }
        if (isTokenPlanProduct(id)) {
            auto* credentialed = dynamic_cast<CredentialRequiredUsageProviding*>(provider.get());
            // Without a credential the product shows its unconfigured snapshot instead of being
            // fetched, and its reading status is dropped.
            if (credentialed && !config_.tokenPlanCredentialStore->hasCredential(id)) {
                working[id] = credentialed->unconfiguredSnapshot();
                statuses.erase(id);
                continue;
            }
        }
        toRun.push_back(provider);
    }

    // Every fetch on its own thread; outcomes are kept in the order the fetches finish.
    std::mutex outcomesMutex;
    std::vector<FetchOutcome> outcomes;
    auto token = lifetime_.get_token();
    {
        // Each jthread joins when `fetches` goes out of scope, so the references captured by `run`
        // outlive every fetch.
        std::vector<std::jthread> fetches;
        for (const auto& provider : toRun) {
            auto run = [&, provider] {
                FetchOutcome outcome = fetch(provider, trigger, token);
                std::lock_guard lock(outcomesMutex);
                outcomes.push_back(std::move(outcome));
            };
            try {
                fetches.emplace_back(run);
            } catch (const std::system_error&) {
                // When no thread can be started, the fetch runs synchronously on this thread.
                run();  // no thread to be had: fetch here instead
            }
        }
    }  // joins every fetch

    std::vector<ProviderRefreshError> errors = std::move(waitingErrors);
    for (auto& outcome : outcomes) {
        if (!config_.readings) {
            if (outcome.snapshot) {
                noteRetryAfter(outcome.snapshot->id(), nullptr);
            } else if (outcome.error) {
                noteRetryAfter(outcome.error->id(), outcome.failure);
            }
        }
        if (outcome.snapshot) {
            ProductID id = outcome.snapshot->id();
            statuses[id] = outcome.status;
            working[id] = std::move(*outcome.snapshot);
        } else if (outcome.error) {
            // Nothing newer to show: what this process showed before stays, marked stale.
            auto& status = statuses[outcome.error->id()];
            // Stale only when a snapshot from before is still shown; the next attempt time comes
            // from the failed outcome.
            status.stale = working.count(outcome.error->id()) > 0;
            status.nextAttemptAt = outcome.status.nextAttemptAt;
        }
        if (outcome.error) errors.push_back(std::move(*outcome.error));
    }
    // successCount counts every product with a snapshot after this round, including kept, skipped
    // and unconfigured ones.
    size_t successCount = working.size(), errorCount = errors.size();
    auto finishedAt = config_.clock->now();
    // One mutate commits the round and clears isRefreshing, so observers see the new snapshots,
    // statuses and errors together.
    mutate([&](State& s) {
        s.snapshotsByProductID = std::move(working);
        s.readingsByProductID = std::move(statuses);
        s.errors = std::move(errors);
        s.isRefreshing = false;
        s.lastRefreshFinishedAt = finishedAt;
    });
    report("refresh_all",
           {{"success_count", std::to_string(successCount)}, {"error_count", std::to_string(errorCount)}});
}

void UsageDashboardStore::refresh(ProductID id, RefreshTrigger trigger) {
    if (lifetime_.stop_requested()) return;
    // A quick check, done again in the mutate below because another refresh may start in between.
    if (isRefreshing() || !isEnabled(id)) return;
    ProviderPointer provider;
    for (const auto& p : config_.providers) {
        if (p->product().id == id) {
            provider = p;
            break;
        }
    }
    if (!provider) {
        // A product enabled without a provider is shown as an error rather than left silently
        // blank.
        recordError({ProviderCatalog::product(id),
                     formatText(tr("no usage adapter found for {product}"), {{"product", rawString(id)}})});
        return;
    }
    bool alreadyRunning = false;
    mutate([&](State& s) {
        alreadyRunning = s.isRefreshing;
        s.isRefreshing = true;
    });
    if (alreadyRunning) return;

    FetchOutcome outcome = fetch(provider, trigger, lifetime_.get_token());
    // A success passes null, which clears any local wait for this product.
    if (!config_.readings) noteRetryAfter(id, outcome.snapshot ? nullptr : outcome.failure);
    if (outcome.snapshot) {
        mutate([&](State& s) {
            ProductID snapshotID = outcome.snapshot->id();
            s.snapshotsByProductID[snapshotID] = *outcome.snapshot;
            s.readingsByProductID[snapshotID] = outcome.status;
            clearErrors(s, id);
        });
        // With the shared readings a snapshot can come back beside an error (the last good one
        // kept); then no refresh_product event is sent and the error is recorded below.
        if (!outcome.error) report("refresh_product", {{"product", rawString(id)}});
    } else {
        mutate([&](State& s) {
            // Only the status changes: an earlier snapshot stays and is marked stale.
            auto& status = s.readingsByProductID[id];
            status.stale = s.snapshotsByProductID.count(id) > 0;
            status.nextAttemptAt = outcome.status.nextAttemptAt;
        });
    }
    if (outcome.error) recordError(*outcome.error);
    auto finishedAt = config_.clock->now();
    mutate([&](State& s) {
        s.isRefreshing = false;
        s.lastRefreshFinishedAt = finishedAt;
    });
}

void UsageDashboardStore::visibilityChanged() {
    // Everything of a product that has been disabled is dropped. Example: with the selected
    // product hidden and the enabled order [B, C], the selection moves to B; with nothing enabled
    // it becomes none.
    auto enabled = enabledProducts();
    mutate([&](State& s) {
        for (const auto& product : ProviderCatalog::defaultProducts()) {
            if (isEnabled(product.id)) continue;
            s.snapshotsByProductID.erase(product.id);
            s.readingsByProductID.erase(product.id);
            clearErrors(s, product.id);
            s.authorizingProductIDs.erase(product.id);
        }
        // Also drops errors of disabled products that are not in the catalog's default list.
        std::erase_if(s.errors, [&](const ProviderRefreshError& e) { return !isEnabled(e.id()); });
        if (s.selectedProductID && !isEnabled(*s.selectedProductID)) {
            s.selectedProductID = enabled.empty() ? std::nullopt : std::optional<ProductID>(enabled.front().id);
        }
    });
    report("provider_visibility_changed", {{"enabled_count", std::to_string(enabled.size())}});
}

// The timed refresh

void UsageDashboardStore::startAutoRefresh() {
    {
        std::lock_guard lock(loopMutex_);
        // Starting twice, or after shutdown has begun, does nothing.
        if (autoRefreshStarted_ || lifetime_.stop_requested()) return;
        autoRefreshStarted_ = true;
    }
    // Each interval change is reported and replaces the loop, so the new interval takes effect
    // without waiting out the old sleep.
    config_.refreshSettings->setOnIntervalChanged([this] {
        auto seconds = autorefresh::rawValue(config_.refreshSettings->autoRefreshInterval());
        report("auto_refresh_interval_changed", {{"seconds", std::to_string(seconds)}});
        restartLoop();
    });
    restartLoop();
}

void UsageDashboardStore::stopAutoRefresh() {
    {
        std::lock_guard lock(loopMutex_);
        // The loop is only asked to stop and retired here; shutdown joins it.
        autoRefreshStarted_ = false;
        if (loop_.joinable()) {
            loop_.request_stop();
            retiredLoops_.push_back(std::move(loop_));
        }
    }
    config_.refreshSettings->setOnIntervalChanged(nullptr);
}

bool UsageDashboardStore::isAutoRefreshRunning() const {
    std::lock_guard lock(loopMutex_);
    return loop_.joinable();
}

void UsageDashboardStore::restartLoop() {
    std::lock_guard lock(loopMutex_);
    if (loop_.joinable()) {
        // The old loop may be in the middle of a refresh; it ends after it, without waiting here.
        loop_.request_stop();
        retiredLoops_.push_back(std::move(loop_));
    }
    if (!autoRefreshStarted_ || lifetime_.stop_requested()) return;
    // With automatic refresh disabled, no loop runs until the interval changes again.
    if (config_.refreshSettings->autoRefreshInterval() == AutoRefreshInterval::disabled) return;
    loop_ = std::jthread([this](std::stop_token stop) { autoRefreshLoop(stop); });
}

void UsageDashboardStore::autoRefreshLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        double seconds = autorefresh::seconds(config_.refreshSettings->autoRefreshInterval());
        // The jitter is clamped to [0, 1] and only lengthens the wait: 300 s with jitter 0.25
        // becomes 375 s.
        if (config_.jitter) seconds *= 1 + std::clamp(config_.jitter(), 0.0, 1.0);
        if (!config_.sleep(seconds, stop)) return;
        // Checked again because an injected sleep may return true after a stop was requested.
        if (stop.stop_requested()) return;
        refreshAllProducts(true, RefreshTrigger::automatic);
    }
}

// Authorization and credentials

void UsageDashboardStore::requestAuthorizationInfo(ProductID id) {
    if (lifetime_.stop_requested()) return;
    if (isRequestingAuthorization(id) || !isEnabled(id)) return;
    auto it = requesters_.find(id);
    if (it == requesters_.end()) {
        recordError(
            {ProviderCatalog::product(id),
             formatText(tr("{product} cannot fetch its authorization by itself yet"), {{"product", rawString(id)}})});
        return;
    }
    bool alreadyAuthorizing = false;
    // insert yields false when an authorization for this product is already under way.
    mutate([&](State& s) { alreadyAuthorizing = !s.authorizingProductIDs.insert(id).second; });
    if (alreadyAuthorizing) return;

    const auto& requester = it->second;
    std::optional<std::string> failure;
    {
        // Shutdown cancels a running authorization through this scope.
        Cancellation::Scope scope(lifetime_.get_token());
        try {
            requester->requestAuthorizationInfo();
        } catch (...) {
            failure = describeCurrentException();
        }
    }
    if (!failure) {
        mutate([&](State& s) { clearErrors(s, id); });
        report("authorization_requested", {{"product", rawString(id)}});
        // A successful authorization is followed by a manual refresh, which returns early when
        // another refresh is running.
        refresh(id, RefreshTrigger::manual);
    } else {
        recordError({requester->product(), *failure});
    }
    // Cleared whether the request succeeded or not.
    mutate([&](State& s) { s.authorizingProductIDs.erase(id); });
}

bool UsageDashboardStore::hasClaudeCodeOAuthToken() {
    return config_.claudeCodeTokenWriter && config_.claudeCodeTokenWriter->hasUserSuppliedToken();
}

std::optional<ClaudeCodeCredentialsFile::Status> UsageDashboardStore::claudeCodeLocalLogin() {
    if (!config_.claudeCodeTokenWriter) return std::nullopt;
    return config_.claudeCodeTokenWriter->localLoginStatus(config_.clock->now());
}

void UsageDashboardStore::saveClaudeCodeOAuthToken(const std::string& token) {
    // Nothing is saved unless a token writer exists and Claude Code is enabled.
    if (!config_.claudeCodeTokenWriter || !isEnabled(ProductID::claudeCode)) return;
    try {
        config_.claudeCodeTokenWriter->saveUserToken(token);
    } catch (...) {
        recordError({ProviderCatalog::product(ProductID::claudeCode), describeCurrentException()});
        return;
    }
    mutate([&](State& s) { clearErrors(s, ProductID::claudeCode); });
    report("credential_saved", {{"product", "claude-code"}});
    refresh(ProductID::claudeCode, RefreshTrigger::manual);
}

void UsageDashboardStore::clearClaudeCodeOAuthToken() {
    // Clearing leaves the product's snapshot and errors as they are, and starts no refresh.
    if (!config_.claudeCodeTokenWriter) return;
    try {
        config_.claudeCodeTokenWriter->clearUserToken();
    } catch (...) {
        recordError({ProviderCatalog::product(ProductID::claudeCode), describeCurrentException()});
        return;
    }
    report("credential_cleared", {{"product", "claude-code"}});
}

std::optional<TokenPlanCredentialGuide> UsageDashboardStore::tokenPlanCredentialGuide(ProductID id) const {
    return TokenPlanCredentialRegistry::guide(id);
}

bool UsageDashboardStore::hasTokenPlanCredential(ProductID id) {
    return config_.tokenPlanCredentialStore->hasCredential(id);
}

void UsageDashboardStore::saveTokenPlanCredential(const std::string& value, ProductID id) {
    // Saving is ignored for a disabled product; clearing below is not gated this way.
    if (!isEnabled(id)) return;
    try {
        config_.tokenPlanCredentialStore->saveCredential(value, id);
    } catch (...) {
        recordError({ProviderCatalog::product(id), describeCurrentException()});
        return;
    }
    mutate([&](State& s) { clearErrors(s, id); });
    report("credential_saved", {{"product", rawString(id)}});
    refresh(id, RefreshTrigger::manual);
}

void UsageDashboardStore::clearTokenPlanCredential(ProductID id) {
    try {
        config_.tokenPlanCredentialStore->clearCredential(id);
    } catch (...) {
        recordError({ProviderCatalog::product(id), describeCurrentException()});
        return;
    }
    // The product's errors are cleared, but its snapshot is kept until the next refresh shows the
    // unconfigured one.
    mutate([&](State& s) { clearErrors(s, id); });
    report("credential_cleared", {{"product", rawString(id)}});
}

}  // namespace tallywick
