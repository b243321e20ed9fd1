#pragma once
// A dotted version number (major.minor.patch), parsed from texts such as "15.4.1" and ordered
// field by field; the application family tests minimum system versions against it. A plain value;
// parsing keeps no state and may run on any thread.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kykit {

struct VersionNumber {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    // "14" → 14.0.0, "15.4" → 15.4.0, "15.4.1" → 15.4.1. The first piece must be a decimal
    // integer (none otherwise: "", "beta", ".1"); a second piece that is not one ends the reading
    // at major.0.0 ("15.x.1" → 15.0.0), a third that is not one reads 0, further pieces are ignored.
    static std::optional<VersionNumber> fromString(std::string_view text);

    // Equal when all three fields are; ordered by major, then minor, then patch.
    auto operator<=>(const VersionNumber&) const = default;
};

} // namespace kykit
