#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "model/UsageSnapshot.h"
#include "presentation/MessageText.h"

namespace tallywick {

// Readable failure messages for detail items and windows, as a user reads them.
inline void PrintTo(const UsageDetailItem& item, std::ostream* out) {
    *out << textOf(item.title) << " = " << textOf(item.value);
}
inline void PrintTo(const UsageDetailGroup& group, std::ostream* out) {
    *out << textOf(group.title) << " {";
    for (const auto& item : group.items) *out << " [" << textOf(item.title) << " = " << textOf(item.value) << "]";
    *out << " }";
}
inline void PrintTo(const QuotaWindow& window, std::ostream* out) {
    auto text = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
    *out << textOf(window.title) << " " << window.id() << " " << text(window.limit) << "/" << text(window.used) << "/"
         << text(window.remaining) << " " << rawValue(window.unit);
}

}  // namespace tallywick

namespace tallywick::test {

// The snapshot as a user reads it: every text drawn in the language and format context in use
// and kept as drawn, so that a snapshot compares with one written in plain texts.
inline UsageSnapshot asShown(UsageSnapshot snapshot) {
    auto draw = [](Message& message) { message = Message::verbatim(textOf(message)); };
    draw(snapshot.planName);
    for (auto& window : snapshot.windows) draw(window.title);
    for (auto& note : snapshot.notes) draw(note);
    for (auto& group : snapshot.detailGroups) {
        draw(group.title);
        for (auto& item : group.items) {
            draw(item.title);
            draw(item.value);
        }
    }
    return snapshot;
}

inline std::string base64Url(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += {alphabet[v >> 18], alphabet[v >> 12 & 63], alphabet[v >> 6 & 63], alphabet[v & 63]};
    }
    if (bytes.size() - i == 1) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {alphabet[v >> 18], alphabet[v >> 12 & 63]};
    } else if (bytes.size() - i == 2) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += {alphabet[v >> 18], alphabet[v >> 12 & 63], alphabet[v >> 6 & 63]};
    }
    return out;  // unpadded, as in JSON Web Tokens
}

// An unsigned token with the given payload JSON.
inline std::string jwt(const std::string& payloadJson) {
    return base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64Url(payloadJson) + ".c2lnbmF0dXJl";
}

// A real SQLite connection for building and holding Cursor-like state databases.
class TestDatabase {
public:
    explicit TestDatabase(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open test database");
    }
    ~TestDatabase() { sqlite3_close(db_); }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(sql + ": " + message);
        }
    }
    // Cursor's own layout: value is a BLOB column.
    void createItemTable() { exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)"); }
    void put(const std::string& key, const std::optional<std::string>& value) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO ItemTable (key, value) VALUES (?, ?)", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        if (value) {
            sqlite3_bind_text(statement, 2, value->c_str(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement, 2);
        }
        int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) throw std::runtime_error("insert failed");
    }

private:
    sqlite3* db_ = nullptr;
};

// Writes a state database with these keys and closes it.
inline void writeStateDatabase(const std::filesystem::path& path,
                               const std::map<std::string, std::optional<std::string>>& values) {
    TestDatabase db(path);
    db.createItemTable();
    for (const auto& [key, value] : values) db.put(key, value);
}

}  // namespace tallywick::test
