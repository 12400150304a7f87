/*
 * Connects the blocking UsageDashboardStore to the Qt UI thread. Observers on the store and on
 * four preferences post through a shared Relay, which folds any number of changes into one queued
 * deliverChange that emits changed(). Blocking work goes through run on a pool of up to eight
 * threads, and each completion is queued back to the UI thread. shutdown detaches the relay,
 * removes observers, releases launch waiters, stops the store and then waits for the pool, in that
 * order.
 */
#include "gui/StoreBridge.h"

#include <QMetaObject>

#include "providers/token_plan/TokenPlanCredentialRegistry.h"
#include "ui/MenuBarPanelModel.h"

namespace tallywick::gui {

// Observers may fire on any thread, even while the bridge is being destroyed: they post
// through this relay, which the bridge detaches first.
struct StoreBridge::Relay {
    std::mutex mutex;
    StoreBridge* target = nullptr;

    void post() {
        std::lock_guard lock(mutex);
        if (!target) return;
        // exchange returns the previous flag. Only the first post after a delivery queues a call,
        // and later posts return until deliverChange clears it.
        if (target->changePending_.exchange(true)) return;  // one delivery covers many changes
        QMetaObject::invokeMethod(target, &StoreBridge::deliverChange, Qt::QueuedConnection);
    }
    void detach() {
        std::lock_guard lock(mutex);
        target = nullptr;
    }
};

StoreBridge::StoreBridge(std::unique_ptr<UsageDashboardStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)), relay_(std::make_shared<Relay>()) {
    relay_->target = this;
    pool_.setMaxThreadCount(8);
    pool_.setExpiryTimeout(10000);
    // Each observer holds only a weak_ptr to the relay, so a callback that runs after the relay is
    // gone does nothing. The token is kept so that shutdown can remove the observer.
    auto observe = [this](ObserverList& list) {
        std::weak_ptr<Relay> relay = relay_;
        auto token = list.add([relay] {
            if (auto r = relay.lock()) r->post();
        });
        observations_.emplace_back(&list, token);
    };
    observe(store_->observers());
    observe(store_->refreshSettings().observers());
    observe(store_->providerVisibility().observers());
    observe(store_->providerOrder().observers());
    observe(store_->telemetrySettings().observers());

    minuteTimer_.setInterval(60 * 1000);
    minuteTimer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&minuteTimer_, &QTimer::timeout, this, &StoreBridge::changed);
    minuteTimer_.start();
}

StoreBridge::~StoreBridge() { shutdown(); }

void StoreBridge::shutdown() {
    // The destructor calls shutdown too, so this guard makes a second call do nothing.
    if (isShutDown_) return;
    isShutDown_ = true;
    minuteTimer_.stop();
    // detach takes the relay mutex, so a post already running finishes first, and every later post
    // finds no target.
    relay_->detach();
    for (auto [list, token] : observations_) list->remove(token);
    observations_.clear();
    stop_.request_stop();
    {
        std::lock_guard lock(launchMutex_);
        launchFinished_ = true;  // a first-display refresh waiting for launch lets go
    }
    launchChanged_.notify_all();
    store_->shutdown();
    // Returns only after every worker has queued its completion, so no worker still uses the
    // bridge afterwards.
    pool_.waitForDone();
}

void StoreBridge::deliverChange() {
    // Cleared before emitting, so a change made during the slots queues a fresh delivery instead
    // of being lost.
    changePending_ = false;
    emit changed();
}

void StoreBridge::run(std::function<void(UsageDashboardStore&)> operation, std::function<void()> done) {
    if (isShutDown_) return;
    // Raised on the caller's thread and lowered in the queued completion, so the count covers the
    // operation and its done callback.
    ++inFlight_;
    pool_.start([this, operation = std::move(operation), done = std::move(done)] {
        try {
            operation(*store_);
        } catch (...) {
            // The store records its own failures; nothing may escape a worker.
        }
        // The bridge outlives its workers (shutdown waits for them), so posting to it is safe.
        QMetaObject::invokeMethod(
            this,
            [this, done] {
                --inFlight_;
                if (done) done();
            },
            Qt::QueuedConnection);
    });
}

void StoreBridge::refreshAll() {
    emit refreshRequested();
    // Every caller is a button or a menu command: the user's own refresh.
    run([](UsageDashboardStore& store) { store.refreshAll(RefreshTrigger::manual); });
}

void StoreBridge::markLaunchFinished() {
    {
        std::lock_guard lock(launchMutex_);
        launchFinished_ = true;
    }
    launchChanged_.notify_all();
}

bool StoreBridge::isLaunchFinished() const {
    std::lock_guard lock(launchMutex_);
    return launchFinished_;
}

void StoreBridge::requestFirstDisplayRefresh() {
    // Allows at most one first-display refresh at a time. The flag is cleared in the done callback
    // on the UI thread.
    if (isShutDown_ || firstDisplayRefreshRunning_) return;
    if (!FirstDisplayRefresh::isNeeded(*store_)) return;
    firstDisplayRefreshRunning_ = true;
    auto token = stop_.get_token();
    run(
        [this, token](UsageDashboardStore& store) {
            // Blocks the worker until markLaunchFinished or shutdown sets launchFinished_. The
            // predicate also returns at once if the notify came before the wait.
            auto waitForLaunch = [this] {
                std::unique_lock lock(launchMutex_);
                launchChanged_.wait(lock, [this] { return launchFinished_; });
            };
            FirstDisplayRefresh::run(store, waitForLaunch, monotonicSleep, token);
        },
        [this] { firstDisplayRefreshRunning_ = false; });
}

void StoreBridge::reloadCredentialFlags() {
    // Shared between the worker that fills it and the UI-thread callback that reads it afterwards.
    auto flags = std::make_shared<CredentialFlags>();
    run(
        [flags](UsageDashboardStore& store) {
            flags->hasClaudeCodeOAuthToken = store.hasClaudeCodeOAuthToken();
            for (auto id : TokenPlanCredentialRegistry::supportedProductIDs()) {
                if (store.hasTokenPlanCredential(id)) flags->configuredTokenPlanProducts.insert(id);
            }
        },
        [this, flags] {
            // Emits only when the keyring's answer has changed, so an unchanged reload triggers
            // nothing.
            if (credentialFlags_ == *flags) return;
            credentialFlags_ = *flags;
            emit credentialFlagsChanged();
        });
}

}  // namespace tallywick::gui
