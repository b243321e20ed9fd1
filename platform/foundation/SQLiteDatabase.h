#pragma once
// One connection to one SQLite file, the layer under the preferences store and the house library's
// data stack. The file is kept in WAL mode with synchronous=FULL: a transaction is on disk when its
// COMMIT returns and a crash leaves the last commit intact. A lock held by another connection is
// waited for up to the busy timeout. Every SQLite failure comes back once, as an NSError of
// kSQLiteErrorDomain (code: SQLite's extended result code) whose description reads on its own.
// The file, its WAL and its shared-memory file are the user's alone (0600) whatever the mode of
// their folder; one of them found open to other users (made by an older build) is made so.
//
// open() mends what it finds. A file that is empty, is not a database, is larger than the caller
// allows, fails the check asked for, or is refused by the caller's inspection is set aside:
// renamed, with its WAL and shared-memory files, to "<file name>.corrupt-<UTC time,
// YYYYMMDDTHHMMSSZ>" (a "-<n>" is added when that name is taken), never deleted (nor is a WAL
// beside it checkpointed into it first), and a new file is made in its place. So is a file, WAL or
// shared-memory file that is a symbolic link: the database is never opened through one (SQLite is
// told not to follow one, so a link put there while the file is being opened is refused, not
// followed), and only the link is renamed, never what it points to. open() logs nothing itself (its caller may hold a lock); it hands back the
// set-aside with its one log line, which the caller logs on its own category. The processes and
// threads opening a file take a lock on its folder while they open, so none of them sets aside a
// file another has just made.
//
// A file removed or replaced while open is not followed: its connection goes on reading and writing
// the file it holds, which nobody will open again. place() tells its owner, who closes it and opens
// the path again. Closing such a connection checkpoints nothing into the old file and SQLite
// deletes nothing by name; when the file itself has moved, its own WAL and shared-memory files,
// where they are still beside the path (checked by identity), are unlinked then, so the file made or
// put there next is never read with them. Those of a file still at its resolved name are left.
//
// Not thread-safe: the owner serialises every call on the connection and its statements.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/NSError.h"
#include "platform/foundation/SQLiteStatement.h"

struct sqlite3;

namespace foundation {

class SQLiteDatabase;

// How much of an existing file open() reads before trusting it.
enum class SQLiteCheck {
    schema, // the schema only: cheap whatever the size; a damaged page surfaces at its first use
    pages,  // every page (PRAGMA quick_check): for small files whose damage must be found at open
};

// Whether a statement is kept for many uses (SQLite then keeps it out of its short-lived pool).
enum class SQLiteStatementUse { once, kept };

// Where the file a connection holds stands now, seen from the path it was opened by.
enum class SQLiteFilePlace {
    atItsPath, // the path names the open file (or cannot be looked at: nothing is known)
    removed,   // nothing is at the path (nor perhaps its folder)
    replaced,  // another file is
};

struct SQLiteOpenOptions {
    SQLiteCheck check = SQLiteCheck::schema;
    // The most bytes an existing file may hold, measured on the file SQLite opened, before anything
    // of it is read; none for no limit. Keeps a stray huge file from being read whole.
    std::optional<std::uint64_t> maxFileBytes;
    // Long enough to ride out another process's write or its start-up repair, short enough that a
    // stuck peer shows up as an error instead of a frozen program.
    std::chrono::milliseconds busyTimeout {5000};
    // Runs on an existing file before anything is written to it (so that a file set aside is the
    // file as it was found). Returning SQLiteDatabase::notOurs(reason) sets the file aside.
    std::function<std::expected<void, NSError>(SQLiteDatabase&)> inspect;
    // Runs once the file is in WAL mode: makes tables, prepares statements, loads. An error of
    // damage (isDamage) still sets the file aside and the step runs again on the new file, so on
    // failure it must keep no statement of this connection.
    std::function<std::expected<void, NSError>(SQLiteDatabase&)> prepare;
};

// A file open() found unusable and renamed.
struct SQLiteSetAside {
    std::filesystem::path original;
    std::filesystem::path aside;
    std::string reason;
    // "Database <original> could not be read (<reason>); moved it aside to <aside> and started a new one"
    std::string message() const;
};

class SQLiteDatabase {
public:
    struct Opened {
        std::unique_ptr<SQLiteDatabase> database;
        std::optional<SQLiteSetAside> setAside; // to be logged by the caller
    };

    // Opens or creates the file; its folder must exist. An error when it cannot be opened (the path
    // is a folder, the disk refuses), when a file to set aside cannot be renamed, or when the new
    // file fails too (the error then also tells where the old one went).
    static std::expected<Opened, NSError> open(const std::filesystem::path& path, const SQLiteOpenOptions& options = {});

    // The error an inspection answers for a file that holds something other than what the caller
    // keeps; and whether an error means the file is damaged (SQLITE_CORRUPT or SQLITE_NOTADB).
    static NSError notOurs(std::string reason);
    // Whether an error means another connection held the lock past the busy timeout (SQLITE_BUSY).
    static bool isBusy(const NSError& error);

    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The open file against the one now at path() (the system's own comparison of what it holds
    // with what the name names, and the name as given against the name as resolved at open: a
    // folder reached through a link that now leads elsewhere counts). A few system calls: cheap
    // enough before every commit.
    SQLiteFilePlace place() const;
    // Replaces the time a statement waits for another connection's lock (none: fails at once).
    void setBusyTimeout(std::chrono::milliseconds timeout);

    std::expected<SQLiteStatement, NSError> prepare(std::string_view sql, SQLiteStatementUse use = SQLiteStatementUse::once);
    // Runs statements that take no parameters, passing over any rows.
    std::expected<void, NSError> execute(std::string_view sql);

    // Runs `body` (answering std::expected<T, NSError>) in a write transaction taken at once:
    // BEGIN IMMEDIATE waits for the write lock through the busy timeout, so the transaction never
    // has to upgrade a stale read. Commits when `body` succeeds; rolls back when it or the commit fails.
    template <class Body>
    auto writeTransaction(Body&& body) -> std::invoke_result_t<Body&>;

    // Changes whenever another connection (another process, or another object of this one) has
    // committed to the file since this connection last asked; cheap enough to ask before every read.
    std::expected<std::int64_t, NSError> dataVersion();
    std::int64_t lastInsertRowID() const;

private:
    static bool isDamage(const NSError& error);
    SQLiteDatabase(std::filesystem::path path, std::filesystem::path opened, sqlite3* db)
        : m_path(std::move(path)), m_opened(std::move(opened)), m_db(db) {}
    static std::expected<std::unique_ptr<SQLiteDatabase>, NSError> attempt(const std::filesystem::path& path,
                                                                          const SQLiteOpenOptions& options);
    // Refuses a file larger than the options allow, before anything of it is read.
    std::expected<void, NSError> measure(const SQLiteOpenOptions& options);
    // Checks, inspects and sets up a connection just opened.
    std::expected<void, NSError> adopt(const SQLiteOpenOptions& options);
    std::expected<void, NSError> check(SQLiteCheck check);
    void rollback();

    // Whether the resolved name no longer names the file held (SQLite's own comparison).
    bool hasMoved() const;
    // Notes the WAL and shared-memory files beside the file while it is at its path, until both
    // are known (a new file's WAL comes with its first write).
    void noteCompanions();
    // Unlinks them from beside the path, where they still are (checked by identity).
    void removeCompanions();

    std::filesystem::path m_path;
    std::filesystem::path m_opened; // m_path with its folder resolved: what SQLite opened
    sqlite3* m_db;
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    std::optional<FileIdentity> m_companions[2]; // "-wal", "-shm"
    std::optional<SQLiteStatement> m_dataVersion;
};

template <class Body>
auto SQLiteDatabase::writeTransaction(Body&& body) -> std::invoke_result_t<Body&>
{
    if (auto begun = execute("BEGIN IMMEDIATE"); !begun)
        return std::unexpected(begun.error());
    auto result = body();
    if (!result) {
        rollback();
        return result;
    }
    if (auto committed = execute("COMMIT"); !committed) {
        rollback();
        return std::unexpected(committed.error());
    }
    return result;
}

} // namespace foundation
