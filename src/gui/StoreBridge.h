#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include "store/UsageDashboardStore.h"

namespace tallywick::gui {

// What the credentials tab shows about stored secrets. Asking the keyring can block, so it
// is learned on a worker and kept here.
struct CredentialFlags {
    bool hasClaudeCodeOAuthToken = false;
    std::set<ProductID> configuredTokenPlanProducts;
    bool operator==(const CredentialFlags&) const = default;
};

// The Qt side of the one store. Store operations block, so they run on worker threads;
// the store and preference observers fire on whatever thread changed them, and arrive here
// as one queued `changed()` on the UI thread. A minute timer also emits `changed()`, so
// reset texts stay current.
class StoreBridge : public QObject {
    Q_OBJECT
public:
    explicit StoreBridge(std::unique_ptr<UsageDashboardStore> store, QObject* parent = nullptr);
    ~StoreBridge() override;
    StoreBridge(const StoreBridge&) = delete;
    StoreBridge& operator=(const StoreBridge&) = delete;

    UsageDashboardStore& store() { return *store_; }

    // Runs a blocking store operation on a worker, then `done` on the UI thread.
    void run(std::function<void(UsageDashboardStore&)> operation, std::function<void()> done = {});
    void refreshAll();

    // The refresh a panel or dashboard starts when it first shows: when nothing is held,
    // half a second after launch has finished. At most one is in flight at a time.
    void requestFirstDisplayRefresh();
    void markLaunchFinished();
    bool isLaunchFinished() const;

    const CredentialFlags& credentialFlags() const { return credentialFlags_; }
    // Asks the keyring again (after a save or clear, or when the tab opens).
    void reloadCredentialFlags();

    // Operations started and not yet finished (tests wait on it).
    int operationsInFlight() const { return inFlight_.load(); }

    // Stops the store (its timer and transfers in flight) and waits for the workers.
    void shutdown();

signals:
    void changed();
    void credentialFlagsChanged();
    // A refresh of all products was asked for from this front end.
    void refreshRequested();

private:
    struct Relay;
    void deliverChange();

    std::unique_ptr<UsageDashboardStore> store_;
    std::shared_ptr<Relay> relay_;
    std::vector<std::pair<ObserverList*, ObserverList::Token>> observations_;
    QThreadPool pool_;
    QTimer minuteTimer_;
    std::atomic<int> inFlight_{0};
    std::atomic<bool> changePending_{false};
    std::stop_source stop_;

    mutable std::mutex launchMutex_;
    std::condition_variable launchChanged_;
    bool launchFinished_ = false;
    bool firstDisplayRefreshRunning_ = false;

    CredentialFlags credentialFlags_;
    bool isShutDown_ = false;
};

}  // namespace tallywick::gui
