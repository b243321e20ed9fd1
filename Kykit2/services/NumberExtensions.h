#pragma once
// Rounding doubles to a number of decimal places, to a 64-bit integer, and the formatter setting
// the system uses for half-up rounding. Pure functions, callable from any thread.

#include <cstdint>

#include "platform/foundation/NumberFormatter.h"

namespace kykit {

// The six standard rounding rules.
enum class FloatingPointRoundingRule {
    toNearestOrAwayFromZero,
    toNearestOrEven,
    up,
    down,
    towardZero,
    awayFromZero,
};

// The value rounded to an integral value by the rule.
double rounded(double value, FloatingPointRoundingRule rule);

// (value × 10^places) rounded by the rule, divided by 10^places. The multiplication is binary
// floating point, so 1.005 to 2 places gives 1.0 (100.49999… rounds down), while 2.675
// gives 2.68 (the product is exactly 267.5).
double roundedToPlaces(double value, int places, FloatingPointRoundingRule rule);
// The same with ties away from zero.
double roundedToPlaces(double value, int places);

// The value rounded to nearest, ties away from zero, as a 64-bit integer. The caller guarantees
// that the value is finite and rounds into the 64-bit range.
std::int64_t roundedInteger(double value);

// Sets the formatter's rounding mode to half-up.
void useHalfUpRounding(foundation::NumberFormatter& formatter);

} // namespace kykit
