/*
 * Turns a type_info into the type's name without qualifiers. It demangles with the Itanium ABI and
 * keeps the raw mangled name when that fails.
 */
#include "Kykit2/services/Identifiable.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace kykit {

std::string unqualifiedTypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // The last "::" outside template arguments ends the qualifiers.
    int depth = 0;
    std::size_t start = 0;
    // Example: in "a::B<c::D>::E" the "::" inside the angle brackets is skipped, giving "E";
    // "a::B<c::D>" gives "B<c::D>".
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (depth == 0 && name.compare(i, 2, "::") == 0)
            start = i + 2;
    }
    return name.substr(start);
}

} // namespace kykit
