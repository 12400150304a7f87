#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/AppClock.h"
#include "providers/SourcePolicy.h"
#include "providers/TokenUsageProviding.h"
#include "store/ReadingStore.h"

namespace tallywick {

// Who asked for a refresh. A refresh the user asked for by hand skips the spacing of remote
// sources and an authorization stop, never a back-off the vendor asked for.
enum class RefreshTrigger { automatic, manual };

// What the views show beside a product's numbers.
struct ReadingStatus {
    std::optional<TimePoint> fetchedAt;      // when the numbers shown were fetched
    bool stale = false;                      // the latest refresh failed or was held back
    std::optional<TimePoint> nextAttemptAt;  // the source is not asked before this

    bool operator==(const ReadingStatus&) const = default;
};

// The outcome of one product's refresh as every front end shows it.
struct CoordinatedReading {
    std::optional<UsageSnapshot> snapshot;       // fresh, or the last good one kept
    std::optional<std::string> error;            // the failure or hold-back, told beside the numbers
    std::optional<ProviderErrorCode> errorCode;  // its kind
    ReadingStatus status;
    bool asked = false;  // this process asked the source
};

// One refresh that every Tallywick process of the user shares. Before asking a source it
// looks in the shared reading store: a remote source asked less than its spacing ago, one in
// back-off after 429/503, and one whose credential was refused (401/403) are not asked again;
// the stored reading is used instead. Processes that want the same source at the same moment
// take a per-product lock file (flock, released by the kernel when a holder dies): one asks,
// the others wait and take its answer.
class ReadingCoordinator {
public:
    struct Options {
        // A fraction (0…1) added to the spacing of each automatic decision, so that several
        // machines or accounts do not fall into step. None: no jitter.
        std::function<double()> jitter;
        // How long to wait for another process's fetch before answering from the kept reading
        // (a holder may be stopped with Ctrl-Z, or its vendor stalled).
        std::chrono::milliseconds lockWaitLimit{std::chrono::seconds(3)};
        // With no kept reading to answer from, how much longer to wait before asking anyway.
        std::chrono::milliseconds lockWaitLimitWithoutReading{std::chrono::seconds(30)};
        // For front ends that must answer promptly (status-bar feeds): a source that has not
        // answered within this is shown from its kept reading, marked as still refreshing, and
        // its answer is kept when it comes. None: wait for every answer.
        std::optional<std::chrono::milliseconds> answerWithin;
    };

    // Back-off after 429/503 without a usable retry-after: 2, 5, 15, 30, then 60 minutes.
    static const std::vector<std::chrono::minutes>& backoffLadder();
    static constexpr std::chrono::seconds retryAfterFloor{60};
    static constexpr std::chrono::seconds retryAfterCap{3600};
    // Older numbers are not shown any more.
    static constexpr std::chrono::hours numbersShownFor{24};

    ReadingCoordinator(std::shared_ptr<ReadingStore> store, std::shared_ptr<const AppClock> clock,
                       std::map<ProductID, SourcePolicy> policies, Options options);
    ReadingCoordinator(std::shared_ptr<ReadingStore> store, std::shared_ptr<const AppClock> clock,
                       std::map<ProductID, SourcePolicy> policies)
        : ReadingCoordinator(std::move(store), std::move(clock), std::move(policies), Options()) {}

    ~ReadingCoordinator();
    ReadingCoordinator(const ReadingCoordinator&) = delete;
    ReadingCoordinator& operator=(const ReadingCoordinator&) = delete;

    // Refreshes the provider's product as the shared store allows. Never throws but
    // CancelledError when the calling thread's work is cancelled while it waits.
    CoordinatedReading refresh(TokenUsageProviding& provider, RefreshTrigger trigger);
    // The same, answering within Options::answerWithin when a kept reading can answer; the
    // fetch then goes on in the background, holding the provider.
    CoordinatedReading refresh(const std::shared_ptr<TokenUsageProviding>& provider, RefreshTrigger trigger);

    // Waits up to `grace` for fetches still going on in the background; those still unanswered
    // then are given up and kept as timed out (the back-off ladder applies to them).
    void finishPending(std::chrono::milliseconds grace);

    // The stored reading as shown now, without asking (front ends that only display).
    std::optional<CoordinatedReading> stored(ProductID product) const;

    const ReadingStore& store() const { return *store_; }

    // "just now", "3 minutes ago", "2 hours ago", "3 days ago", in the language in use.
    static std::string ageText(TimePoint fetchedAt, TimePoint now);

private:
    enum class Decision { ask, useStored };
    Decision decide(const std::optional<StoredReading>& reading, TimePoint now, const std::string& credential,
                    RefreshTrigger trigger, const SourcePolicy& policy) const;
    StoredReading ask(TokenUsageProviding& provider, std::optional<StoredReading> previous, const SourcePolicy& policy,
                      const std::string& credential);
    CoordinatedReading present(const StoredReading& reading, TimePoint now, const SourcePolicy& policy,
                               bool justAsked) const;
    SourcePolicy policy(ProductID product) const;
    // The kept reading, marked as such while another process's refresh is still under way.
    CoordinatedReading refreshingElsewhere(CoordinatedReading reading, TimePoint fetchedAt) const;
    // Until when a back-off the vendor asked for holds; none when it is over or not believable.
    static std::optional<TimePoint> backoffUntil(const StoredReading& reading, TimePoint now);
    // Until when an automatic refresh leaves a remote source alone; none for a local source.
    static std::optional<TimePoint> spacedUntil(const StoredReading& reading, TimePoint now,
                                                const SourcePolicy& policy);
    std::chrono::seconds spacing(const SourcePolicy& policy, RefreshTrigger trigger) const;

    CoordinatedReading refresh(TokenUsageProviding& provider, const std::shared_ptr<TokenUsageProviding>& owner,
                               RefreshTrigger trigger);
    // The reading of a fetch given up after `waited`: the kept one with a time-out.
    StoredReading givenUp(const StoredReading& previous, const SourcePolicy& policy, const std::string& credential,
                          std::chrono::milliseconds waited) const;

    struct PendingFetch;

    std::shared_ptr<ReadingStore> store_;
    std::shared_ptr<const AppClock> clock_;
    std::map<ProductID, SourcePolicy> policies_;
    Options options_;
    std::mutex pendingMutex_;
    std::vector<std::unique_ptr<PendingFetch>> pending_;
};

// The readings of shown products age: a window whose reset has passed shows as reset, and
// numbers older than a day are not shown.
UsageSnapshot presentKeptSnapshot(const UsageSnapshot& snapshot, TimePoint fetchedAt, TimePoint now);

}  // namespace tallywick
