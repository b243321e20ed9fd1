#pragma once
// A real as a 64-bit integer: truncated toward zero, held at the nearest limit beyond the range,
// and 0 for NaN.

#include <cmath>
#include <cstdint>
#include <limits>

namespace kykit::detail {

inline std::int64_t saturatingInteger(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

} // namespace kykit::detail
