#include "platform/foundation/SQLiteDatabase.h"

#include <algorithm>
#include <cerrno>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/FileMoves.h"
#include "platform/foundation/detail/SQLiteError.h"
#include "platform/foundation/detail/SQLiteFiles.h"

namespace foundation {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm"};

} // namespace

std::string SQLiteSetAside::message() const
{
    return "Database " + original.string() + " could not be read (" + reason + "); moved it aside to " + aside.string()
           + " and started a new one";
}

NSError SQLiteDatabase::notOurs(std::string reason)
{
    return NSError::withDescription(kSQLiteErrorDomain, SQLITE_NOTADB, std::move(reason));
}

bool SQLiteDatabase::isBusy(const NSError& error)
{
    return error.domain() == kSQLiteErrorDomain && (error.code() & 0xff) == SQLITE_BUSY;
}

bool SQLiteDatabase::isDamage(const NSError& error)
{
    long primary = error.code() & 0xff;
    return error.domain() == kSQLiteErrorDomain && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
}

std::expected<SQLiteDatabase::Opened, NSError> SQLiteDatabase::open(const fs::path& path, const SQLiteOpenOptions& options)
{
    detail::SQLiteFolderLock lock(path.has_parent_path() ? path.parent_path() : fs::path("."));
    NSError damage = notOurs("the file is empty");
    if (auto link = detail::symbolicLinkAmong(path)) {
        damage = notOurs(link->filename().string() + " is a symbolic link");
    } else if (!detail::isEmptyDatabaseFile(path)) {
        auto first = attempt(path, options);
        if (first)
            return Opened {std::move(*first), std::nullopt};
        if (!isDamage(first.error()))
            return std::unexpected(first.error());
        damage = first.error();
    }
    SQLiteSetAside setAside {path, {}, damage.localizedDescription()};
    // The WAL has to go along: left behind, it would be replayed into the new file.
    auto aside = setAsideDamagedFile(path, {"-wal", "-shm"});
    if (!aside) {
        return std::unexpected(NSError::withDescription(kSQLiteErrorDomain, damage.code(),
                                                        "Database " + path.string() + " could not be read (" + setAside.reason
                                                            + ") and could not be moved aside (" + aside.error() + ")"));
    }
    setAside.aside = std::move(*aside);
    auto second = attempt(path, options);
    if (!second) {
        return std::unexpected(NSError::withDescription(kSQLiteErrorDomain, second.error().code(),
                                                        setAside.message() + ", which failed too ("
                                                            + second.error().localizedDescription() + ")"));
    }
    return Opened {std::move(*second), std::move(setAside)};
}

std::expected<std::unique_ptr<SQLiteDatabase>, NSError> SQLiteDatabase::attempt(const fs::path& path, const SQLiteOpenOptions& options)
{
    sqlite3* raw = nullptr;
    // A link to another database would have our rows written into that one: SQLite refuses to open
    // the file through a link (and opens its WAL and shared-memory files without following one).
    // It refuses a link anywhere in the path, though, and a folder reached through one (a linked
    // ~/.config) is the user's own choice: the folder is resolved first, so only the file's own
    // name is held to it.
    std::error_code unresolved;
    const fs::path folder = fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), unresolved);
    const fs::path file = unresolved ? path : folder / path.filename();
    detail::keepPrivate(file);
    int rc = sqlite3_open_v2(file.c_str(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    // Owned from here, failed or not: SQLite hands out a handle to close even when the open fails.
    std::unique_ptr<SQLiteDatabase> database(new SQLiteDatabase(path, file, raw));
    // A refusal to open through a link (put in place since open() looked) is the link's to answer.
    auto refusedLink = [&](const NSError& error) -> std::optional<NSError> {
        if ((error.code() & 0xff) != SQLITE_CANTOPEN)
            return std::nullopt;
        auto link = detail::symbolicLinkAmong(path);
        if (!link)
            return std::nullopt;
        return notOurs(link->filename().string() + " is a symbolic link");
    };
    if (rc != SQLITE_OK) {
        auto error = detail::sqliteError(raw, raw ? sqlite3_extended_errcode(raw) : rc, "Could not open the database at " + path.string());
        return std::unexpected(refusedLink(error).value_or(error));
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, static_cast<int>(options.busyTimeout.count()));

    auto ready = database->measure(options);
    if (ready)
        ready = database->adopt(options);
    if (!ready) {
        if (auto link = refusedLink(ready.error()))
            ready = std::unexpected(*link);
        // Closing would otherwise checkpoint a WAL it found into the file and delete it: a file
        // about to be set aside goes as it was found.
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return std::unexpected(ready.error());
    }
    database->noteCompanions();
    return database;
}

void SQLiteDatabase::noteCompanions()
{
    // A new file has no WAL until its first write; noted at open and after each statement run
    // here until both are. While the file is at its path, the ones beside it are its own, and once
    // a statement has run this connection holds them until it closes (SQLite deletes them only at
    // the last close), so their identities stay theirs.
    if ((m_companions[0] && m_companions[1]) || hasMoved())
        return;
    for (std::size_t i = 0; i < std::size(kCompanionSuffixes); ++i) {
        if (m_companions[i])
            continue;
        struct stat st {};
        if (::lstat((m_opened.string() + kCompanionSuffixes[i]).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            m_companions[i] = FileIdentity {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
}

void SQLiteDatabase::removeCompanions()
{
    // Still held open by this connection, so no other file can have taken their identities. Under
    // the folder's lock, so that no opening of the path meets them halfway.
    detail::SQLiteFolderLock lock(m_opened.parent_path());
    for (std::size_t i = 0; i < std::size(kCompanionSuffixes); ++i) {
        if (!m_companions[i])
            continue;
        const std::string name = m_opened.string() + kCompanionSuffixes[i];
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == m_companions[i]->device
            && static_cast<std::uint64_t>(st.st_ino) == m_companions[i]->inode)
            ::unlink(name.c_str());
    }
}

SQLiteFilePlace SQLiteDatabase::place() const
{
    struct stat named {};
    if (::stat(m_path.c_str(), &named) != 0)
        return errno == ENOENT || errno == ENOTDIR ? SQLiteFilePlace::removed : SQLiteFilePlace::atItsPath;
    // The name as given must still lead to the name as resolved, and that to the file held.
    struct stat opened {};
    if (::stat(m_opened.c_str(), &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || hasMoved())
        return SQLiteFilePlace::replaced;
    return SQLiteFilePlace::atItsPath;
}

bool SQLiteDatabase::hasMoved() const
{
    // SQLite compares the file it holds (as it found it at open) with what the resolved name names now.
    int moved = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        return false;
    return moved != 0;
}

std::expected<void, NSError> SQLiteDatabase::measure(const SQLiteOpenOptions& options)
{
    if (!options.maxFileBytes)
        return {};
    // The size of the file this connection holds open, whatever the path names by now.
    sqlite3_file* file = nullptr;
    sqlite3_int64 size = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return {};
    if (int rc = file->pMethods->xFileSize(file, &size); rc != SQLITE_OK)
        return std::unexpected(detail::sqliteError(m_db, rc, "Could not measure the database at " + m_path.string()));
    if (static_cast<std::uint64_t>(size) > *options.maxFileBytes)
        return std::unexpected(notOurs("it holds " + std::to_string(size) + " bytes, more than the "
                                       + std::to_string(*options.maxFileBytes) + " it may"));
    return {};
}

std::expected<void, NSError> SQLiteDatabase::adopt(const SQLiteOpenOptions& options)
{
    if (auto checked = check(options.check); !checked)
        return checked;
    if (options.inspect) {
        if (auto inspected = options.inspect(*this); !inspected)
            return inspected;
    }
    // The journal mode answers a row ("wal"); on a file system without shared memory the file may
    // stay in rollback mode, which is as crash-safe, only slower with concurrent readers.
    if (auto wal = execute("PRAGMA journal_mode=WAL"); !wal)
        return wal;
    if (auto full = execute("PRAGMA synchronous=FULL"); !full)
        return full;
    if (options.prepare)
        return options.prepare(*this);
    return {};
}

std::expected<void, NSError> SQLiteDatabase::check(SQLiteCheck check)
{
    // Damage found here is told in SQLite's own words ("file is not a database"), the reason the
    // log line gives for setting the file aside.
    auto failed = [&](const NSError& error) {
        return std::unexpected(isDamage(error) ? NSError::withDescription(kSQLiteErrorDomain, error.code(), sqlite3_errmsg(m_db)) : error);
    };
    // Reading the schema finds out whether the file is a database at all.
    auto schema = prepare("SELECT count(*) FROM sqlite_schema");
    if (!schema)
        return failed(schema.error());
    if (auto read = schema->run(); !read)
        return failed(read.error());
    if (check == SQLiteCheck::schema)
        return {};

    // A damaged page the schema does not touch would otherwise surface later, at a write, when
    // setting the file aside is no longer safe.
    auto quick = prepare("PRAGMA quick_check(1)");
    if (!quick)
        return failed(quick.error());
    std::string verdict;
    if (auto read = quick->forEachRow([&](const SQLiteStatement& row) { verdict = row.text(0); }); !read)
        return failed(read.error());
    if (verdict != "ok") {
        // SQLite's report spans lines; the log line is one.
        std::replace(verdict.begin(), verdict.end(), '\n', ' ');
        return std::unexpected(notOurs("damaged: " + verdict));
    }
    return {};
}

SQLiteDatabase::~SQLiteDatabase()
{
    // SQLite leaves the WAL and shared memory of a file that has moved where they are: it cannot
    // tell whose they are now. Left beside the path, they would be read with the file made or put
    // there next (a WAL replayed into a file it was never part of). Unlinked while still held, and
    // only when the file itself has moved: one still at its resolved name (the name as given now
    // leading elsewhere) keeps them, and whoever else has it open goes on with them.
    if (m_db && (m_companions[0] || m_companions[1]) && hasMoved())
        removeCompanions();
    m_dataVersion.reset();
    sqlite3_close_v2(m_db);
}

void SQLiteDatabase::setBusyTimeout(std::chrono::milliseconds timeout)
{
    sqlite3_busy_timeout(m_db, static_cast<int>(timeout.count()));
}

std::expected<SQLiteStatement, NSError> SQLiteDatabase::prepare(std::string_view sql, SQLiteStatementUse use)
{
    sqlite3_stmt* raw = nullptr;
    unsigned flags = use == SQLiteStatementUse::kept ? SQLITE_PREPARE_PERSISTENT : 0;
    int rc = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), flags, &raw, nullptr);
    SQLiteStatement statement(raw);
    if (rc != SQLITE_OK)
        return std::unexpected(detail::sqliteError(m_db, rc, "Could not prepare " + detail::quotedStatement(sql)));
    if (!raw)
        return std::unexpected(NSError::withDescription(kSQLiteErrorDomain, SQLITE_MISUSE,
                                                        "Could not prepare " + detail::quotedStatement(sql) + ": no statement in the text"));
    return statement;
}

std::expected<void, NSError> SQLiteDatabase::execute(std::string_view sql)
{
    std::string text(sql);
    int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return std::unexpected(detail::sqliteError(m_db, rc, "Could not run " + detail::quotedStatement(text)));
    noteCompanions();
    return {};
}

void SQLiteDatabase::rollback()
{
    // A failure may already have ended the transaction (SQLite rolls back by itself on some errors).
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::expected<std::int64_t, NSError> SQLiteDatabase::dataVersion()
{
    if (!m_dataVersion) {
        auto prepared = prepare("PRAGMA data_version", SQLiteStatementUse::kept);
        if (!prepared)
            return std::unexpected(prepared.error());
        m_dataVersion.emplace(std::move(*prepared));
    }
    std::int64_t version = 0;
    if (auto read = m_dataVersion->forEachRow([&](const SQLiteStatement& row) { version = row.integer(0); }); !read)
        return std::unexpected(read.error());
    return version;
}

std::int64_t SQLiteDatabase::lastInsertRowID() const
{
    return sqlite3_last_insert_rowid(m_db);
}

} // namespace foundation
