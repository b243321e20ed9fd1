#pragma once
// Universally unique identifiers as the platform's UUID gives them: random (version 4), written as
// upper-case text, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F". Callable from any thread.

#include <string>
#include <string_view>

namespace foundation {

// A new random identifier, upper-case.
std::string newUUIDString();
// Whether `text` is one identifier in that form, in either case, and nothing else.
bool isUUIDString(std::string_view text);

} // namespace foundation
