#pragma once
// The number readings of a stored preference value, as the tracker reads its counts: a number
// reads as its value, a Boolean as 1 or 0, a text as the number it spells (else 0), anything else
// as 0. Integer readings truncate toward zero and saturate at the 64-bit limits (NaN reads 0).

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/foundation/PropertyList.h"

namespace kykit::detail {

inline double numberReading(const foundation::PropertyList& value)
{
    if (auto number = value.number())
        return *number;
    if (auto boolean = value.boolean())
        return *boolean ? 1.0 : 0.0;
    if (const auto* text = value.text()) {
        std::string_view view = *text;
        while (!view.empty() && (view.front() == ' ' || view.front() == '\t' || view.front() == '\n'))
            view.remove_prefix(1);
        while (!view.empty() && (view.back() == ' ' || view.back() == '\t' || view.back() == '\n'))
            view.remove_suffix(1);
        if (!view.empty() && view.front() == '+')
            view.remove_prefix(1);
        double parsed = 0;
        auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), parsed);
        if (!view.empty() && ec == std::errc{} && end == view.data() + view.size())
            return parsed;
        return 0.0;
    }
    return 0.0;
}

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

inline std::int64_t integerReading(const foundation::PropertyList& value)
{
    if (auto integer = value.integer())
        return *integer;
    return saturatingInteger(numberReading(value));
}

} // namespace kykit::detail
