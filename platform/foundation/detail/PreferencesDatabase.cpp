#include "platform/foundation/detail/PreferencesDatabase.h"

#include "platform/foundation/SQLiteColumn.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/detail/PreferencesCodec.h"

namespace foundation::detail {

namespace fs = std::filesystem;

void SqliteCloser::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

void SqliteStatementFinalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

namespace {

// Long enough to ride out another process's write or its start-up repair, short enough that a
// stuck peer shows up as a logged error instead of a frozen program.
constexpr int kBusyTimeoutMilliseconds = 5000;

bool isUnreadableCode(int rc)
{
    int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string errnoText(int error)
{
    return std::strerror(error);
}

// Serialises the opening (and mending) of one domain's database among the processes sharing it.
// Best effort: without the lock the open still works, only the repair race is unguarded.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

std::string utcStamp()
{
    double seconds = Clock::current().wallNow().timeIntervalSince1970;
    std::time_t t = static_cast<std::time_t>(std::isfinite(seconds) ? std::floor(seconds) : 0);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

bool pathExists(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Renames the database and its WAL and shared-memory files to a new, unused name. The WAL must
// go with it: left behind, it would be replayed into the fresh file.
std::expected<fs::path, std::string> setAside(const fs::path& path)
{
    std::string base = path.string() + ".corrupt-" + utcStamp();
    fs::path aside = base;
    for (int n = 1; pathExists(aside) || pathExists(aside.string() + "-wal"); ++n)
        aside = base + "-" + std::to_string(n);
    if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(errnoText(errno));
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path from = path.string() + suffix;
        fs::path to = aside.string() + suffix;
        if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT)
            return std::unexpected("its " + std::string(suffix + 1) + " file: " + errnoText(errno));
    }
    return aside;
}


int bindCell(sqlite3_stmt* statement, int index, const PreferencesCell& cell)
{
    // An empty text or blob needs a non-null pointer, else SQLite stores NULL.
    static const char kEmpty[1] = {0};
    return std::visit(
        [&](const auto& v) -> int {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, PreferencesNull>)
                return sqlite3_bind_null(statement, index);
            else if constexpr (std::is_same_v<V, std::int64_t>)
                return sqlite3_bind_int64(statement, index, v);
            else if constexpr (std::is_same_v<V, double>)
                return sqlite3_bind_double(statement, index, v);
            else if constexpr (std::is_same_v<V, std::string>)
                return sqlite3_bind_text64(statement, index, v.empty() ? kEmpty : v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            else
                return sqlite3_bind_blob64(statement, index, v.empty() ? static_cast<const void*>(kEmpty) : v.data(), v.size(), SQLITE_TRANSIENT);
        },
        cell);
}

} // namespace

struct PreferencesDatabase::Attempt {
    std::unique_ptr<PreferencesDatabase> database;
    PreferencesSnapshot values;
    std::int64_t dataVersion = 0;
    std::vector<PreferencesRowError> badRows;
};

PreferencesDatabase::PreferencesDatabase(fs::path path, SqlitePtr db)
    : m_path(std::move(path)), m_db(std::move(db))
{
}

PreferencesDatabase::~PreferencesDatabase()
{
    // Statements go before the connection (member order would do it too; this says it).
    m_selectAll.reset();
    m_dataVersion.reset();
    m_upsert.reset();
    m_delete.reset();
}

std::string PreferencesDatabase::lastError() const
{
    return sqlite3_errmsg(m_db.get());
}

PreferencesDatabase::Opened PreferencesDatabase::open(const fs::path& folder)
{
    Opened out;
    if (!Paths::ensureDirectory(folder)) {
        out.errors.push_back("Could not create the preferences folder " + folder.string() + " (" + errnoText(errno)
                             + "); keeping preferences in memory");
        return out;
    }
    FolderLock lock(folder);
    fs::path path = folder / kFileName;
    auto attempt = tryOpen(path);
    if (!attempt && attempt.error().unreadable) {
        auto aside = setAside(path);
        if (!aside) {
            out.errors.push_back("Preferences database " + path.string() + " could not be read (" + attempt.error().message
                                 + ") and could not be moved aside (" + aside.error() + "); keeping preferences in memory");
            return out;
        }
        out.errors.push_back("Preferences database " + path.string() + " could not be read (" + attempt.error().message
                             + "); moved it aside to " + aside->string() + " and started from defaults");
        attempt = tryOpen(path);
    }
    if (!attempt) {
        out.errors.push_back("Could not open the preferences database " + path.string() + " (" + attempt.error().message
                             + "); keeping preferences in memory");
        return out;
    }
    out.database = std::move(attempt->database);
    out.values = std::move(attempt->values);
    out.dataVersion = attempt->dataVersion;
    out.badRows = std::move(attempt->badRows);
    return out;
}

std::expected<PreferencesDatabase::Attempt, PreferencesDatabase::Failure> PreferencesDatabase::tryOpen(const fs::path& path)
{
    bool existed = pathExists(path);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    SqlitePtr db(raw);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
        return std::unexpected(Failure{message, isUnreadableCode(rc) || ((rc & 0xff) == SQLITE_CANTOPEN && existed)});
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMilliseconds);

    std::unique_ptr<PreferencesDatabase> database(new PreferencesDatabase(path, std::move(db)));
    if (auto prepared = database->prepare(); !prepared)
        return std::unexpected(prepared.error());

    // The version is taken before the rows: a commit in between costs one needless reload later,
    // where the other order could miss it.
    auto version = database->dataVersion();
    if (!version)
        return std::unexpected(Failure{version.error(), isUnreadableCode(sqlite3_errcode(database->m_db.get()))});
    Attempt attempt;
    auto values = database->readAll(attempt.badRows);
    if (!values)
        return std::unexpected(Failure{values.error(), isUnreadableCode(sqlite3_errcode(database->m_db.get()))});
    attempt.dataVersion = *version;
    attempt.values = std::move(*values);
    attempt.database = std::move(database);
    return attempt;
}

std::expected<void, PreferencesDatabase::Failure> PreferencesDatabase::prepare()
{
    sqlite3* db = m_db.get();
    auto fail = [&](int rc, bool unreadable = false) {
        return std::unexpected(Failure{lastError(), unreadable || isUnreadableCode(rc)});
    };

    // A damaged page that the header check does not catch would otherwise surface later, at a
    // write, when setting the file aside is no longer safe. The file is small; the check is quick.
    // It runs before anything writes to the file (switching to WAL rewrites the header), so a
    // file set aside is exactly the file that was found.
    int rc;
    {
        sqlite3_stmt* raw = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &raw, nullptr);
        SqliteStatementPtr check(raw);
        if (rc != SQLITE_OK)
            return fail(rc);
        rc = sqlite3_step(check.get());
        if (rc != SQLITE_ROW)
            return fail(rc);
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        std::string result = text ? text : "";
        if (result != "ok")
            return std::unexpected(Failure{"damaged: " + result, true});
    }

    // A "preferences" table of another shape (another program's, or a future layout) makes this a
    // file that is not ours to read; found here, also before anything is written to it.
    {
        sqlite3_stmt* raw = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'preferences'", -1, &raw, nullptr);
        SqliteStatementPtr exists(raw);
        if (rc != SQLITE_OK)
            return fail(rc);
        rc = sqlite3_step(exists.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return fail(rc);
        if (rc == SQLITE_ROW) {
            raw = nullptr;
            rc = sqlite3_prepare_v2(db, "SELECT key, kind, value FROM preferences LIMIT 0", -1, &raw, nullptr);
            SqliteStatementPtr probe(raw);
            if (rc != SQLITE_OK)
                return fail(rc, (rc & 0xff) == SQLITE_ERROR);
        }
    }

    // The journal mode answers a row ("wal"); on a file system without shared memory it may stay
    // in rollback mode, which is just as crash-safe, only slower with concurrent readers.
    rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return fail(rc);
    rc = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return fail(rc);

    rc = sqlite3_exec(db,
                      "CREATE TABLE IF NOT EXISTS preferences ("
                      "key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value)",
                      nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return fail(rc);

    struct {
        SqliteStatementPtr* slot;
        const char* sql;
    } statements[] = {
        {&m_selectAll, "SELECT key, kind, value FROM preferences"},
        {&m_dataVersion, "PRAGMA data_version"},
        {&m_upsert, "INSERT OR REPLACE INTO preferences (key, kind, value) VALUES (?1, ?2, ?3)"},
        {&m_delete, "DELETE FROM preferences WHERE key = ?1"},
    };
    for (auto& s : statements) {
        sqlite3_stmt* raw = nullptr;
        rc = sqlite3_prepare_v3(db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        s.slot->reset(raw);
        // A "preferences" table of another shape (missing columns) makes this a file that is not
        // ours to read: SQLITE_ERROR here means exactly that.
        if (rc != SQLITE_OK)
            return fail(rc, (rc & 0xff) == SQLITE_ERROR);
    }
    return {};
}

std::expected<std::int64_t, std::string> PreferencesDatabase::dataVersion()
{
    sqlite3_stmt* s = m_dataVersion.get();
    int rc = sqlite3_step(s);
    std::int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_reset(s);
    if (rc != SQLITE_ROW)
        return std::unexpected(lastError());
    return version;
}

std::expected<PreferencesSnapshot, std::string> PreferencesDatabase::readAll(std::vector<PreferencesRowError>& badRows)
{
    sqlite3_stmt* s = m_selectAll.get();
    PreferencesSnapshot values;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        auto keyText = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        std::string key = keyText ? std::string(keyText, static_cast<std::size_t>(sqlite3_column_bytes(s, 0))) : std::string();
        auto kindText = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        std::string kind = kindText ? kindText : "";
        auto value = decodePreferencesRow(kind, sqliteColumn<PreferencesCell>(s, 2));
        if (value)
            values.insert_or_assign(std::move(key), std::move(*value));
        else
            badRows.push_back({std::move(key), value.error()});
    }
    std::string error = rc == SQLITE_DONE ? std::string() : lastError();
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        return std::unexpected(error);
    return values;
}

std::expected<void, std::string> PreferencesDatabase::write(const PreferencesChanges& changes)
{
    sqlite3* db = m_db.get();
    // IMMEDIATE takes the write lock at once (waiting through the busy timeout), so the
    // transaction never has to upgrade a stale read snapshot.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(lastError());
    auto rollback = [&](std::string error) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return std::unexpected(std::move(error));
    };
    for (auto& [key, value] : changes) {
        sqlite3_stmt* s = value ? m_upsert.get() : m_delete.get();
        int rc = sqlite3_bind_text64(s, 1, key.data() ? key.data() : "", key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        if (rc == SQLITE_OK && value) {
            auto row = encodePreferencesRow(*value);
            rc = sqlite3_bind_text64(s, 2, row.kind.data(), row.kind.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            if (rc == SQLITE_OK)
                rc = bindCell(s, 3, row.value);
        }
        if (rc == SQLITE_OK)
            rc = sqlite3_step(s);
        std::string error = rc == SQLITE_DONE ? std::string() : lastError();
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_DONE)
            return rollback(error);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return rollback(lastError());
    return {};
}

} // namespace foundation::detail
