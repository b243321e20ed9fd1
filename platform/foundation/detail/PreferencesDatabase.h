#pragma once
// The SQLite file behind one preferences domain: "preferences.sqlite" in the domain's folder, one
// row per key (key, kind, value), so that two processes writing different keys never overwrite
// each other's rows. The file is in WAL mode with synchronous=FULL: a crash or a power cut leaves
// the last committed state intact, and each committed write is on disk when write() returns, so
// no one has to call a synchronise step. Other connections are waited for up to a busy timeout.
//
// open() also mends what it finds: a file that is not a readable preferences database is renamed
// to "preferences.sqlite.corrupt-<UTC time>" (never deleted) and a fresh one is started. The
// processes sharing the folder take a lock on it while they open, so two of them never set aside
// each other's fresh file.
//
// Not thread-safe: UserDefaults serialises every call under its own mutex.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"

struct sqlite3;
struct sqlite3_stmt;

namespace foundation::detail {

struct SqliteCloser {
    void operator()(sqlite3* db) const;
};
struct SqliteStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatementPtr = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalizer>;

using PreferencesSnapshot = std::map<std::string, PropertyList>;
// Changes to write in one transaction; none removes the key.
using PreferencesChanges = std::map<std::string, std::optional<PropertyList>>;

// A row that could not be read (unknown kind, malformed value). It is left in the file untouched
// and reads as absent.
struct PreferencesRowError {
    std::string key;
    std::string message;
};

class PreferencesDatabase {
public:
    static constexpr const char* kFileName = "preferences.sqlite";

    struct Opened {
        std::unique_ptr<PreferencesDatabase> database; // null: the caller keeps working in memory
        PreferencesSnapshot values;
        std::int64_t dataVersion = 0; // taken before the rows were read
        std::vector<PreferencesRowError> badRows;
        std::vector<std::string> errors; // worded for the log, one line each
    };

    // Creates the folder when missing, opens or creates the database and loads every row.
    static Opened open(const std::filesystem::path& folder);

    ~PreferencesDatabase();
    PreferencesDatabase(const PreferencesDatabase&) = delete;
    PreferencesDatabase& operator=(const PreferencesDatabase&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Changes whenever another connection (another process, or another object in this one) has
    // committed since the last call; cheap enough to ask before every read.
    std::expected<std::int64_t, std::string> dataVersion();
    std::expected<PreferencesSnapshot, std::string> readAll(std::vector<PreferencesRowError>& badRows);
    // All changes or none, in one transaction.
    std::expected<void, std::string> write(const PreferencesChanges& changes);

private:
    struct Failure {
        std::string message;
        bool unreadable = false; // the file itself is bad: set it aside
    };
    struct Attempt;
    static std::expected<Attempt, Failure> tryOpen(const std::filesystem::path& path);

    PreferencesDatabase(std::filesystem::path path, SqlitePtr db);
    std::expected<void, Failure> prepare();
    std::string lastError() const;

    std::filesystem::path m_path;
    SqlitePtr m_db;
    SqliteStatementPtr m_selectAll;
    SqliteStatementPtr m_dataVersion;
    SqliteStatementPtr m_upsert;
    SqliteStatementPtr m_delete;
};

} // namespace foundation::detail
