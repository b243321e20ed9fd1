#pragma once
// The SQLite file behind one preferences domain: "preferences.sqlite" in the domain's folder, one
// row per key (key, kind, value), so that two processes writing different keys never overwrite
// each other's rows. The file is opened through SQLiteDatabase: WAL mode with synchronous=FULL, so
// a crash or a power cut leaves the last committed state intact and each committed write is on
// disk when write() returns successfully.
//
// open() also mends what it finds, the one way SQLiteDatabase does it: a file that is empty,
// larger than kMaxFileBytes (measured before anything is read), damaged (every page is checked;
// the file is small), holds a "preferences" table of another shape, or that is, or has a WAL or
// shared-memory file that is, a symbolic link, is renamed to "preferences.sqlite.corrupt-<UTC
// time>" (never deleted; a link is renamed, not what it points to) and a fresh one is started;
// the line to log says so.
//
// A file removed or replaced while open is the caller's to notice (place()) and to open again;
// destroying the object lets go of the old file and takes its WAL and shared memory away from the
// path, never touching a file put there since (see SQLiteDatabase.h).
//
// open() and the reads wait for another connection's lock up to the busy timeout; write() never
// waits: a write lock held elsewhere fails it at once (SQLiteDatabase::isBusy), so that its caller
// keeps the changes and tries again later instead of standing still.
//
// Not thread-safe: UserDefaults lets one thread at a time use it (its mutex for reads, the store
// attempt for a write, during which reads leave it alone).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SQLiteDatabase.h"

namespace foundation::detail {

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
    // The largest file taken as preferences: far above what the program stores (a script of
    // 100,000 characters and the last picture's thumbnail are the largest values), far below what
    // would make every start read hundreds of megabytes into memory.
    static constexpr std::uint64_t kMaxFileBytes = 64ull << 20;

    struct Opened {
        std::unique_ptr<PreferencesDatabase> database; // null: the caller keeps working in memory
        PreferencesSnapshot values;
        std::int64_t dataVersion = 0; // taken before the rows were read
        std::vector<PreferencesRowError> badRows;
        std::vector<std::string> errors; // worded for the log, one line each
        std::string failure;             // with no database: why, worded as a reason
    };

    // Creates the folder when missing, opens or creates the database and loads every row.
    static Opened open(const std::filesystem::path& folder);

    ~PreferencesDatabase();
    PreferencesDatabase(const PreferencesDatabase&) = delete;
    PreferencesDatabase& operator=(const PreferencesDatabase&) = delete;

    const std::filesystem::path& path() const { return m_db->path(); }
    // Whether the open file is still the one at path() (see SQLiteDatabase::place): asked before
    // every write, since one into a removed file reports success and is lost.
    SQLiteFilePlace place() const { return m_db->place(); }

    // Changes whenever another connection (another process, or another object in this one) has
    // committed since the last call; cheap enough to ask before every read.
    std::expected<std::int64_t, NSError> dataVersion();
    std::expected<PreferencesSnapshot, NSError> readAll(std::vector<PreferencesRowError>& badRows);
    // All changes or none, in one transaction; fails at once while another connection holds the
    // write lock. `beforeCommit` (tests: a write held inside its transaction) runs once the rows are
    // written, with the write lock held.
    std::expected<void, NSError> write(const PreferencesChanges& changes, const std::function<void()>& beforeCommit = {});

    struct Statements; // the kept statements, private to the source file

private:
    PreferencesDatabase(std::unique_ptr<SQLiteDatabase> db, std::unique_ptr<Statements> statements);

    std::unique_ptr<SQLiteDatabase> m_db;
    std::unique_ptr<Statements> m_statements; // before m_db in destruction: declared after it
};

} // namespace foundation::detail
