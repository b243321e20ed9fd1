#pragma once
// How one preference value is laid out in a row of the preferences table, and the tagged binary
// form of arrays and dictionaries. The row keeps the value's kind in a column of its own ("boolean",
// "integer", "real", "text", "data", "date", "array", "dictionary"), so a Boolean never comes back
// as the integer 1 and a date never as a real. The rows may have been written by another program
// sharing the suite, so decoding checks every length and kind and answers an error instead of
// guessing. Pure functions; no state.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SQLiteValue.h"

namespace foundation::detail {

// The value column of one row, as SQLite stores it: NULL, INTEGER, REAL, TEXT or BLOB.
using PreferencesCell = SQLiteValue;

struct PreferencesRow {
    std::string kind;
    PreferencesCell value;
};

std::string_view preferencesKindName(PropertyList::Kind kind);

PreferencesRow encodePreferencesRow(const PropertyList& value);
// The error text says what is wrong with the row ("unknown kind ...", "truncated ...").
std::expected<PropertyList, std::string> decodePreferencesRow(std::string_view kind, const PreferencesCell& value);

// The tagged binary form of any value: a version byte, then per value a kind tag and its payload
// (fixed-width little-endian numbers, length-prefixed texts and data, counted arrays and
// dictionaries). Exposed for the tests of malformed rows.
Data encodeTaggedValue(const PropertyList& value);
std::expected<PropertyList, std::string> decodeTaggedValue(const Data& bytes);

} // namespace foundation::detail
