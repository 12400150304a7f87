#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/QuotaPace.h"
#include "model/UsageSnapshot.h"
#include "platform/Environment.h"

struct sqlite3;

namespace tallywick {

// One recorded reading of one window.
struct UsageHistoryRecord {
    ProductID product{};
    QuotaWindowKind kind = QuotaWindowKind::custom;
    // The window's stable identifier ("claude-code:weekly:fable"), the same in every language.
    std::string windowId;
    Message title;
    MetricUnit unit = MetricUnit::tokens;
    TimePoint time;
    std::optional<std::int64_t> used;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> remaining;
    std::optional<TimePoint> resetDate;

    // The reading as a window, for its derived values (id, remainingRatio, state).
    QuotaWindow window() const;
    const std::string& windowID() const { return windowId; }

    bool operator==(const UsageHistoryRecord&) const = default;
};

// What the alert rules remember about one window: the reset cycle it is in and the alerts
// already given in that cycle.
struct QuotaAlertRecord {
    std::optional<TimePoint> cycleReset;
    std::set<std::string> fired;
    bool operator==(const QuotaAlertRecord&) const = default;
};

// The local history of readings, in one SQLite database that the tray application and any
// number of terminal commands share (WAL, a busy time-out, short write transactions).
//
// Nothing here throws and nothing fails a caller: a database that cannot be opened is
// reported in one warning line and the history is then simply empty; a corrupt one is set
// aside as <name>.corrupt-<UTC time> and a new one started. All members are thread-safe.
class UsageHistory {
public:
    using WarningSink = std::function<void(const std::string& line)>;

    // An unchanged reading within this span of the last one is not stored again.
    static constexpr std::chrono::minutes deduplicationSpan{15};
    // Readings older than this are removed.
    static constexpr std::chrono::hours retention{24 * 90};

    // Opens or creates the database (its directory with mode 0700, the file 0600). Without
    // a sink, warnings go to standard error.
    explicit UsageHistory(std::filesystem::path path, WarningSink warningSink = {});
    // A private database in memory (demonstration data, tests).
    static std::shared_ptr<UsageHistory> inMemory();
    ~UsageHistory();
    UsageHistory(const UsageHistory&) = delete;
    UsageHistory& operator=(const UsageHistory&) = delete;

    // $XDG_STATE_HOME/tallywick/history.sqlite3 (default ~/.local/state/…).
    static std::filesystem::path defaultPath(const EnvironmentProviding& environment);

    const std::filesystem::path& path() const { return path_; }
    bool isAvailable() const;

    // Records every window of the snapshots, each at its snapshot's lastUpdated (or `now`
    // when that is unset or in the future), skipping a window whose reading is unchanged
    // within the deduplication span, and removes expired readings now and then. Returns the
    // number of readings stored.
    int record(const std::vector<UsageSnapshot>& snapshots, TimePoint now);
    // Stores the records as they are, in one transaction (prepared history, tests).
    void insert(const std::vector<UsageHistoryRecord>& records);
    // Removes the readings recorded before now − retention.
    void removeExpired(TimePoint now);

    // Readings since `since` (inclusive), of the given products (all when empty), ordered
    // by product, window and time.
    std::vector<UsageHistoryRecord> records(const std::set<ProductID>& products, TimePoint since) const;
    // Visits the same readings one at a time, without collecting them.
    void forEachRecord(const std::set<ProductID>& products, TimePoint since,
                       const std::function<void(const UsageHistoryRecord&)>& visit) const;
    // The remaining share of one window's readings since `since`, oldest first; readings
    // without a ratio are left out.
    std::vector<QuotaPaceSample> samples(ProductID product, const std::string& windowID, TimePoint since) const;
    // The identifier a window of the product is recorded under when no snapshot is at hand.
    static std::string windowIdentifier(ProductID product, const QuotaWindow& window);
    // The samples of the window's current cycle (since its start), for its pace; none when
    // the window has no known start.
    std::vector<QuotaPaceSample> paceSamples(ProductID product, const QuotaWindow& window) const;

    // Reads the alert record of a window, lets `update` change it, and writes it back when
    // `update` returns true, in one write transaction: two programs evaluating the same
    // reading never both see the alert as not yet given. Returns true when the change was
    // committed.
    bool updateAlertRecord(ProductID product, const QuotaWindow& window,
                           const std::function<bool(QuotaAlertRecord&)>& update);

private:
    UsageHistory(std::filesystem::path path, WarningSink warningSink, bool inMemory);
    void open();
    bool setUp();
    void setAsideAndReopen(const std::string& cause);
    // Handles a failed SQLite call: a corrupt file is set aside, anything else warned once.
    // `what`: the sentence to warn with, its {message} filled here.
    void failed(int code, const std::string& what);
    void recoverIfNeeded();
    void warnOnce(const std::string& text);
    std::int64_t windowKey(const UsageHistoryRecord& record);

    const std::filesystem::path path_;
    const WarningSink warningSink_;
    const bool inMemory_;
    mutable std::recursive_mutex mutex_;
    sqlite3* db_ = nullptr;
    std::set<std::string> warned_;
    std::optional<TimePoint> lastExpiry_;
    std::optional<std::string> corruption_;  // set aside at the next write
};

}  // namespace tallywick
