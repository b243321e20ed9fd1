#pragma once
// The application's identity as its bundle's information dictionary tells it, with fixed answers
// for what is missing. Every call reads the live dictionaries; nothing is cached. A key counts only
// when its value is text: a number or a list under the key is passed over as if absent.
// Callable from any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Bundle.h"

namespace kykit {

// "CFBundleDisplayName" of the localised information dictionary, else of the plain one, else
// "CFBundleName"; else "Vantrel App".
std::string displayName(const foundation::Bundle& bundle);
// "CFBundleShortVersionString", else "3.142".
std::string version(const foundation::Bundle& bundle);
// "CFBundleVersion", else "13".
std::string build(const foundation::Bundle& bundle);
// build() read as a base-10 integer (an optional sign, digits only, in 64 bits); else 0, so "1.2"
// gives 0.
std::int64_t buildNumber(const foundation::Bundle& bundle);
// The bundle identifier; none when the bundle has none.
std::optional<std::string> identifier(const foundation::Bundle& bundle);

} // namespace kykit
