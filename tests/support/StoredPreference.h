#pragma once
// What a preferences file itself holds under a key, read with SQLite beside the program (the
// program's own reads answer from memory): for tests that check a value reached the disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <sqlite3.h>

namespace testing_support {

// The integer stored under `key` in the preferences file at `path`; none when the file or
// the row is missing.
inline std::optional<std::int64_t> storedPreferenceInteger(const std::filesystem::path& path, const std::string& key)
{
    std::optional<std::int64_t> value;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM preferences WHERE key = ?1", -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

} // namespace testing_support
