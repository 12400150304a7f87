#include "providers/cursor/CursorSQLiteReader.h"

#include <sqlite3.h>

#include <cstdio>
#include <fstream>

#include "model/ProviderError.h"

namespace tallywick {

namespace {

// Long enough to ride out a commit of Cursor's, short enough not to stall a refresh.
constexpr int busyTimeoutMilliseconds = 100;

// The database cannot be read as it is: a file that does not open or a query that fails.
[[noreturn]] void fail(Message message) {
    throw ProviderError::transportFailed(ProductID::cursor, std::move(message), ProviderErrorCode::unreadableAnswer);
}

// Cursor held its lock longer than the busy time-out: worth another try later.
[[noreturn]] void failBusy() {
    throw ProviderError::transportFailed(
        ProductID::cursor,
        Message::of("Cursor's local database is in use by Cursor (perhaps being written); try again later"),
        ProviderErrorCode::timeout);
}

struct Connection {
    sqlite3* handle = nullptr;
    ~Connection() { sqlite3_close(handle); }
};

struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

// Write-ahead-log mode is marked by file-format versions 2 at offsets 18 and 19 of the header.
bool usesWriteAheadLog(const std::filesystem::path& databasePath) {
    std::ifstream file(databasePath, std::ios::binary);
    char header[20] = {};
    if (!file.read(header, sizeof header)) return false;
    return std::string_view(header, 16) == std::string_view("SQLite format 3\0", 16) && header[18] == 2 &&
           header[19] == 2;
}

bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::optional<std::string> readOnce(const std::string& key, const std::filesystem::path& databasePath, bool immutable) {
    Connection connection;
    const std::string uri = CursorSQLiteReader::uri(databasePath, immutable);
    int rc = sqlite3_open_v2(uri.c_str(), &connection.handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        if (!connection.handle) fail(Message::of("Cannot open Cursor's state.vscdb"));
        fail(Message::of("Cannot open Cursor's state.vscdb: {reason}",
                         {{"reason", std::string(sqlite3_errmsg(connection.handle))}}));
    }
    sqlite3_busy_timeout(connection.handle, busyTimeoutMilliseconds);

    Statement statement;
    rc = sqlite3_prepare_v2(connection.handle, "SELECT value FROM ItemTable WHERE key = ? LIMIT 1;", -1,
                            &statement.handle, nullptr);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) failBusy();
    if (rc != SQLITE_OK || !statement.handle) fail(Message::of("Reading Cursor's local database failed"));
    if (sqlite3_bind_text(statement.handle, 1, key.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK) {
        fail(Message::of("Reading Cursor's local database failed"));
    }

    rc = sqlite3_step(statement.handle);
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement.handle, 0);
        if (!text) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(text));  // up to the first NUL
    }
    if (rc == SQLITE_DONE) return std::nullopt;
    // An error is not an absent value: reported as one it would read as "not logged in".
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) failBusy();
    fail(
        Message::of("Reading Cursor's local database failed: {reason}", {{"reason", std::string(sqlite3_errstr(rc))}}));
}

}  // namespace

std::string CursorSQLiteReader::uri(const std::filesystem::path& databasePath, bool immutable) {
    std::string encoded;
    for (char c : databasePath.string()) {
        if (c == '%' || c == '?' || c == '#') {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
            encoded += escape;
        } else {
            encoded += c;
        }
    }
    return "file:" + encoded + "?mode=ro" + (immutable ? "&immutable=1" : "");
}

std::optional<std::string> CursorSQLiteReader::readValue(const std::string& key,
                                                         const std::filesystem::path& databasePath) {
    std::filesystem::path wal = databasePath;
    wal += "-wal";
    if (usesWriteAheadLog(databasePath) && !fileExists(wal)) {
        auto value = readOnce(key, databasePath, true);
        // Cursor opened the database meanwhile: the file may have changed under an immutable
        // read, so read again the ordinary way (the log files are Cursor's now).
        if (!fileExists(wal)) return value;
    }
    return readOnce(key, databasePath, false);
}

}  // namespace tallywick
