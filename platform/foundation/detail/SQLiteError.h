#pragma once
// SQLite failures turned into NSErrors, in one place: the domain is kSQLiteErrorDomain, the code
// SQLite's extended result code, the description "<what>: <SQLite's message>".

#include <string>
#include <string_view>

#include "platform/foundation/NSError.h"

struct sqlite3;

namespace foundation::detail {

// `db` may be null (no connection could be made); the message then comes from the code alone.
NSError sqliteError(sqlite3* db, int code, std::string_view what);

// A statement's text for a message, in quotes: its start only, when it is long.
std::string quotedStatement(std::string_view sql);

} // namespace foundation::detail
