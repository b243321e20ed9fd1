#pragma once
// A machine identifier taken apart: "iPhone11,8" is the type iPhone, major 11, minor 8. The
// application family tests an application's minimum model against it. A plain value; parsing
// keeps no state and may run on any thread.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kykit {

struct DeviceModelCode {
    std::string type;       // the leading letters, such as iPhone, iPad or AppleTV
    std::int64_t major = 0; // the number after the type
    std::int64_t minor = 0; // the number after the comma

    // "iPhone11,8" → iPhone 11 8; a bare word such as "iPhone" → that word, 1, 1. None for a
    // text with no or more than two comma-separated pieces, a minor that is not a decimal
    // integer, or a first piece that starts with a digit or has no number after its letters.
    static std::optional<DeviceModelCode> fromString(std::string_view text);

    bool operator==(const DeviceModelCode&) const = default;
};

} // namespace kykit
