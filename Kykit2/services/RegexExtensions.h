#pragma once
// Capture groups of regular-expression matches (ICU's dialect, no options), as texts. Pure
// functions, callable from any thread. A capture group that took no part in a match gives an
// empty text, so every list holds one entry per group of the pattern.

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSRegularExpression.h"

namespace kykit {

// One list per match, in order, each holding the texts of groups 1 to the last (a pattern
// without groups gives an empty list per match). A pattern that does not compile gives a list
// holding one empty list; the error is not reported.
std::vector<std::vector<std::string>> regexCaptureGroups(std::string_view text, std::string_view pattern);

// The list of the first match; an empty list when nothing matched or the pattern does not
// compile.
std::vector<std::string> firstRegexCaptureGroups(std::string_view text, std::string_view pattern);

// The texts of groups 1 to the last of one match in `text` (the text that was searched).
std::vector<std::string> captureGroups(const foundation::NSTextCheckingResult& match, std::string_view text);

} // namespace kykit
