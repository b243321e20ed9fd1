#pragma once
// Upper-casing text for display, as the platform's `uppercased()` does: by Unicode's full case
// mappings in the root locale, the same for every language of the interface. "straße" becomes
// "STRASSE" (one letter may become several), and "i" becomes "I" even where Turkish would dot it;
// a language's own rules would make one program show one header two ways. Text that is not UTF-8
// has its bad bytes replaced by U+FFFD. A pure function, callable from any thread.

#include <string>
#include <string_view>

namespace foundation {

std::string uppercased(std::string_view text);

// ASCII letters lower-cased, every other byte kept: for names that are ASCII by definition and
// compared without regard to case (URL schemes, file extensions, keys and values of settings
// files). Not for text a person reads: use a locale-independent Unicode mapping for that.
std::string asciiLowercased(std::string_view text);

} // namespace foundation
