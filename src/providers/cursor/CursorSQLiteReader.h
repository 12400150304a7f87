#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tallywick {

// One value out of Cursor's key-value database (table ItemTable, columns key and value).
//
// Each read opens its own read-only connection and closes it again, so a running Cursor is
// neither blocked nor disturbed: the key is a bound parameter, the connection never writes,
// and a database locked by a writer fails at once with a clear message instead of waiting.
// A database in write-ahead-log mode that nobody has open (no "-wal" file) is read as an
// immutable file, so that reading it leaves no "-wal" or "-shm" file behind.
class CursorSQLiteReader {
public:
    // The value's text, or none when the key has no row or a NULL value.
    // Throws ProviderError::transportFailed for cursor when the database cannot be read: code
    // timeout while Cursor holds its lock, unreadableAnswer for any other failure.
    static std::optional<std::string> readValue(const std::string& key, const std::filesystem::path& databasePath);

    // The SQLite URI for a database path: "file:" + the path with '%', '?' and '#'
    // percent-encoded (they would otherwise end the path and start URI parameters) +
    // "?mode=ro", and "&immutable=1" when asked.
    static std::string uri(const std::filesystem::path& databasePath, bool immutable);
};

}  // namespace tallywick
