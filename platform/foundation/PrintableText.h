#pragma once
// Text that came from outside (another process over a socket, a peer's request) as it may be
// written to a console, a log line or an answer: it can neither move the terminal's cursor, set
// its title or ring its bell, nor start a line that reads as one of the program's own, nor
// reorder what follows it. Control characters and invisible formatting are escaped (\n, \t, \\,
// \xHH for a control byte or a byte that is not UTF-8, \u{HHHH} for C1 controls and the
// bidirectional and zero-width marks), and the text is cut after `maxCharacters` characters with
// "…". Valid UTF-8 otherwise passes as it is. A pure function; safe from any thread.
//
// Text that was made printable once already (a peer's error message that quotes outside text
// escaped) keeps its backslashes with `escapeBackslashes` false, so it is not escaped twice; it
// is still made safe.

#include <cstddef>
#include <string>
#include <string_view>

namespace foundation {

std::string printableText(std::string_view text, std::size_t maxCharacters, bool escapeBackslashes = true);

} // namespace foundation
