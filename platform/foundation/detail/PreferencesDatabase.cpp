/*
 * Opens the preferences SQLite file and keeps three prepared statements: one reads every row, one
 * writes a row and one deletes a row. open() gives SQLiteDatabase an inspect step that turns down
 * a "preferences" table of another shape. It also gives a prepare step that creates the table,
 * prepares the statements, takes the data version and then reads every row. The statements and
 * rows reach the result only when every one of those steps succeeds. readAll and write reuse the
 * kept statements, and write applies all its changes in one write transaction with the busy
 * timeout at zero.
 */
#include "platform/foundation/detail/PreferencesDatabase.h"

#include <cerrno>
#include <cstring>

#include "platform/foundation/Paths.h"
#include "platform/foundation/detail/PreferencesCodec.h"

namespace foundation::detail {

namespace fs = std::filesystem;

// Prepared once as kept statements and reused on every call. m_statements is declared after m_db,
// so these are finalised before the connection closes.
struct PreferencesDatabase::Statements {
    SQLiteStatement selectAll;
    SQLiteStatement upsert;
    SQLiteStatement remove;
};

namespace {

// A "preferences" table of another shape (another program's, or a future layout) makes this a
// file that is not ours to read. Found before anything is written to the file.
std::expected<void, NSError> inspectShape(SQLiteDatabase& db)
{
    // The first column counts tables named "preferences" (0 or 1); the second counts that table's
    // columns named key, kind or value, in any case. With key, kind, value and an extra column the
    // result is 1 and 3, which is accepted. With key and data it is 1 and 1, which is foreign.
    // With no table it is 0 and 0, which is accepted, and makeStatements creates the table.
    auto query = db.prepare("SELECT (SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'preferences'),"
                            " (SELECT count(*) FROM pragma_table_info('preferences') WHERE lower(name) IN ('key', 'kind', 'value'))");
    if (!query)
        return std::unexpected(query.error());
    bool foreign = false;
    // Foreign only when the table exists and lacks one of the three columns; extra columns do not
    // count against it.
    auto read = query->forEachRow([&](const SQLiteStatement& row) { foreign = row.integer(0) != 0 && row.integer(1) != 3; });
    if (!read)
        return read;
    if (foreign)
        return std::unexpected(SQLiteDatabase::notOurs("it holds a preferences table of another shape"));
    return {};
}

std::expected<std::unique_ptr<PreferencesDatabase::Statements>, NSError> makeStatements(SQLiteDatabase& db)
{
    // IF NOT EXISTS keeps an accepted table and its rows. The primary key allows one row per key,
    // which the upsert below relies on.
    if (auto made = db.execute("CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value)"); !made)
        return std::unexpected(made.error());
    auto selectAll = db.prepare("SELECT key, kind, value FROM preferences", SQLiteStatementUse::kept);
    if (!selectAll)
        return std::unexpected(selectAll.error());
    // INSERT OR REPLACE overwrites the row with the same key, so writing a key twice leaves one
    // row holding the last value.
    auto upsert = db.prepare("INSERT OR REPLACE INTO preferences (key, kind, value) VALUES (?1, ?2, ?3)", SQLiteStatementUse::kept);
    if (!upsert)
        return std::unexpected(upsert.error());
    auto remove = db.prepare("DELETE FROM preferences WHERE key = ?1", SQLiteStatementUse::kept);
    if (!remove)
        return std::unexpected(remove.error());
    return std::make_unique<PreferencesDatabase::Statements>(
        PreferencesDatabase::Statements {std::move(*selectAll), std::move(*upsert), std::move(*remove)});
}

// A row whose kind or value does not decode goes into badRows with its key and is left out of the
// snapshot; it does not fail the read. Only a failing step of the statement fails it. badRows is
// appended to, never cleared.
std::expected<PreferencesSnapshot, NSError> readRows(SQLiteStatement& selectAll, std::vector<PreferencesRowError>& badRows)
{
    PreferencesSnapshot values;
    auto read = selectAll.forEachRow([&](const SQLiteStatement& row) {
        auto value = decodePreferencesRow(row.text(1), row.value(2));
        if (value)
            values.insert_or_assign(row.text(0), std::move(*value));
        else
            badRows.push_back({row.text(0), value.error()});
    });
    if (!read)
        return std::unexpected(read.error());
    return values;
}

} // namespace

PreferencesDatabase::PreferencesDatabase(std::unique_ptr<SQLiteDatabase> db, std::unique_ptr<Statements> statements)
    : m_db(std::move(db)), m_statements(std::move(statements))
{
}

PreferencesDatabase::~PreferencesDatabase() = default;

PreferencesDatabase::Opened PreferencesDatabase::open(const fs::path& folder)
{
    Opened out;
    // The message quotes errno as left by the failed directory call. No database is set, so the
    // caller keeps working in memory.
    if (!Paths::ensureDirectory(folder)) {
        out.failure = "Could not create the preferences folder " + folder.string() + " (" + std::strerror(errno) + ")";
        out.errors.push_back(out.failure + "; keeping preferences in memory");
        return out;
    }

    std::unique_ptr<Statements> statements;
    SQLiteOpenOptions options;
    options.check = SQLiteCheck::pages;
    options.maxFileBytes = kMaxFileBytes;
    options.inspect = inspectShape;
    // Captures statements and out by reference and assigns them only after every step has
    // succeeded, so a failure part way leaves both empty.
    options.prepare = [&](SQLiteDatabase& db) -> std::expected<void, NSError> {
        auto made = makeStatements(db);
        if (!made)
            return std::unexpected(made.error());
        // The version is taken before the rows: a commit in between costs one needless reload
        // later, where the other order could miss it.
        auto version = db.dataVersion();
        if (!version)
            return std::unexpected(version.error());
        std::vector<PreferencesRowError> badRows;
        auto values = readRows((*made)->selectAll, badRows);
        if (!values)
            return std::unexpected(values.error());
        statements = std::move(*made);
        out.values = std::move(*values);
        out.dataVersion = *version;
        out.badRows = std::move(badRows);
        return {};
    };
    auto opened = SQLiteDatabase::open(folder / kFileName, options);
    if (!opened) {
        out.failure = opened.error().localizedDescription();
        out.errors.push_back(out.failure + "; keeping preferences in memory");
        return out;
    }
    // A file set aside still gives a working database. Its message goes to errors while failure
    // stays empty.
    if (opened->setAside)
        out.errors.push_back(opened->setAside->message());
    // new rather than make_unique, because the constructor is private.
    out.database.reset(new PreferencesDatabase(std::move(opened->database), std::move(statements)));
    return out;
}

std::expected<std::int64_t, NSError> PreferencesDatabase::dataVersion()
{
    return m_db->dataVersion();
}

std::expected<PreferencesSnapshot, NSError> PreferencesDatabase::readAll(std::vector<PreferencesRowError>& badRows)
{
    return readRows(m_statements->selectAll, badRows);
}

std::expected<void, NSError> PreferencesDatabase::write(const PreferencesChanges& changes, const std::function<void()>& beforeCommit)
{
    // The writer may be the main thread or a queue that carries frames: another process in a long
    // transaction must cost it nothing, so the lock is asked for once and the caller retries.
    m_db->setBusyTimeout(std::chrono::milliseconds(0));
    // Puts back the default busy timeout (that of a default SQLiteOpenOptions) on every return
    // from write, whether the transaction succeeds or fails.
    struct Restore {
        SQLiteDatabase& db;
        ~Restore() { db.setBusyTimeout(SQLiteOpenOptions {}.busyTimeout); }
    } restore {*m_db};
    return m_db->writeTransaction([&]() -> std::expected<void, NSError> {
        for (auto& [key, value] : changes) {
            // A change with a value uses the upsert, which binds key, kind and value. A change
            // with none uses the delete, which binds only the key. The first failed bind or run
            // ends the loop and returns its error from the transaction callback.
            SQLiteStatement& statement = value ? m_statements->upsert : m_statements->remove;
            auto bound = statement.bind(1, key);
            if (bound && value) {
                auto row = encodePreferencesRow(*value);
                bound = statement.bind(2, row.kind);
                if (bound)
                    bound = statement.bind(3, row.value);
            }
            if (!bound)
                return bound;
            if (auto ran = statement.run(); !ran)
                return ran;
        }
        // Runs after every row is written and before the callback returns, so the write lock is
        // still held.
        if (beforeCommit)
            beforeCommit();
        return {};
    });
}

} // namespace foundation::detail
