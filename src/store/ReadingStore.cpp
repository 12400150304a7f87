/*
 * Keeps each product's latest reading in one SQLite file that every process of the user shares,
 * together with the error, hold, back-off step, not-before time and credential the coordinator
 * decides from. The constructor runs open(): it makes the directory with mode 0700, refuses a lock
 * path that is not a folder, creates the file with mode 0600, opens it with SQLite and retries
 * set-up while other processes hold it. A damaged or foreign file is renamed aside and open() runs
 * again. Any other failure closes the connection, records the problem and warns once; afterwards
 * load() and all() return nothing and save() returns false. Every public call takes mutex_, and
 * snapshots and failures are kept as JSON text in their columns.
 */
#include "store/ReadingStore.h"

#include "providers/ProviderCatalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "model/JsonDecoding.h"
#include "model/Translation.h"
#include "model/UsageJson.h"
#include "platform/Paths.h"
#include "platform/PosixFile.h"
#include "platform/WarningLine.h"
#include "store/SqliteSupport.h"
#include "store/StoreFiles.h"

namespace fs = std::filesystem;

namespace tallywick {

using namespace sqlite_support;
using json = nlohmann::json;

namespace {

constexpr int schemaVersion = 1;
// Passed to openDatabase as the busy wait, so a file another program holds costs this process
// about a quarter of a second per call before the call reports busy.
constexpr int busyMilliseconds = 250;

std::string cannotOpen(const fs::path& path, const std::string& reason) {
    return formatText(tr("cannot open the usage cache {path}: {reason}"),
                      {{"path", path.string()}, {"reason", reason}});
}

// The sentences failed() fills with the cache's path and SQLite's message.
std::string readFailed() { return tr("reading the usage cache {path} failed: {message}"); }
std::string writeFailed() { return tr("writing the usage cache {path} failed: {message}"); }

// One row per product, keyed by the product's raw value, so saving replaces that product's row.
// The hold default 'none' is what rawValue(ReadingHold::none) writes. The column order matches
// selectColumns, whose indices 0 to 9 readingFromRow reads.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS readings (
    product TEXT PRIMARY KEY,
    snapshot TEXT,
    fetched_at INTEGER,
    attempted_at INTEGER,
    asked_remote INTEGER NOT NULL DEFAULT 0,
    error TEXT,
    hold TEXT NOT NULL DEFAULT 'none',
    backoff_step INTEGER NOT NULL DEFAULT 0,
    not_before INTEGER,
    credential TEXT NOT NULL DEFAULT ''
);
)sql";

// Times are kept as microseconds since 1970.
std::int64_t toMicroseconds(TimePoint time) {
    // The cast truncates toward zero, so 1500 ns is kept as 1 µs and a reading loses at most its
    // sub-microsecond part.
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}
// None for a value the clock cannot hold (it counts nanoseconds: about ±292 years around 1970);
// only a damaged or foreign row holds one.
std::optional<TimePoint> fromMicroseconds(std::int64_t value) {
    // Dividing by 1000 bounds the value before the cast multiplies it by 1000 into the clock's
    // units, so the conversion cannot overflow.
    constexpr std::int64_t limit = std::numeric_limits<TimePoint::duration::rep>::max() / 1000;
    if (value > limit || value < -limit) return std::nullopt;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(value)));
}
std::optional<std::int64_t> optionalMicroseconds(const std::optional<TimePoint>& time) {
    if (!time) return std::nullopt;
    return toMicroseconds(*time);
}
// Gives none both for a NULL column and for a value fromMicroseconds rejects; callers treat the
// two alike.
std::optional<TimePoint> optionalTime(std::optional<std::int64_t> value) {
    if (!value) return std::nullopt;
    return fromMicroseconds(*value);
}

// The inverse of rawValue over the four holds; any other text gives none, and readingFromRow then
// reads the hold as none.
std::optional<ReadingHold> holdFromRaw(std::string_view raw) {
    for (auto hold :
         {ReadingHold::none, ReadingHold::rateLimited, ReadingHold::unavailable, ReadingHold::unauthorized}) {
        if (rawValue(hold) == raw) return hold;
    }
    return std::nullopt;
}

// Writes the case name plus only the field that case carries: a method for authenticated and
// needsLogin, a text for unavailable and failed, nothing more for needsAPIKey. authStateFromJson
// reads back the same shape.
json authStateToJson(const AuthState& state) {
    json object{{"case", state.caseName()}};
    switch (state.kind()) {
        case AuthState::Case::authenticated:
        case AuthState::Case::needsLogin:
            object["method"] = rawValue(state.method());
            break;
        case AuthState::Case::unavailable:
        case AuthState::Case::failed:
            object["text"] = toJson(state.text());
            break;
        case AuthState::Case::needsAPIKey:
            break;
    }
    return object;
}

// Reads a required string field and maps it to E; a missing field or an unknown value throws,
// which ends decoding of the whole object.
template <typename E>
E enumFrom(const json& object, const char* key) {
    auto raw = jsondecode::requiredString(object, key);
    auto value = fromRawValue<E>(raw);
    if (!value)
        throw JsonDecodingError(
            formatText(tr("unknown value of the field “{field}”: {value}"), {{"field", key}, {"value", raw}}));
    return *value;
}

// Mirrors authStateToJson case by case; an unknown case name throws rather than choosing a default
// state.
AuthState authStateFromJson(const json& object) {
    jsondecode::requireObject(object, "AuthState");
    auto name = jsondecode::requiredString(object, "case");
    if (name == "authenticated") return AuthState::authenticated(enumFrom<AuthMethod>(object, "method"));
    if (name == "needsLogin") return AuthState::needsLogin(enumFrom<AuthMethod>(object, "method"));
    if (name == "unavailable") return AuthState::unavailable(messageFromJson(object.at("text")));
    if (name == "failed") return AuthState::failed(messageFromJson(object.at("text")));
    if (name == "needsAPIKey") return AuthState::needsAPIKey();
    throw JsonDecodingError(formatText(tr("unknown login state: {state}"), {{"state", name}}));
}

}  // namespace

// These strings are what the hold column stores and holdFromRaw matches, so changing one leaves
// rows written earlier unreadable as that hold.
std::string_view rawValue(ReadingHold hold) {
    switch (hold) {
        case ReadingHold::none:
            return "none";
        case ReadingHold::rateLimited:
            return "rateLimited";
        case ReadingHold::unavailable:
            return "unavailable";
        case ReadingHold::unauthorized:
            return "unauthorized";
    }
    // Reached only for a value outside the four named holds, which is then stored as none.
    return "none";
}

// Texts that are not valid UTF-8 are replaced rather than making dump() throw, so a save never
// fails on a vendor's message.
std::string ReadingFailure::encoded() const {
    return json{{"code", rawValue(code)}, {"message", toJson(message)}}.dump(-1, ' ', false,
                                                                             json::error_handler_t::replace);
}

ReadingFailure ReadingFailure::decoded(const std::string& text) {
    // Parsing without exceptions turns malformed text into a discarded value, which fails
    // is_object() below.
    auto object = json::parse(text, nullptr, false);
    if (object.is_object() && object.contains("message")) {
        try {
            ReadingFailure failure;
            failure.message = messageFromJson(object.at("message"));
            if (auto code = jsondecode::optionalString(object, "code")) {
                // An unknown code becomes vendorError; a missing code leaves the code
                // ReadingFailure starts with.
                failure.code = providerErrorCodeFromRawValue(*code).value_or(ProviderErrorCode::vendorError);
            }
            return failure;
        } catch (const std::exception&) {
        }
    }
    // Text that is not a JSON object with a message, or that fails to decode, is still shown:
    // whole and verbatim, as a vendor error.
    return {ProviderErrorCode::vendorError, Message::verbatim(text)};
}

// lastUpdated is stored as microseconds since 1970 like the table's time columns, and
// decodeSnapshot rejects a value the clock cannot hold.
std::string ReadingStore::encodeSnapshot(const UsageSnapshot& s) {
    json windows = json::array();
    for (const auto& w : s.windows) windows.push_back(toJson(w));
    json groups = json::array();
    for (const auto& g : s.detailGroups) groups.push_back(toJson(g));
    json notes = json::array();
    for (const auto& note : s.notes) notes.push_back(toJson(note));
    json object{{"product", toJson(s.product)},
                {"planName", toJson(s.planName)},
                {"subscriptionStatus", rawValue(s.subscriptionStatus)},
                {"authState", authStateToJson(s.authState)},
                {"windows", windows},
                {"lastUpdated", toMicroseconds(s.lastUpdated)},
                {"source", rawValue(s.source)},
                {"notes", notes},
                {"detailGroups", groups}};
    // Texts from a source may hold bytes that are not UTF-8; they are kept replaced, not lost.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<UsageSnapshot> ReadingStore::decodeSnapshot(std::string_view text) {
    // Parsing without exceptions, so malformed text yields a non-object and the snapshot reads as
    // absent rather than throwing.
    json object = json::parse(text.begin(), text.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    try {
        UsageSnapshot s;
        // The product is the catalogue's entry for the kept id: names and capabilities come from
        // this program, never from the file, so a row cannot relabel one product as another.
        s.product = ProviderCatalog::product(productDescriptorFromJson(object.at("product")).id);
        s.planName = messageFromJson(object.at("planName"));
        s.subscriptionStatus = enumFrom<SubscriptionStatus>(object, "subscriptionStatus");
        s.authState = authStateFromJson(object.at("authState"));
        const json* windows = jsondecode::optionalArray(object, "windows");
        // Windows and lastUpdated are required and a snapshot without them is dropped; notes and
        // detail groups may be missing and are then empty.
        if (!windows) return std::nullopt;
        for (const auto& w : *windows) s.windows.push_back(quotaWindowFromJson(w));
        auto lastUpdated = jsondecode::optionalInt64(object, "lastUpdated");
        if (!lastUpdated) return std::nullopt;
        auto updated = fromMicroseconds(*lastUpdated);
        if (!updated) return std::nullopt;
        s.lastUpdated = *updated;
        s.source = enumFrom<SnapshotSource>(object, "source");
        if (const json* notes = jsondecode::optionalArray(object, "notes")) {
            for (const auto& note : *notes) {
                s.notes.push_back(messageFromJson(note));
            }
        }
        if (const json* groups = jsondecode::optionalArray(object, "detailGroups")) {
            for (const auto& g : *groups) s.detailGroups.push_back(usageDetailGroupFromJson(g));
        }
        return s;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The path is resolved once here; open() runs under the mutex, and when it fails the store stays
// in place as unavailable, with problem() saying why.
ReadingStore::ReadingStore(fs::path path, WarningSink warningSink, bool quiet)
    : path_(store_files::resolvedDatabasePath(path)), warningSink_(std::move(warningSink)), quiet_(quiet) {
    std::lock_guard lock(mutex_);
    open();
}

ReadingStore::~ReadingStore() {
    if (db_) sqlite3_close_v2(db_);
}

fs::path ReadingStore::defaultPath(const EnvironmentProviding& environment) {
    return applicationStateDirectory(environment) / "readings.sqlite3";
}

// A sibling folder of the database file; open() refuses the store when something that is not a
// folder already sits at this path.
fs::path ReadingStore::lockDirectory() const { return path_.parent_path() / "locks"; }

bool ReadingStore::isAvailable() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

std::optional<std::string> ReadingStore::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

// After this the store answers as absent: isAvailable() is false, load() gives none and save()
// gives false. problem() keeps the reason even when quiet_ suppresses the warning.
void ReadingStore::unusable(const std::string& problem) {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    problem_ = problem;
    if (quiet_) return;
    // TRANSLATORS: {problem} says why the usage cache cannot be used.
    warnOnce(formatText(tr("{problem}; each process will ask the vendors itself"), {{"problem", problem}}));
}

void ReadingStore::warnOnce(const std::string& text) {
    // warned_ remembers every text already written, so a repeated failure on each load or save
    // prints one line in all.
    if (!warned_.insert(text).second) return;
    writeWarningLine(warningSink_, text);
}

// Run by the constructor and again by setAsideAndReopen(); it first closes any connection and
// clears the old problem so the new attempt starts clean.
void ReadingStore::open() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    problem_.reset();
    std::error_code error;
    fs::path directory = path_.parent_path();
    if (!directory.empty() && !fs::exists(directory, error)) {
        // The parents are made with default modes, then the last folder with mkdir so it gets 0700
        // exactly; EEXIST is accepted because another process starting at the same moment may
        // create it first.
        fs::create_directories(directory.parent_path(), error);
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
            unusable(formatText(tr("cannot create the usage cache directory {path}: {reason}"),
                                {{"path", directory.string()}, {"reason", describeFileError(errno)}}));
            return;
        }
    }
    if (!directory.empty()) {
        if (auto problem = store_files::problemWithDirectory(directory)) {
            unusable(cannotOpen(directory, *problem));
            return;
        }
    }
    {
        struct stat locks {};
        // lstat does not follow links, so a symbolic link named locks counts as not a folder.
        if (::lstat(lockDirectory().c_str(), &locks) == 0 && !S_ISDIR(locks.st_mode)) {
            unusable(formatText(tr("the lock folder {path} of the usage cache is not a folder"),
                                {{"path", lockDirectory().string()}}));
            return;
        }
    }
    // The SetupLock object lives until open() returns, covering file creation, opening and set-up
    // below.
    SetupLock setup(path_);
    // Created by us with mode 0600 before SQLite sees it; its -wal and -shm files take the
    // database file's mode.
    // The descriptor is closed before SQLite opens the file: closing any descriptor of a file
    // drops every POSIX lock this process holds on it, SQLite's included.
    {
        // O_NOFOLLOW refuses a symbolic link at the database path, and O_CREAT with 0600 makes a
        // new file private before SQLite writes into it.
        FileDescriptor file(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.isOpen()) {
            unusable(cannotOpen(path_, describeFileError(errno)));
            return;
        }
        if (auto problem = store_files::problemWithFile(file.get(), path_)) {
            unusable(cannotOpen(path_, *problem));
            return;
        }
    }
    // A cache must not hold a front end up: another program holding the file costs a moment,
    // then this run goes on without it.
    if (auto failure = openDatabase(path_.string(), false, db_, busyMilliseconds)) {
        // Only a file SQLite reports as corrupt is moved aside; any other open failure leaves the
        // file where it is and the store unusable.
        if (failure->corrupt) {
            setAsideAndReopen(failure->message);
        } else {
            unusable(cannotOpen(path_, failure->message));
        }
        return;
    }
    // Processes that start together all find a new file: while one of them creates the table
    // or switches to WAL, the others are refused for a moment and try again.
    bool ready = false;
    // A two-second budget with 20 ms pauses allows roughly a hundred set-up attempts while other
    // processes finish creating the file.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // setUp() returns false only for failures worth retrying; it returns true both when set-up is
    // done and when it has closed db_ (set aside or newer version), so the loop also ends on a
    // null db_.
    while (db_ && !(ready = setUp()) && std::chrono::steady_clock::now() < giveUpAt) {
        // Corruption does not clear on retrying, so it stops the loop at once and is handled
        // below.
        if (isCorruption(sqlite3_extended_errcode(db_))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!db_) return;  // set aside and reopened, or left to a newer version
    if (!ready) {
        // Still not ready after the budget: the connection is closed, and only a corrupt file is
        // moved aside.
        auto failure = closeAfterFailedSetup(db_);
        if (failure.corrupt) {
            setAsideAndReopen(failure.message);
        } else {
            unusable(formatText(tr("cannot use the usage cache {path}: {reason}"),
                                {{"path", path_.string()}, {"reason", failure.message}}));
        }
    }
}

// Returns false for a failure another attempt may overcome, true once the file is ready or has
// been handled by setting it aside or leaving it unusable.
bool ReadingStore::setUp() {
    // WAL lets several processes read while one writes; NORMAL sync trades some durability on
    // power loss for fewer disk flushes, which a cache can afford.
    if (execute(db_, "PRAGMA journal_mode=WAL") != SQLITE_OK) return false;
    if (execute(db_, "PRAGMA synchronous=NORMAL") != SQLITE_OK) return false;
    Statement version(db_, "PRAGMA user_version");
    if (!version.ok() || version.step() != SQLITE_ROW) return false;
    if (version.integer(0) == schemaVersion) {
        // A file whose table is not ours (or is torn in a way SQLite did not notice) is corrupt.
        Statement probe(db_,
                        "SELECT product, snapshot, fetched_at, attempted_at, asked_remote, error, hold, "
                        "backoff_step, not_before, credential FROM readings LIMIT 0");
        // Masking the extended code gives the primary one: SQLITE_ERROR means the table or a
        // column is missing, so the file is not ours; any other code, such as busy, is tried
        // again.
        if (!probe.ok() && (probe.code() & 0xFF) != SQLITE_ERROR) return false;  // busy: try again
        if (!probe.ok()) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            setAsideAndReopen(tr("the table does not match"));
            return true;
        }
        return true;
    }
    if (version.integer(0) == 0) {
        // Not stamped by us: a new file has no tables; one with tables belongs to another program
        // and is set aside before anything of ours is written into it.
        Statement tables(db_, "SELECT count(*) FROM sqlite_master");
        if (!tables.ok() || tables.step() != SQLITE_ROW) return false;
        // A file with tables but no version stamp is moved aside before any table of ours is
        // created in it.
        if (tables.integer(0) > 0) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            setAsideAndReopen(tr("it is not a Tallywick usage cache"));
            return true;
        }
    }
    // unusable() closes the connection, so returning true ends the retry loop with db_ null and
    // the file untouched.
    if (version.integer(0) > schemaVersion) {
        // Written by a newer Tallywick: left alone.
        unusable(formatText(tr("the usage cache {path} was made by a newer Tallywick"), {{"path", path_.string()}}));
        return true;
    }
    // The table and the version stamp are written in one transaction, so another process either
    // sees both or sees a file still stamped 0.
    WriteTransaction transaction(db_);
    if (!transaction.began()) return false;
    if (execute(db_, schema) != SQLITE_OK) return false;
    if (execute(db_, ("PRAGMA user_version=" + std::to_string(schemaVersion)).c_str()) != SQLITE_OK) return false;
    return transaction.commit() == SQLITE_OK;
}

void ReadingStore::setAsideAndReopen(const std::string& cause) {
    // Only a cache: one copy is kept for a look, replacing any earlier one.
    std::string aside = path_.string() + ".corrupt";
    // rename replaces an earlier .corrupt file, which is why only the latest damaged copy is kept.
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        unusable(formatText(tr("the usage cache {path} is damaged ({cause}) and cannot be moved aside: {reason}"),
                            {{"path", path_.string()}, {"cause", cause}, {"reason", describeFileError(errno)}}));
        return;
    }
    // The -wal and -shm files are moved with the database so the fresh file does not open against
    // the damaged file's journal.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::string journal = path_.string() + suffix;
        struct stat existing {};
        if (::lstat(journal.c_str(), &existing) == 0) ::rename(journal.c_str(), (aside + suffix).c_str());
    }
    warnOnce(formatText(tr("the usage cache {path} was damaged ({cause}); it was moved to {aside} and made anew"),
                        {{"path", path_.string()}, {"cause", cause}, {"aside", aside}}));
    open();
}

void ReadingStore::failed(int code, const std::string& what) {
    // The connection's message is more specific while it is open; after the store was closed only
    // the code can be described.
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    // A damaged file is moved aside and made anew; a busy file only warns once; any other failure
    // warns with the caller's sentence filled in.
    if (isCorruption(code)) {
        setAsideAndReopen(message);
        return;
    }
    if (isBusy(code)) {
        // One quiet line however often it happens: the numbers still come, only unshared.
        warnOnce(formatText(tr("the usage cache {path} is held by another program; this run goes on without it"),
                            {{"path", path_.string()}}));
        return;
    }
    warnOnce(formatText(what, {{"path", path_.string()}, {"message", message}}));
}

namespace {

// Reads the columns in selectColumns order. A snapshot is kept only with a fetch time and only
// when it names this row's product. backoff_step is clamped into 0…100, so a stored 250 reads as
// 100 and −3 as 0.
StoredReading readingFromRow(const Statement& row, ProductID product) {
    StoredReading r;
    r.product = product;
    if (auto text = row.optionalText(1)) r.snapshot = ReadingStore::decodeSnapshot(*text);
    // The row's key says whose reading it is: a snapshot that names another product (a damaged
    // or edited row) is not shown in its place.
    if (r.snapshot && r.snapshot->id() != product) r.snapshot.reset();
    r.fetchedAt = r.snapshot ? optionalTime(row.optionalInteger(2)) : std::nullopt;
    if (!r.fetchedAt) r.snapshot.reset();
    r.attemptedAt = optionalTime(row.optionalInteger(3));
    r.askedRemote = row.integer(4) != 0;
    if (auto text = row.optionalText(5)) r.error = ReadingFailure::decoded(*text);
    r.hold = holdFromRaw(row.text(6)).value_or(ReadingHold::none);
    r.backoffStep = static_cast<int>(std::clamp<std::int64_t>(row.integer(7), 0, 100));
    r.notBefore = optionalTime(row.optionalInteger(8));
    r.credential = row.text(9);
    return r;
}

constexpr const char* selectColumns =
    "SELECT product, snapshot, fetched_at, attempted_at, asked_remote, error, hold, backoff_step, not_before, "
    "credential FROM readings";

}  // namespace

// Gives none for no row, an unavailable store or a failed read. failed() may reopen or close the
// store, hence the const_cast in a const method.
std::optional<StoredReading> ReadingStore::load(ProductID product) const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    Statement select(db_, (std::string(selectColumns) + " WHERE product = ?1").c_str());
    if (!select.ok()) {
        const_cast<ReadingStore*>(this)->failed(select.code(), readFailed());
        return std::nullopt;
    }
    select.bind(1, std::string(rawValue(product)));
    int code = select.step();
    if (code == SQLITE_ROW) return readingFromRow(select, product);
    if (code != SQLITE_DONE) const_cast<ReadingStore*>(this)->failed(code, readFailed());
    return std::nullopt;
}

// Rows whose product text is not a known ProductID are skipped, so products this program does not
// know never reach the caller.
std::vector<StoredReading> ReadingStore::all() const {
    std::lock_guard lock(mutex_);
    std::vector<StoredReading> result;
    if (!db_) return result;
    Statement select(db_, (std::string(selectColumns) + " ORDER BY product").c_str());
    if (!select.ok()) {
        const_cast<ReadingStore*>(this)->failed(select.code(), readFailed());
        return result;
    }
    int code;
    while ((code = select.step()) == SQLITE_ROW) {
        if (auto product = fromRawValue<ProductID>(select.text(0))) result.push_back(readingFromRow(select, *product));
    }
    if (code != SQLITE_DONE) const_cast<ReadingStore*>(this)->failed(code, readFailed());
    return result;
}

// INSERT OR REPLACE overwrites the product's whole row, so every field of the reading is written
// each time, including ones left empty.
bool ReadingStore::save(const StoredReading& r) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    int code;
    {
        Statement upsert(db_,
                         "INSERT OR REPLACE INTO readings (product, snapshot, fetched_at, attempted_at, asked_remote, "
                         "error, hold, backoff_step, not_before, credential) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                         "?9, ?10)");
        if (!upsert.ok()) {
            failed(upsert.code(), writeFailed());
            return false;
        }
        upsert.bind(1, std::string(rawValue(r.product)));
        upsert.bind(2, r.snapshot ? std::optional<std::string>(encodeSnapshot(*r.snapshot)) : std::nullopt);
        // fetched_at is written only with a snapshot, matching readingFromRow, which drops a
        // snapshot that has no fetch time.
        upsert.bind(3, r.snapshot ? optionalMicroseconds(r.fetchedAt) : std::nullopt);
        upsert.bind(4, optionalMicroseconds(r.attemptedAt));
        upsert.bind(5, std::int64_t(r.askedRemote ? 1 : 0));
        upsert.bind(6, r.error ? std::optional<std::string>(r.error->encoded()) : std::nullopt);
        upsert.bind(7, std::string(rawValue(r.hold)));
        upsert.bind(8, std::int64_t(r.backoffStep));
        upsert.bind(9, optionalMicroseconds(r.notBefore));
        upsert.bind(10, r.credential);
        code = upsert.step();
    }
    // The statement's block ends before failed() runs, which may close the connection and open a
    // new one.
    if (code != SQLITE_DONE) {
        failed(code, writeFailed());
        return false;
    }
    return true;
}

}  // namespace tallywick
