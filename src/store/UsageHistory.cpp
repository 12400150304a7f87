/*
 * Keeps a local SQLite history of quota readings for each product's windows, plus one alert record
 * per window. open() makes a private directory and a 0600 file, opens the database, and lets
 * setUp() create or migrate the schema, moving aside files that are damaged or not ours. record()
 * and insert() each write their readings in one transaction, and record() also prunes old rows now
 * and then; forEachRecord() serves every reader and drops rows that fail plausibility checks. Each
 * public method takes mutex_. Corruption found in the middle of a write is kept in corruption_ and
 * handled at the start of the next write call. Warnings reach the sink once per distinct text.
 */
#include "store/UsageHistory.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include <nlohmann/json.hpp>

#include "model/Translation.h"
#include "platform/Paths.h"
#include "platform/PosixFile.h"
#include "platform/WarningLine.h"
#include "store/SqliteSupport.h"
#include "store/StoreFiles.h"

namespace fs = std::filesystem;

namespace tallywick {

using namespace sqlite_support;

namespace {

// The warning used when the directory, the file or the database cannot be opened, with the path
// and the cause filled in.
std::string cannotOpen(const fs::path& path, const std::string& reason) {
    return formatText(tr("cannot open the usage history {path}: {reason}; no usage history is recorded this time"),
                      {{"path", path.string()}, {"reason", reason}});
}

// The sentences failed() fills with SQLite's message.
std::string recordingFailed() { return tr("recording the usage history failed: {message}"); }
std::string writingFailed() { return tr("writing the usage history failed: {message}"); }
std::string cleaningFailed() { return tr("cleaning up the usage history failed: {message}"); }
std::string alertRecordFailed() { return tr("recording the quota alerts failed: {message}"); }

// 1: windows named by their (translated) titles. 2: windows named by their stable identifiers,
// the title kept as a message for display.
constexpr int schemaVersion = 2;

// A window row is known by its (product, window_id) pair. Readings are keyed by (window, time), so
// a window holds at most one reading per second, and INSERT OR REPLACE depends on that key. Alerts
// hold one row per window. Because of IF NOT EXISTS, running this on a version-2 or freshly
// migrated database only adds the tables that are missing.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS windows (
    id INTEGER PRIMARY KEY,
    product TEXT NOT NULL,
    window_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    unit TEXT NOT NULL,
    UNIQUE (product, window_id)
);
CREATE TABLE IF NOT EXISTS readings (
    window INTEGER NOT NULL REFERENCES windows (id),
    time INTEGER NOT NULL,
    used INTEGER,
    limit_amount INTEGER,
    remaining INTEGER,
    reset INTEGER,
    PRIMARY KEY (window, time)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS alerts (
    window INTEGER PRIMARY KEY REFERENCES windows (id),
    cycle_reset INTEGER,
    fired TEXT NOT NULL
);
)sql";

// Reset dates that a source computes from "seconds until reset" move by a second or two
// between readings; within this they count as the same.
constexpr std::int64_t resetTolerance = 60;
// record() calls removeExpired at most once per this interval, unless the clock has gone
// backwards.
constexpr auto expiryInterval = std::chrono::hours(1);

// Whole seconds, truncated by duration_cast. Two readings of one window in the same second
// therefore share a primary key, and the later one replaces the earlier.
std::int64_t toSeconds(TimePoint time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}
TimePoint fromSeconds(std::int64_t seconds) { return TimePoint(std::chrono::seconds(seconds)); }

// A UTC stamp in the form YYYYMMDDTHHMMSSZ, taken with gmtime_r so the local time zone has no
// effect. It names files that have been set aside.
std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Seconds since 1970 that a reading can carry: from 2000 to 2200.
bool plausibleTime(std::int64_t seconds) { return seconds >= 946684800 && seconds <= 7258118400; }

// An amount as a source reports it: used and limit are never negative; remaining may be
// (spent beyond the limit), but not beyond any real plan.
bool plausibleAmount(std::optional<std::int64_t> amount, bool mayBeNegative) {
    constexpr std::int64_t largest = 1'000'000'000'000'000;  // 10^18: far beyond any plan
    if (!amount) return true;
    // An absent amount passes, since the columns may be NULL. Only remaining may go below zero,
    // and no further than -10^18.
    return *amount <= largest && *amount >= (mayBeNegative ? -largest : 0);
}

std::optional<TimePoint> optionalTime(std::optional<std::int64_t> seconds) {
    if (!seconds) return std::nullopt;
    return fromSeconds(*seconds);
}

std::optional<std::int64_t> optionalSeconds(std::optional<TimePoint> time) {
    if (!time) return std::nullopt;
    return toSeconds(*time);
}

// Two absent dates count as the same; absent against present does not. Two present dates match
// within 60 s: 1000 and 1059 match, 1000 and 1061 do not.
bool sameReset(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    if (!a || !b) return a == b;
    return std::llabs(*a - *b) <= resetTolerance;
}

// Values come out in the set's sorted order, separated by commas. An empty set gives an empty
// string, and split() returns an empty set for it.
std::string joined(const std::set<std::string>& values) {
    std::string text;
    for (const auto& value : values) {
        if (!text.empty()) text += ",";
        text += value;
    }
    return text;
}

// Empty pieces are dropped, so "a,,b" gives {a, b} and "" gives nothing. The loop runs while start
// <= size so that the piece after the last comma is read. Setting start past the end stops it.
std::set<std::string> split(const std::string& text) {
    std::set<std::string> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) values.insert(text.substr(start, comma - start));
        start = comma + 1;
    }
    return values;
}

}  // namespace

// Version 1 named a window by product, kind and title, the title in the language of the process
// that recorded it. Each window keeps its row (and so its readings and alerts) and gets an
// identifier: "<product>:<kind>" when it was its product's only window of that kind, else the
// title's slug after it.
constexpr const char* migrationFromVersion1 = R"sql(
CREATE TABLE windows_v2 (
    id INTEGER PRIMARY KEY,
    product TEXT NOT NULL,
    window_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    unit TEXT NOT NULL,
    UNIQUE (product, window_id)
);
)sql";

// Runs inside setUp's write transaction, so a false return makes setUp fail before the commit. All
// old rows are read, and the select finishes, before any insert.
bool migrateFromVersion1(sqlite3* db) {
    if (execute(db, migrationFromVersion1) != SQLITE_OK) return false;
    struct Row {
        std::int64_t id;
        std::string product, kind, title, unit;
    };
    std::vector<Row> rows;
    {
        Statement select(db, "SELECT id, product, kind, title, unit FROM windows ORDER BY id");
        if (!select.ok()) return false;
        while (select.step() == SQLITE_ROW) {
            rows.push_back({select.integer(0), select.text(1), select.text(2), select.text(3), select.text(4)});
        }
    }
    // Counts windows for each product and kind. A kind that occurs once becomes
    // "<product>:<kind>"; a kind shared by two windows gives each one ":" plus its title's slug.
    std::map<std::string, int> perKind;
    for (const auto& row : rows) ++perKind[row.product + "\n" + row.kind];
    Statement insert(
        db, "INSERT INTO windows_v2 (id, product, window_id, kind, title, unit) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert.ok()) return false;
    std::set<std::string> taken;
    for (const auto& row : rows) {
        std::string id = row.product + ":" + row.kind;
        if (perKind[row.product + "\n" + row.kind] > 1) id += ":" + identifierSlug(row.title);
        // If two titles give the same slug, UNIQUE would reject the second. It gets its old row id
        // added instead, for example "p:k:x-7".
        if (!taken.insert(row.product + "\n" + id).second) {
            id += "-" + std::to_string(row.id);
            taken.insert(row.product + "\n" + id);
        }
        insert.reset();
        insert.bind(1, row.id);
        insert.bind(2, row.product);
        insert.bind(3, id);
        insert.bind(4, row.kind);
        // The old plain title is stored as JSON text, the format titleFromColumn reads in version
        // 2.
        insert.bind(5, nlohmann::json(row.title).dump());
        insert.bind(6, row.unit);
        if (insert.step() != SQLITE_DONE) return false;
    }
    // The drop and rename come only after every row is copied. Row ids are kept, so
    // readings.window and alerts.window still point at the right windows.
    return execute(db, "DROP TABLE windows; ALTER TABLE windows_v2 RENAME TO windows;") == SQLITE_OK;
}

// The title column holds a message as JSON; anything else is shown as it is.
Message titleFromColumn(const std::string& text) {
    // Parsed with exceptions turned off, so invalid JSON is reported as discarded. messageFromJson
    // may throw on valid JSON that is not a message; that text is then shown verbatim.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded()) {
        try {
            return messageFromJson(value);
        } catch (const std::exception&) {
        }
    }
    return Message::verbatim(text);
}

// Rebuilds the quota window from the stored fields. samples() uses it to compute remainingRatio.
QuotaWindow UsageHistoryRecord::window() const {
    QuotaWindow w;
    w.kind = kind;
    w.title = title;
    w.limit = limit;
    w.used = used;
    w.remaining = remaining;
    w.unit = unit;
    w.resetDate = resetDate;
    return w;
}

UsageHistory::UsageHistory(fs::path path, WarningSink warningSink)
    : UsageHistory(std::move(path), std::move(warningSink), false) {}

// An in-memory path such as ":memory:" is used as given; a file path goes through
// store_files::resolvedDatabasePath. open() runs under mutex_, as every other caller of it does.
UsageHistory::UsageHistory(fs::path path, WarningSink warningSink, bool inMemory)
    : path_(inMemory ? std::move(path) : store_files::resolvedDatabasePath(path)),
      warningSink_(std::move(warningSink)),
      inMemory_(inMemory) {
    std::lock_guard lock(mutex_);
    open();
}

// An in-memory history with an empty warning sink. open() then skips the directory and file
// checks, and setAsideAndReopen does nothing.
std::shared_ptr<UsageHistory> UsageHistory::inMemory() {
    return std::shared_ptr<UsageHistory>(new UsageHistory(":memory:", {}, true));
}

UsageHistory::~UsageHistory() {
    if (db_) sqlite3_close_v2(db_);
}

fs::path UsageHistory::defaultPath(const EnvironmentProviding& environment) {
    return applicationStateDirectory(environment) / "history.sqlite3";
}

bool UsageHistory::isAvailable() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

// Matches on the exact text. The same failure repeated across many calls is written once for the
// life of the object.
void UsageHistory::warnOnce(const std::string& text) {
    if (!warned_.insert(text).second) return;
    writeWarningLine(warningSink_, text);
}

// Closes any current connection first, because setAsideAndReopen calls this again. On every
// failure path db_ is left null, which makes the writes return early.
void UsageHistory::open() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    std::optional<SetupLock> setup;  // held until the database is set up
    if (!inMemory_) {
        // The directory is private to the user; created here when missing.
        std::error_code error;
        fs::path directory = path_.parent_path();
        if (!directory.empty() && !fs::exists(directory, error)) {
            // The parents are made with the default mode, then the last directory alone with mkdir
            // 0700 so that it is private. EEXIST is accepted in case the directory appeared in the
            // meantime.
            fs::create_directories(directory.parent_path(), error);
            if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
                warnOnce(formatText(tr("cannot create the usage history directory {path}: {reason}; no usage history "
                                       "is recorded this time"),
                                    {{"path", directory.string()}, {"reason", describeFileError(errno)}}));
                return;
            }
        }
        if (!directory.empty()) {
            if (auto problem = store_files::problemWithDirectory(directory)) {
                warnOnce(cannotOpen(directory, *problem));
                return;
            }
        }
        setup.emplace(path_);
        // Created by us with mode 0600 before SQLite sees it; SQLite gives its -wal and -shm
        // files the database file's mode.
        FileDescriptor file(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        // The file is opened here only to create it with mode 0600 and check it. O_NOFOLLOW
        // refuses a symbolic link as the final component; SQLite opens the path itself afterwards.
        if (!file.isOpen()) {
            warnOnce(cannotOpen(path_, describeFileError(errno)));
            return;
        }
        if (auto problem = store_files::problemWithFile(file.get(), path_)) {
            warnOnce(cannotOpen(path_, *problem));
            return;
        }
    }
    // openDatabase fills db_. A corrupt file is moved aside and replaced; any other failure is
    // only reported.
    if (auto failure = openDatabase(path_.string(), inMemory_, db_)) {
        if (failure->corrupt) {
            setAsideAndReopen(failure->message);
        } else {
            warnOnce(cannotOpen(path_, failure->message));
        }
        return;
    }
    if (!setUp()) {
        // closeAfterFailedSetup closes the connection and says whether the failure was corruption,
        // which decides between moving the file aside and only warning.
        auto failure = closeAfterFailedSetup(db_);
        if (failure.corrupt) {
            setAsideAndReopen(failure.message);
        } else {
            warnOnce(
                formatText(tr("cannot use the usage history {path}: {reason}; no usage history is recorded this time"),
                           {{"path", path_.string()}, {"reason", failure.message}}));
        }
    }
}

// Returns false only when a statement fails. It returns true both when the database is usable and
// when it gave up on purpose (file set aside, or a newer version closed). For user_version: 0 with
// tables is set aside, 0 without tables gets the schema, 2 is probed, above 2 is closed, and 1 is
// migrated and then given the schema.
bool UsageHistory::setUp() {
    // WAL is used only for a file. An in-memory database keeps its journal in memory.
    if (!inMemory_ && execute(db_, "PRAGMA journal_mode=WAL") != SQLITE_OK) return false;
    // In WAL mode NORMAL loses at most the last commits on a power cut, never the database.
    if (execute(db_, "PRAGMA synchronous=NORMAL") != SQLITE_OK) return false;
    Statement version(db_, "PRAGMA user_version");
    if (!version.ok() || version.step() != SQLITE_ROW) return false;
    const auto found = version.integer(0);
    version.reset();
    // Closes the connection, moves the file aside and reopens. It returns true so that open() does
    // not treat this as a failed setup as well.
    auto setAside = [&](const std::string& cause) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        setAsideAndReopen(cause);
        return true;
    };
    if (found == 0) {
        // Not stamped by us: a new file has no tables; one with tables belongs to another program.
        Statement tables(db_, "SELECT count(*) FROM sqlite_master");
        if (!tables.ok() || tables.step() != SQLITE_ROW) return false;
        if (tables.integer(0) > 0) return setAside(tr("it is not a Tallywick usage history"));
    }
    if (found == schemaVersion) {
        // Our version with tables that are not ours (or torn in a way SQLite did not notice)
        // never heals by itself.
        for (const char* probe : {"SELECT id, product, window_id, kind, title, unit FROM windows LIMIT 0",
                                  "SELECT window, time, used, limit_amount, remaining, reset FROM readings LIMIT 0",
                                  "SELECT window, cycle_reset, fired FROM alerts LIMIT 0"}) {
            Statement check(db_, probe);
            if (check.ok()) continue;
            // The mask takes the primary code from the extended one. Only a plain SQLITE_ERROR,
            // such as a missing table or column, counts as a mismatch; other codes, such as busy,
            // fail the setup and leave the file where it is.
            if ((check.code() & 0xFF) != SQLITE_ERROR) return false;
            return setAside(tr("the tables do not match"));
        }
        return true;
    }
    if (found > schemaVersion) {
        // Written by a newer Tallywick: keep it as it is, and record nothing into it.
        sqlite3_close_v2(db_);
        // With db_ null, isAvailable() is false and every read and write does nothing.
        db_ = nullptr;
        return true;
    }
    // Migration, schema and version stamp commit together. An empty new file goes straight to the
    // schema and then version 2.
    WriteTransaction transaction(db_);
    if (!transaction.began()) return false;
    if (found == 1 && !migrateFromVersion1(db_)) return false;
    if (execute(db_, schema) != SQLITE_OK) return false;
    if (execute(db_, ("PRAGMA user_version=" + std::to_string(schemaVersion)).c_str()) != SQLITE_OK) return false;
    return transaction.commit() == SQLITE_OK;
}

void UsageHistory::setAsideAndReopen(const std::string& cause) {
    if (inMemory_) return;
    // The name becomes "<path>.corrupt-<stamp>", with -2, -3 and so on added when several files
    // are set aside within the same second.
    std::string base = path_.string() + ".corrupt-" + utcStamp();
    std::string aside = base;
    struct stat existing {};
    // lstat also counts a dangling symbolic link as a name already taken.
    for (int counter = 2; ::lstat(aside.c_str(), &existing) == 0; ++counter)
        aside = base + "-" + std::to_string(counter);
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        warnOnce(formatText(tr("the usage history {path} is damaged ({cause}) and cannot be moved aside: {reason}; no "
                               "usage history is recorded this time"),
                            {{"path", path_.string()}, {"cause", cause}, {"reason", describeFileError(errno)}}));
        return;
    }
    // The journal files belong to the old database and must not be applied to the new one.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::string journal = path_.string() + suffix;
        // Each journal moves beside the renamed database with the same suffix. A failed rename
        // here is ignored.
        if (::lstat(journal.c_str(), &existing) == 0) ::rename(journal.c_str(), (aside + suffix).c_str());
    }
    warnOnce(formatText(
        tr("the usage history {path} was damaged ({cause}); it was moved to {aside} and recording starts anew"),
        {{"path", path_.string()}, {"cause", cause}, {"aside", aside}}));
    // open() creates a fresh empty file in the old place and sets it up.
    open();
}

// Other failures are reported once, with SQLite's message taken from the connection, or from
// sqlite3_errstr when there is no connection.
void UsageHistory::failed(int code, const std::string& what) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    // Statements and a transaction may still be open on the connection here, so a corrupt
    // file is set aside at the start of the next call.
    if (isCorruption(code)) {
        corruption_ = message;
        return;
    }
    warnOnce(formatText(what, {{"message", message}}));
}

// Called at the start of each write method, before any statement exists, so the connection can be
// closed here.
void UsageHistory::recoverIfNeeded() {
    if (!corruption_) return;
    std::string cause = *corruption_;
    corruption_.reset();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    setAsideAndReopen(cause);
}

// The upsert returns the id of either the new row or the existing one, updating kind, title and
// unit so the latest ones are stored. The title goes in as JSON, which titleFromColumn reads back.
// It returns -1 on failure, and callers then read the connection's extended error code.
std::int64_t UsageHistory::windowKey(const UsageHistoryRecord& record) {
    Statement upsert(db_,
                     "INSERT INTO windows (product, window_id, kind, title, unit) VALUES (?1, ?2, ?3, ?4, ?5) "
                     "ON CONFLICT (product, window_id) DO UPDATE SET kind = excluded.kind, "
                     "title = excluded.title, unit = excluded.unit "
                     "RETURNING id");
    if (!upsert.ok()) return -1;
    upsert.bind(1, rawString(record.product));
    upsert.bind(2, record.windowId);
    upsert.bind(3, std::string(rawValue(record.kind)));
    upsert.bind(4, toJson(record.title).dump());
    upsert.bind(5, std::string(rawValue(record.unit)));
    if (upsert.step() != SQLITE_ROW) return -1;
    return upsert.integer(0);
}

// Returns the number of readings stored, or 0 on any failure. A product with no windows adds
// nothing.
int UsageHistory::record(const std::vector<UsageSnapshot>& snapshots, TimePoint now) {
    std::lock_guard lock(mutex_);
    recoverIfNeeded();
    if (!db_) return 0;
    int stored = 0;
    {
        WriteTransaction transaction(db_);
        if (!transaction.began()) {
            failed(transaction.code(), recordingFailed());
            return 0;
        }
        Statement last(db_,
                       "SELECT time, used, limit_amount, remaining, reset FROM readings WHERE window = ?1 "
                       "ORDER BY time DESC LIMIT 1");
        Statement insert(db_,
                         "INSERT OR REPLACE INTO readings (window, time, used, limit_amount, remaining, reset) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (!last.ok() || !insert.ok()) {
            failed(last.ok() ? insert.code() : last.code(), recordingFailed());
            return 0;
        }
        for (const auto& snapshot : snapshots) {
            TimePoint time = snapshot.lastUpdated;
            // A snapshot time at or before the epoch, or later than now, is replaced by now. No
            // reading is ever stored in the future.
            if (time.time_since_epoch().count() <= 0 || time > now) time = now;
            for (const auto& window : snapshot.windows) {
                UsageHistoryRecord record{
                    snapshot.id(), window.kind,  snapshot.windowId(window), window.title,    window.unit, time,
                    window.used,   window.limit, window.remaining,          window.resetDate};
                std::int64_t key = windowKey(record);
                if (key < 0) {
                    failed(sqlite3_extended_errcode(db_), recordingFailed());
                    return 0;
                }
                std::int64_t seconds = toSeconds(time);
                auto reset = optionalSeconds(window.resetDate);
                last.reset();
                last.bind(1, key);
                // Compared with the window's latest row. When every amount is equal and the reset
                // lies within 60 s, the reading is skipped if it is less than deduplicationSpan
                // newer. A reading whose reset moved by 30 s and whose amounts are unchanged is
                // therefore not stored again.
                if (last.step() == SQLITE_ROW) {
                    bool unchanged =
                        last.optionalInteger(1) == window.used && last.optionalInteger(2) == window.limit &&
                        last.optionalInteger(3) == window.remaining && sameReset(last.optionalInteger(4), reset);
                    // This is negative when the stored row is newer than this reading, and it is
                    // then below the span as well, so such an unchanged reading is skipped too.
                    std::int64_t since = seconds - last.integer(0);
                    if (unchanged && since < std::chrono::seconds(deduplicationSpan).count()) continue;
                }
                insert.reset();
                insert.bind(1, key);
                insert.bind(2, seconds);
                insert.bind(3, window.used);
                insert.bind(4, window.limit);
                insert.bind(5, window.remaining);
                insert.bind(6, reset);
                if (insert.step() != SQLITE_DONE) {
                    failed(insert.code(), recordingFailed());
                    return 0;
                }
                ++stored;
            }
        }
        int code = transaction.commit();
        if (code != SQLITE_OK) {
            failed(code, recordingFailed());
            return 0;
        }
    }
    // Runs after the commit, outside the transaction: the first time, once an hour has passed, or
    // when now is earlier than the last pruning because the clock went back.
    if (!lastExpiry_ || now - *lastExpiry_ >= expiryInterval || now < *lastExpiry_) removeExpired(now);
    return stored;
}

// Writes the given records exactly as they are, with no skipping of unchanged readings and no
// clamping of times. A record for the same window and second replaces the stored one.
void UsageHistory::insert(const std::vector<UsageHistoryRecord>& records) {
    std::lock_guard lock(mutex_);
    recoverIfNeeded();
    if (!db_) return;
    WriteTransaction transaction(db_);
    if (!transaction.began()) return failed(transaction.code(), writingFailed());
    Statement insert(db_,
                     "INSERT OR REPLACE INTO readings (window, time, used, limit_amount, remaining, reset) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert.ok()) return failed(insert.code(), writingFailed());
    std::map<std::string, std::int64_t> keys;
    for (const auto& record : records) {
        std::string name = rawString(record.product) + "\n" + record.windowID();
        auto found = keys.find(name);
        // Caches the window id for each product and window, so each distinct window costs one
        // upsert. A -1 is cached as well, but the call returns at once.
        std::int64_t key = found != keys.end() ? found->second : keys[name] = windowKey(record);
        if (key < 0) return failed(sqlite3_extended_errcode(db_), writingFailed());
        insert.reset();
        insert.bind(1, key);
        insert.bind(2, toSeconds(record.time));
        insert.bind(3, record.used);
        insert.bind(4, record.limit);
        insert.bind(5, record.remaining);
        insert.bind(6, optionalSeconds(record.resetDate));
        if (insert.step() != SQLITE_DONE) return failed(insert.code(), writingFailed());
    }
    int code = transaction.commit();
    if (code != SQLITE_OK) failed(code, writingFailed());
}

// Deletes readings older than now minus retention. Window and alert rows stay.
void UsageHistory::removeExpired(TimePoint now) {
    std::lock_guard lock(mutex_);
    recoverIfNeeded();
    if (!db_) return;
    lastExpiry_ = now;
    // Window by window, so each delete walks the primary key instead of the whole table.
    Statement windows(db_, "SELECT id FROM windows");
    Statement remove(db_, "DELETE FROM readings WHERE window = ?1 AND time < ?2");
    if (!windows.ok() || !remove.ok()) return failed(windows.ok() ? remove.code() : windows.code(), cleaningFailed());
    std::vector<std::int64_t> keys;
    while (windows.step() == SQLITE_ROW) keys.push_back(windows.integer(0));
    std::int64_t cutoff = toSeconds(now - retention);
    WriteTransaction transaction(db_);
    if (!transaction.began()) return failed(transaction.code(), cleaningFailed());
    for (auto key : keys) {
        remove.reset();
        remove.bind(1, key);
        remove.bind(2, cutoff);
        if (remove.step() != SQLITE_DONE) return failed(remove.code(), cleaningFailed());
    }
    int code = transaction.commit();
    if (code != SQLITE_OK) failed(code, cleaningFailed());
}

// Reads only, and does not check for pending corruption. An empty product set means every product.
// Windows arrive ordered by product text and window_id, readings by time. A single record object
// is reused for every call, so visit must copy anything it keeps.
void UsageHistory::forEachRecord(const std::set<ProductID>& products, TimePoint since,
                                 const std::function<void(const UsageHistoryRecord&)>& visit) const {
    std::lock_guard lock(mutex_);
    if (!db_) return;
    Statement windows(db_, "SELECT id, product, kind, title, unit, window_id FROM windows ORDER BY product, window_id");
    Statement readings(db_,
                       "SELECT time, used, limit_amount, remaining, reset FROM readings "
                       "WHERE window = ?1 AND time >= ?2 ORDER BY time");
    if (!windows.ok() || !readings.ok()) return;
    std::int64_t from = toSeconds(since);
    while (windows.step() == SQLITE_ROW) {
        auto product = fromRawValue<ProductID>(windows.text(1));
        auto kind = fromRawValue<QuotaWindowKind>(windows.text(2));
        auto unit = fromRawValue<MetricUnit>(windows.text(4));
        // Text that does not parse as a known product, kind or unit skips the whole window.
        if (!product || !kind || !unit) continue;  // written by a newer version
        if (!products.empty() && !products.count(*product)) continue;
        UsageHistoryRecord record;
        record.product = *product;
        record.kind = *kind;
        record.title = titleFromColumn(windows.text(3));
        record.windowId = cleanedOutsideText(windows.text(5), 200);
        record.unit = *unit;
        readings.reset();
        readings.bind(1, windows.integer(0));
        readings.bind(2, from);
        while (readings.step() == SQLITE_ROW) {
            // Rows this program never writes (a damaged or edited file) are left out, not shown.
            if (!plausibleTime(readings.integer(0))) continue;
            auto reset = readings.optionalInteger(4);
            // An implausible time drops the row. An implausible reset only becomes none, and the
            // row is kept.
            if (reset && !plausibleTime(*reset)) reset.reset();
            record.time = fromSeconds(readings.integer(0));
            record.used = readings.optionalInteger(1);
            record.limit = readings.optionalInteger(2);
            record.remaining = readings.optionalInteger(3);
            if (!plausibleAmount(record.used, false) || !plausibleAmount(record.limit, false) ||
                !plausibleAmount(record.remaining, true)) {
                continue;
            }
            record.resetDate = optionalTime(reset);
            visit(record);
        }
    }
}

// The stable sort orders by ProductID alone, so within a product the window_id and time order from
// forEachRecord stays.
std::vector<UsageHistoryRecord> UsageHistory::records(const std::set<ProductID>& products, TimePoint since) const {
    std::vector<UsageHistoryRecord> result;
    forEachRecord(products, since, [&](const UsageHistoryRecord& record) { result.push_back(record); });
    std::stable_sort(result.begin(), result.end(),
                     [](const UsageHistoryRecord& a, const UsageHistoryRecord& b) { return a.product < b.product; });
    return result;
}

// Keeps one window's readings and only those that yield a remaining ratio, in time order.
std::vector<QuotaPaceSample> UsageHistory::samples(ProductID product, const std::string& windowID,
                                                   TimePoint since) const {
    std::vector<QuotaPaceSample> result;
    forEachRecord({product}, since, [&](const UsageHistoryRecord& record) {
        if (record.windowID() != windowID) return;
        if (auto ratio = record.window().remainingRatio()) result.push_back({record.time, *ratio});
    });
    return result;
}

// Returns nothing when windowStart finds no start for the window.
std::vector<QuotaPaceSample> UsageHistory::paceSamples(ProductID product, const QuotaWindow& window) const {
    auto start = windowStart(window);
    if (!start) return {};
    return samples(product, windowIdentifier(product, window), *start);
}

// Gives "<product>:<window id>", the form the version-1 migration also produced.
std::string UsageHistory::windowIdentifier(ProductID product, const QuotaWindow& window) {
    return rawString(product) + ":" + window.id();
}

// The window row is upserted first, so an alert can be kept for a window with no readings. Without
// a stored row, update sees an empty record. If update returns false, nothing is written, the
// transaction is not committed, and false is returned.
bool UsageHistory::updateAlertRecord(ProductID product, const QuotaWindow& window,
                                     const std::function<bool(QuotaAlertRecord&)>& update) {
    std::lock_guard lock(mutex_);
    recoverIfNeeded();
    if (!db_) return false;
    WriteTransaction transaction(db_);
    if (!transaction.began()) {
        failed(transaction.code(), alertRecordFailed());
        return false;
    }
    UsageHistoryRecord identity;
    identity.product = product;
    identity.kind = window.kind;
    identity.title = window.title;
    identity.windowId = windowIdentifier(product, window);
    identity.unit = window.unit;
    std::int64_t key = windowKey(identity);
    if (key < 0) {
        failed(sqlite3_extended_errcode(db_), alertRecordFailed());
        return false;
    }

    QuotaAlertRecord record;
    Statement read(db_, "SELECT cycle_reset, fired FROM alerts WHERE window = ?1");
    if (!read.ok()) return false;
    read.bind(1, key);
    if (read.step() == SQLITE_ROW) {
        record.cycleReset = optionalTime(read.optionalInteger(0));
        // fired is kept as comma-joined text and read back as a set.
        record.fired = split(read.text(1));
    }
    if (!update(record)) return false;
    Statement write(db_, "INSERT OR REPLACE INTO alerts (window, cycle_reset, fired) VALUES (?1, ?2, ?3)");
    if (!write.ok()) return false;
    write.bind(1, key);
    write.bind(2, optionalSeconds(record.cycleReset));
    write.bind(3, joined(record.fired));
    if (write.step() != SQLITE_DONE) {
        failed(write.code(), alertRecordFailed());
        return false;
    }
    int code = transaction.commit();
    if (code != SQLITE_OK) {
        failed(code, alertRecordFailed());
        return false;
    }
    return true;
}

}  // namespace tallywick
