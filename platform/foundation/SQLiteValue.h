#pragma once
// A value as SQLite stores it, one alternative per storage class in SQLite's own order: NULL
// (std::monostate), INTEGER, REAL, TEXT and BLOB. What SQLiteStatement binds and reads; shared by
// the preferences store and the house library's data stack, whose column values are these.
//
// An empty text or blob is a value of its own, not NULL: it is bound and read back as empty.

#include <cstdint>
#include <string>
#include <variant>

#include "platform/foundation/PropertyList.h"

namespace foundation {

using SQLiteValue = std::variant<std::monostate, std::int64_t, double, std::string, Data>;

} // namespace foundation
