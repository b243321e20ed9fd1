/*
 * Wraps one sqlite3_stmt: builds its errors, owns the handle by moving it and finalises it on
 * destruction, binds SQLiteValue alternatives, steps to the end and reads columns of the current
 * row back. Every failure becomes an NSError made by detail::sqliteError, whose text is a phrase
 * from the caller followed by SQLite's message. run and forEachRow both end in finish, which
 * resets and clears the bindings on success and failure alike, so the statement can be stepped
 * again after any call.
 */
#include "platform/foundation/SQLiteStatement.h"

#include <sqlite3.h>

#include <utility>
#include <variant>

#include "platform/foundation/detail/SQLiteError.h"

namespace foundation {

namespace detail {

// With a connection the text comes from sqlite3_errmsg, which describes that connection's latest
// failure; without one, from sqlite3_errstr, the fixed text for the code.
NSError sqliteError(sqlite3* db, int code, std::string_view what)
{
    std::string message(what);
    message += ": ";
    message += db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return NSError::withDescription(kSQLiteErrorDomain, code, std::move(message));
}

// Shows at most 60 bytes of the SQL and marks a cut: a 100-byte statement appears as its first 60
// bytes followed by ...".
std::string quotedStatement(std::string_view sql)
{
    constexpr std::size_t kShown = 60;
    std::string shown(sql.substr(0, kShown));
    return "\"" + shown + (sql.size() > kShown ? "...\"" : "\"");
}

} // namespace detail

// The moved-from object keeps a null handle; finalising a null statement does nothing in SQLite,
// so its destructor is then a no-op.
SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

SQLiteStatement& SQLiteStatement::operator=(SQLiteStatement&& other) noexcept
{
    // Without this check a self-move would finalise the handle and then keep it.
    if (this != &other) {
        sqlite3_finalize(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

SQLiteStatement::~SQLiteStatement()
{
    sqlite3_finalize(m_handle);
}

std::expected<void, NSError> SQLiteStatement::bind(int index, const SQLiteValue& value)
{
    // Never null, so that an empty text or blob is bound as itself and not as NULL.
    static const char kEmpty[1] = {0};
    // SQLITE_TRANSIENT makes SQLite copy text and blob bytes during the bind, so `value` need not
    // outlive this call.
    int rc = std::visit(
        [&](const auto& v) -> int {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                return sqlite3_bind_null(m_handle, index);
            else if constexpr (std::is_same_v<V, std::int64_t>)
                return sqlite3_bind_int64(m_handle, index, v);
            else if constexpr (std::is_same_v<V, double>)
                return sqlite3_bind_double(m_handle, index, v);
            else if constexpr (std::is_same_v<V, std::string>)
                return sqlite3_bind_text64(m_handle, index, v.empty() ? kEmpty : v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            else
                return sqlite3_bind_blob64(m_handle, index, v.empty() ? static_cast<const void*>(kEmpty) : v.data(), v.size(),
                                           SQLITE_TRANSIENT);
        },
        value);
    // The message names the parameter, as in "Could not bind parameter 3: ...".
    if (rc != SQLITE_OK)
        return std::unexpected(detail::sqliteError(sqlite3_db_handle(m_handle), rc, "Could not bind parameter " + std::to_string(index)));
    return {};
}

std::expected<void, NSError> SQLiteStatement::bindAll(std::span<const SQLiteValue> values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        // values[0] goes to parameter 1. On the first failure the later values are not bound, and
        // every binding already made is cleared so that none carries into the next use.
        if (auto bound = bind(static_cast<int>(i + 1), values[i]); !bound) {
            sqlite3_clear_bindings(m_handle);
            return bound;
        }
    }
    return {};
}

std::expected<void, NSError> SQLiteStatement::run()
{
    int rc;
    // Rows are passed over; any code other than SQLITE_ROW ends the loop, and finish treats
    // SQLITE_DONE as success and everything else as the error.
    while ((rc = sqlite3_step(m_handle)) == SQLITE_ROW) {
    }
    return finish(rc);
}

std::expected<void, NSError> SQLiteStatement::forEachRow(const std::function<void(const SQLiteStatement&)>& row)
{
    int rc;
    while ((rc = sqlite3_step(m_handle)) == SQLITE_ROW)
        row(*this);
    return finish(rc);
}

std::expected<void, NSError> SQLiteStatement::finish(int rc)
{
    // The message is taken before the reset, which would answer the same failure again.
    std::expected<void, NSError> result;
    if (rc != SQLITE_DONE) {
        // sqlite3_sql may answer null; the statement is then quoted as empty.
        const char* sql = sqlite3_sql(m_handle);
        result = std::unexpected(detail::sqliteError(sqlite3_db_handle(m_handle), rc, "Could not run " + detail::quotedStatement(sql ? sql : "")));
    }
    sqlite3_reset(m_handle);
    sqlite3_clear_bindings(m_handle);
    return result;
}

SQLiteValue SQLiteStatement::value(int column) const
{
    // The alternative returned follows the storage class of this row's value; SQLITE_NULL falls to
    // the default and reads as std::monostate.
    switch (sqlite3_column_type(m_handle, column)) {
    case SQLITE_INTEGER:
        return std::int64_t {sqlite3_column_int64(m_handle, column)};
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_handle, column);
    case SQLITE_TEXT:
        return text(column);
    case SQLITE_BLOB: {
        // An empty blob comes back as a null pointer.
        auto bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_handle, column));
        auto count = static_cast<std::size_t>(sqlite3_column_bytes(m_handle, column));
        return bytes ? Data(bytes, bytes + count) : Data {};
    }
    default:
        return std::monostate {};
    }
}

std::int64_t SQLiteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_handle, column);
}

std::string SQLiteStatement::text(int column) const
{
    auto chars = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, column));
    // A NULL column gives a null pointer and so the empty text; the length comes from
    // sqlite3_column_bytes, so zero bytes inside the text are kept.
    return chars ? std::string(chars, static_cast<std::size_t>(sqlite3_column_bytes(m_handle, column))) : std::string();
}

} // namespace foundation
