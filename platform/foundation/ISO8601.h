#pragma once
// Internet date-times (RFC 3339's profile of ISO 8601): "2026-12-12T14:03:22Z", or with an offset
// from UTC ("+01:00", "+0100", "-0530"), optionally with fractions of a second ("…22.250Z").
// Outside text: anything else (no zone, a space for the "T", a 31 February, trailing text) is none,
// never guessed. A pure function, callable from any thread.

#include <optional>
#include <string_view>

#include "platform/foundation/Date.h"

namespace foundation {

enum class ISO8601Fractions { allowed, refused };

std::optional<Date> dateFromISO8601(std::string_view text, ISO8601Fractions fractions = ISO8601Fractions::allowed);

} // namespace foundation
