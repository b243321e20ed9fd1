#pragma once
// One column of the current row of a SQLite statement as a variant of its storage class: the null
// alternative, then std::int64_t, double, std::string and foundation::Data, in that order.
// Shared by the preferences store and the house library's data stack.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "platform/foundation/PropertyList.h"

namespace foundation {

template <class Cell>
Cell sqliteColumn(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return std::int64_t {sqlite3_column_int64(statement, column)};
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        // An empty blob comes back as a null pointer.
        auto bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        auto count = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        return bytes ? Data(bytes, bytes + count) : Data {};
    }
    default:
        return std::variant_alternative_t<0, Cell> {};
    }
}

} // namespace foundation
