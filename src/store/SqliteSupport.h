#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <cstdint>
#include <optional>
#include <string>

// Small RAII helpers over the SQLite C API, shared by the store's databases.
namespace tallywick::sqlite_support {

inline bool isBusy(int code) {
    int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

inline bool isCorruption(int code) {
    int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

inline int execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Why a database file could not be opened, and whether the file itself is damaged.
struct OpenFailure {
    std::string message;
    bool corrupt = false;
};

// Opens (creating) a database for a store: full mutex, no symbolic link followed unless
// `followsLinks`, extended result codes, and `busyMilliseconds` of patience with a busy file.
// On failure `db` stays null.
inline std::optional<OpenFailure> openDatabase(const std::string& path, bool followsLinks, sqlite3*& db,
                                               int busyMilliseconds = 5000) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
#ifdef SQLITE_OPEN_NOFOLLOW
    if (!followsLinks) flags |= SQLITE_OPEN_NOFOLLOW;
#else
    (void)followsLinks;
#endif
    int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        OpenFailure failure{db ? sqlite3_errmsg(db) : sqlite3_errstr(code), isCorruption(code)};
        if (db) sqlite3_close_v2(db);
        db = nullptr;
        return failure;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyMilliseconds);
    return std::nullopt;
}

// Closes a database whose setup failed, keeping why and whether the file is damaged.
inline OpenFailure closeAfterFailedSetup(sqlite3*& db) {
    OpenFailure failure{sqlite3_errmsg(db), isCorruption(sqlite3_extended_errcode(db))};
    sqlite3_close_v2(db);
    db = nullptr;
    return failure;
}

// A prepared statement that finalizes itself; every value goes in through a bound parameter.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        code_ = db ? sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) : SQLITE_MISUSE;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr && code_ == SQLITE_OK; }
    int code() const { return code_; }

    void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void bind(int index, const std::string& value) {
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, std::optional<std::int64_t> value) {
        if (value) {
            bind(index, *value);
        } else {
            sqlite3_bind_null(stmt_, index);
        }
    }
    void bind(int index, const std::optional<std::string>& value) {
        if (value) {
            bind(index, *value);
        } else {
            sqlite3_bind_null(stmt_, index);
        }
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return code_ = sqlite3_step(stmt_); }

    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::optional<std::int64_t> optionalInteger(int column) const {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(stmt_, column);
    }
    std::string text(int column) const {
        auto data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }

    std::optional<std::string> optionalText(int column) const {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return text(column);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int code_ = SQLITE_OK;
};

// Held while a process opens and sets up a database file (<database>.lock beside it): when
// several processes start together on a new file, one creates the tables and switches to WAL
// while the others wait, instead of reading a half-made file as corrupt. flock goes with the
// process, however it ends; after ten seconds a waiter goes on without it.
class SetupLock {
public:
    explicit SetupLock(const std::filesystem::path& database) {
        // Setting a corrupt file aside opens it anew within the same setup: already held.
        if (depth()++ > 0) return;
        auto file = database.string() + ".lock";
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < giveUpAt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SetupLock() {
        --depth();
        if (fd_ >= 0) ::close(fd_);
    }
    SetupLock(const SetupLock&) = delete;
    SetupLock& operator=(const SetupLock&) = delete;

private:
    static int& depth() {
        static thread_local int held = 0;
        return held;
    }
    int fd_ = -1;
};

// A write transaction that rolls back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db) : db_(db) { code_ = execute(db, "BEGIN IMMEDIATE"); }
    ~WriteTransaction() {
        if (open_) execute(db_, "ROLLBACK");
    }
    bool began() {
        open_ = code_ == SQLITE_OK;
        return open_;
    }
    int commit() {
        code_ = execute(db_, "COMMIT");
        if (code_ == SQLITE_OK) open_ = false;
        return code_;
    }
    int code() const { return code_; }

private:
    sqlite3* db_;
    int code_;
    bool open_ = false;
};

}  // namespace tallywick::sqlite_support
