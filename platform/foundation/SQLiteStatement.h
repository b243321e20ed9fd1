#pragma once
// One prepared SQLite statement, owned: made by SQLiteDatabase::prepare and finalised when it is
// destroyed (nothing else finalises a statement). Values are bound by position, from 1; run() and
// forEachRow() step it to the end and always leave it reset with its bindings cleared, so a kept
// statement is ready for its next use and never holds a read transaction open between uses.
//
// The binder keeps an empty text or blob empty: SQLite stores NULL for the null pointer that an
// empty container may hold, so an empty value is bound through a pointer that is never null.
//
// Belongs to the connection that made it and, like the connection, is used by one thread at a
// time; it must be destroyed before the connection. Failures are NSErrors of kSQLiteErrorDomain.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/NSError.h"
#include "platform/foundation/SQLiteValue.h"

struct sqlite3_stmt;

namespace foundation {

// The domain of every SQLite failure; the code is SQLite's extended result code.
inline constexpr const char* kSQLiteErrorDomain = "SQLite";

class SQLiteStatement {
public:
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&& other) noexcept;
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    // Binds one value to the parameter at `index` (from 1).
    std::expected<void, NSError> bind(int index, const SQLiteValue& value);
    // Binds the values to parameters 1, 2, ... in order.
    std::expected<void, NSError> bindAll(std::span<const SQLiteValue> values);

    // Steps to the end, passing over any rows.
    std::expected<void, NSError> run();
    // Steps to the end and calls `row` with each row while it is the current one.
    std::expected<void, NSError> forEachRow(const std::function<void(const SQLiteStatement&)>& row);

    // Columns of the current row, from 0. value() answers the storage class SQLite holds;
    // integer() and text() convert as SQLite does (NULL reads as 0 and as the empty text).
    SQLiteValue value(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;

private:
    friend class SQLiteDatabase;
    explicit SQLiteStatement(sqlite3_stmt* handle) : m_handle(handle) {}
    std::expected<void, NSError> finish(int rc);

    sqlite3_stmt* m_handle = nullptr;
};

} // namespace foundation
