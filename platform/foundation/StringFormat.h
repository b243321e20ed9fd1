#pragma once
// The platform's `%@` formatter for texts the system builds and for translated templates, which are
// outside input: a translator's format may ask for other arguments than the code gives. So:
//
// - Arguments are property-list values; `%@` and `%s` write a value's description (describe()).
// - Conversions: `%@` `%s` `%d` `%i` `%u` `%x` `%X` `%o` `%f` `%F` `%e` `%E` `%g` `%G`, each
//   optionally positional (`%2$@`), with the flags `-+ 0#`, a width and a precision (each at most
//   999) and the length modifiers `h hh l ll q z t j L`, which are accepted and ignored (integers
//   are 64-bit). `%%` is a percent sign.
// - A number conversion given a Boolean uses 1 or 0, a real is truncated for the integer
//   conversions and an integer widened for the real ones; a text gives its leading number, or 0.
// - A conversion that names an argument that was not given (a position past the end or 0, or more
//   sequential conversions than arguments) is left in the output unexpanded, exactly as written,
//   so the fault is visible and no argument is ever read that was not passed.
// - Anything else that is not a complete conversion (a lone `%` at the end, `%*d`, an unknown
//   letter) is copied as written. Nothing here throws or reads out of bounds.
//
// Pure functions, callable from any thread.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"

namespace foundation {

std::string format(std::string_view format, std::span<const PropertyList> arguments);
std::string format(std::string_view format, std::initializer_list<PropertyList> arguments = {});

} // namespace foundation
