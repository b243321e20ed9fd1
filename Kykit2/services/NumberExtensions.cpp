/*
 * Rounds doubles. rounded applies one of six rules to give an integral value; the decimal-place
 * and integer helpers build on it or on std::round.
 */
#include "Kykit2/services/NumberExtensions.h"

#include <cmath>

namespace kykit {

double rounded(double value, FloatingPointRoundingRule rule)
{
    switch (rule) {
    case FloatingPointRoundingRule::toNearestOrAwayFromZero:
        return std::round(value);
    case FloatingPointRoundingRule::toNearestOrEven: {
        // Independent of the floating-point environment's rounding mode, unlike nearbyint.
        const double floor = std::floor(value);
        // For finite values the fraction lies in [0, 1). For example, 2.5 gives floor 2 and
        // fraction 0.5, and 2 is even, so the result is 2. 3.5 has an odd floor, so it gives 4.
        // −2.5 gives floor −3, which is odd, so it gives −2.
        const double fraction = value - floor;
        double result = floor + 1;
        if (fraction < 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) == 0))
            result = floor;
        // −0.4 rounds to −0, as every other rule keeps the sign of a zero result.
        return std::copysign(result, value);
    }
    case FloatingPointRoundingRule::up:
        return std::ceil(value);
    case FloatingPointRoundingRule::down:
        return std::floor(value);
    case FloatingPointRoundingRule::towardZero:
        return std::trunc(value);
    case FloatingPointRoundingRule::awayFromZero:
        // Every non-integer moves outward: −1.2 gives −2 and 1.2 gives 2.
        return value < 0 ? std::floor(value) : std::ceil(value);
    }
    return value;
}

double roundedToPlaces(double value, int places, FloatingPointRoundingRule rule)
{
    // For example, 2 places gives a multiplier of 100. A negative count gives a fraction, so the
    // value is rounded to tens, hundreds and so on.
    const double multiplier = std::pow(10.0, places);
    return rounded(value * multiplier, rule) / multiplier;
}

double roundedToPlaces(double value, int places)
{
    return roundedToPlaces(value, places, FloatingPointRoundingRule::toNearestOrAwayFromZero);
}

std::int64_t roundedInteger(double value)
{
    return static_cast<std::int64_t>(std::round(value));
}

void useHalfUpRounding(foundation::NumberFormatter& formatter)
{
    formatter.setRoundingMode(foundation::NumberFormatter::RoundingMode::halfUp);
}

} // namespace kykit
