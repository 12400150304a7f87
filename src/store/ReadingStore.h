#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/ProviderError.h"
#include "model/UsageSnapshot.h"
#include "platform/Environment.h"

struct sqlite3;

namespace tallywick {

// Why a source is not asked for the time being.
enum class ReadingHold {
    none,
    rateLimited,   // HTTP 429: wait for retry-after, or the next step of the back-off
    unavailable,   // HTTP 503: the same
    unauthorized,  // HTTP 401/403: not again until the credential changes or the user asks
};

// Why the latest attempt failed, as facts: its kind and its message.
struct ReadingFailure {
    ProviderErrorCode code = ProviderErrorCode::vendorError;
    Message message;

    bool operator==(const ReadingFailure&) const = default;
    // Kept as JSON {"code", "message"}; a plain text (what earlier versions kept) is read as a
    // message of that text and the code vendorError.
    std::string encoded() const;
    static ReadingFailure decoded(const std::string& text);
};

// The latest reading of one product as every Tallywick process of the user shares it: the
// last good snapshot with the time it was fetched, and how the latest attempt went.
struct StoredReading {
    ProductID product{};
    std::optional<UsageSnapshot> snapshot;  // the last good one
    std::optional<TimePoint> fetchedAt;     // when that snapshot was fetched
    std::optional<TimePoint> attemptedAt;   // the latest attempt, good or not
    bool askedRemote = false;               // the latest attempt asked a vendor's endpoint
    std::optional<ReadingFailure> error;    // the latest attempt's failure; none after a success
    ReadingHold hold = ReadingHold::none;
    int backoffStep = 0;  // back-offs in a row without a usable retry-after
    // No attempt before this: the back-off of rateLimited and unavailable, else the next
    // automatic ask of a remote source (its spacing with the jitter drawn when it was asked).
    std::optional<TimePoint> notBefore;
    std::string credential;  // fingerprint of the credential at the latest attempt

    bool operator==(const StoredReading&) const = default;
};

// The shared store of the latest readings: one small SQLite database in the user's state
// directory ($XDG_STATE_HOME/tallywick/readings.sqlite3, mode 0600), written in short
// transactions in WAL mode, so that any number of processes read and write it at once and a
// process killed at any moment leaves it whole.
//
// It is a cache: nothing here throws, a database that cannot be opened only means that every
// process asks for itself (one warning line), and a corrupt one is moved aside to
// readings.sqlite3.corrupt and started anew. Thread-safe.
class ReadingStore {
public:
    using WarningSink = std::function<void(const std::string& line)>;

    // `quiet`: a database that cannot be used is not warned about (problem() tells why), for a
    // caller that has another place to keep readings.
    explicit ReadingStore(std::filesystem::path path, WarningSink warningSink = {}, bool quiet = false);
    ~ReadingStore();
    ReadingStore(const ReadingStore&) = delete;
    ReadingStore& operator=(const ReadingStore&) = delete;

    // $XDG_STATE_HOME/tallywick/readings.sqlite3 (default ~/.local/state/…).
    static std::filesystem::path defaultPath(const EnvironmentProviding& environment);

    const std::filesystem::path& path() const { return path_; }
    // Where the per-product lock files live: locks/ beside the database.
    std::filesystem::path lockDirectory() const;
    bool isAvailable() const;
    // Why the database cannot be used, without what follows from it; none while it can.
    std::optional<std::string> problem() const;

    std::optional<StoredReading> load(ProductID product) const;
    // Every reading that can be read back; rows that cannot are left out.
    std::vector<StoredReading> all() const;
    // Replaces the product's reading; false when it could not be written.
    bool save(const StoredReading& reading);

    // The snapshot as the store keeps it (JSON text), and back. Decoding never throws:
    // anything that is not a snapshot this version wrote gives none.
    static std::string encodeSnapshot(const UsageSnapshot& snapshot);
    static std::optional<UsageSnapshot> decodeSnapshot(std::string_view text);

private:
    void open();
    bool setUp();
    void setAsideAndReopen(const std::string& cause);
    // `what`: the sentence to warn with, its {path} and {message} filled here.
    void failed(int code, const std::string& what);
    void warnOnce(const std::string& text);
    // The database cannot be used: closed, why kept, and said once unless quiet.
    void unusable(const std::string& problem);

    const std::filesystem::path path_;
    const WarningSink warningSink_;
    const bool quiet_;
    std::optional<std::string> problem_;
    mutable std::recursive_mutex mutex_;
    sqlite3* db_ = nullptr;
    std::set<std::string> warned_;
};

std::string_view rawValue(ReadingHold hold);

}  // namespace tallywick
