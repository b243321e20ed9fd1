#pragma once
// A watch message on the socket: one JSON object on one line, at most kMaximumLineBytes bytes
// before its newline, answered by one line. The answer the session gives by itself is {"ok": true}
// for a message taken, or {"ok": false, "error": "…"} for a line refused; a delegate that answers
// for itself sends what it likes, in the same form by convention.
//
// Outside input: `parseMessageLine` accepts a line only when it is a JSON object, and says why
// otherwise; JSON null members are left out (a property list has no null). Pure functions; safe
// from any thread.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace watchconnectivity {

inline constexpr std::size_t kMaximumLineBytes = 4096;

// `line` without its newline. Errors: invalidParameter (not JSON, or JSON but no object).
std::expected<foundation::Dictionary, foundation::NSError> parseMessageLine(std::string_view line);
// The dictionary's JSON line, with its newline.
std::string messageLine(const foundation::Dictionary& message);

// The session's own answers.
foundation::Dictionary acceptedReply();
foundation::Dictionary refusalReply(const foundation::NSError& error);

// Reads an answer line (without its newline): the reply when it says "ok": true, else the error it
// gives (messageReplyFailed, with the answer's "error" text).
std::expected<foundation::Dictionary, foundation::NSError> parseReplyLine(std::string_view line);

} // namespace watchconnectivity
