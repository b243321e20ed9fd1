/*
 * Implements media-time arithmetic, ordering and formatting with 128-bit intermediates, so a
 * 64-bit value times a 32-bit timescale never overflows before rounding. Sums and differences go
 * through combine, which settles non-numeric operands and epochs first and then hands the exact
 * rational to fromRational. Multiplication also uses fromRational, while scale conversion and
 * seconds conversion round on their own. divideRounded is the one integer rounding step shared by
 * fromRational and CMTimeConvertScale. rank places each time in the order, so operator<=> does
 * arithmetic only when both times are numeric.
 */
#include "platform/coremedia/CMTime.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace coremedia {

namespace {

// Each of these tests also requires the valid flag, so an infinity or indefinite flag on an
// invalid time is ignored.
constexpr bool isPositiveInfinity(CMTime t) { return t.isValid() && (t.flags & kCMTimeFlags_PositiveInfinity); }
constexpr bool isNegativeInfinity(CMTime t) { return t.isValid() && (t.flags & kCMTimeFlags_NegativeInfinity); }
constexpr bool isIndefinite(CMTime t) { return t.isValid() && (t.flags & kCMTimeFlags_Indefinite); }

using Int128 = __int128;

constexpr Int128 kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr Int128 kInt64Min = std::numeric_limits<std::int64_t>::min();

Int128 abs128(Int128 v) { return v < 0 ? -v : v; }

// num/den (den > 0) rounded to an integer by the method; `inexact` tells whether rounding happened.
Int128 divideRounded(Int128 num, Int128 den, CMTimeRoundingMethod method, bool& inexact)
{
    // C++ division truncates and the remainder takes num's sign. For example, -7/2 gives q = -3
    // and r = -1, so rounding toward negative infinity gives -4.
    Int128 q = num / den; // toward zero
    Int128 r = num % den;
    inexact = r != 0;
    if (!inexact)
        return q;
    bool negative = num < 0;
    switch (method) {
    case CMTimeRoundingMethod::roundTowardZero:
        return q;
    case CMTimeRoundingMethod::roundAwayFromZero:
        return negative ? q - 1 : q + 1;
    case CMTimeRoundingMethod::roundTowardPositiveInfinity:
        return negative ? q : q + 1;
    case CMTimeRoundingMethod::roundTowardNegativeInfinity:
        return negative ? q - 1 : q;
    case CMTimeRoundingMethod::roundHalfAwayFromZero:
        break;
    }
    // Only roundHalfAwayFromZero reaches this line. A remainder of at least half the divisor steps
    // away from zero, so exact halves round away: 5/2 gives q = 2, r = 1, and 2 >= 2 gives 3.
    if (abs128(r) * 2 >= den)
        return negative ? q - 1 : q + 1;
    return q;
}

// The time nearest to the exact rational num/den (den > 0), at timescale den when that is allowed,
// else at the largest allowed timescale, halved while the value overflows.
CMTime fromRational(Int128 num, Int128 den, CMTimeFlags extraFlags, CMTimeEpoch epoch)
{
    // A den of 600 stays and num is kept exactly. A den of 3,000,000,000 is capped to one billion,
    // so the value must be rescaled and rounded.
    Int128 scale = den;
    if (scale > kCMTimeMaxTimescale) {
        scale = kCMTimeMaxTimescale;
    }
    for (;;) {
        bool inexact = false;
        // Only the first pass with an uncapped den can skip the division. Every halved or capped
        // scale differs from den, so it rounds num*scale/den.
        Int128 value = scale == den ? num : divideRounded(num * scale, den, kCMTimeRoundingMethod_Default, inexact);
        if (value >= kInt64Min && value <= kInt64Max) {
            CMTimeFlags flags = kCMTimeFlags_Valid | extraFlags | (inexact ? kCMTimeFlags_HasBeenRounded : 0);
            return CMTime{static_cast<CMTimeValue>(value), static_cast<CMTimeScale>(scale), flags, epoch};
        }
        // At timescale 1 even whole seconds do not fit in 64 bits, so the sign of num picks the
        // infinity (den is positive).
        if (scale == 1)
            return num < 0 ? kCMTimeNegativeInfinity : kCMTimePositiveInfinity;
        scale /= 2;
    }
}

bool isInfinite(CMTime t) { return isPositiveInfinity(t) || isNegativeInfinity(t); }

// Sum or difference (sign = +1 or -1 applied to rhs) with the flag and epoch rules.
CMTime combine(CMTime lhs, CMTime rhs, int sign)
{
    if (!lhs.isValid() || !rhs.isValid())
        return kCMTimeInvalid;
    // For subtraction the right operand's infinity counts with the opposite sign: x - (+inf)
    // behaves as x + (-inf).
    bool rhsPositive = sign > 0 ? isPositiveInfinity(rhs) : isNegativeInfinity(rhs);
    bool rhsNegative = sign > 0 ? isNegativeInfinity(rhs) : isPositiveInfinity(rhs);
    // Infinities are settled before indefinite and before epochs. So +inf + indefinite gives +inf,
    // and an infinite result carries no epoch.
    if (isInfinite(lhs) || isInfinite(rhs)) {
        bool positive = isPositiveInfinity(lhs) || rhsPositive;
        bool negative = isNegativeInfinity(lhs) || rhsNegative;
        if (positive && negative)
            return kCMTimeInvalid;
        return positive ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    }
    if (isIndefinite(lhs) || isIndefinite(rhs))
        return kCMTimeIndefinite;

    // In a sum, a zero epoch takes the other operand's epoch. In a difference, rhs must be a
    // duration or share lhs's epoch. Equal epochs cancel: epoch 2 minus epoch 2 gives epoch 0, and
    // epoch 2 minus epoch 0 keeps 2.
    CMTimeEpoch epoch = 0;
    if (sign > 0) {
        if (lhs.epoch != 0 && rhs.epoch != 0 && lhs.epoch != rhs.epoch)
            return kCMTimeInvalid;
        epoch = lhs.epoch != 0 ? lhs.epoch : rhs.epoch;
    } else {
        if (rhs.epoch != 0 && rhs.epoch != lhs.epoch)
            return kCMTimeInvalid;
        epoch = rhs.epoch == lhs.epoch ? 0 : lhs.epoch;
    }

    // For positive 32-bit timescales the lcm fits in 64 bits, and each l / timescale below divides
    // exactly.
    std::int64_t l = std::lcm<std::int64_t, std::int64_t>(lhs.timescale, rhs.timescale);
    // Example: 1/600 + 0/1,000,000,000 gives l = 3,000,000,000 and num = 5,000,000. fromRational
    // caps the scale at one billion and rounds 1,666,666.67 to 1,666,667, setting HasBeenRounded.
    Int128 num = Int128(lhs.value) * (l / lhs.timescale) + sign * Int128(rhs.value) * (l / rhs.timescale);
    // A rounded operand marks the result rounded even when this particular sum is exact.
    CMTimeFlags rounded = (lhs.flags | rhs.flags) & kCMTimeFlags_HasBeenRounded;
    return fromRational(num, l, rounded, epoch);
}

// Places each time in the total order: -inf 0, numeric 1, indefinite 2, +inf 3, invalid 4.
int rank(CMTime t)
{
    if (!t.isValid())
        return 4;
    if (isPositiveInfinity(t))
        return 3;
    if (isIndefinite(t))
        return 2;
    if (isNegativeInfinity(t))
        return 0;
    return 1;
}

} // namespace

double CMTime::seconds() const
{
    if (!isValid() || isIndefinite(*this))
        return std::numeric_limits<double>::quiet_NaN();
    if (isPositiveInfinity(*this))
        return std::numeric_limits<double>::infinity();
    if (isNegativeInfinity(*this))
        return -std::numeric_limits<double>::infinity();
    return static_cast<double>(value) / static_cast<double>(timescale);
}

CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale)
{
    if (timescale <= 0)
        return kCMTimeInvalid;
    return CMTime{value, timescale, kCMTimeFlags_Valid, 0};
}

CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale)
{
    if (std::isnan(seconds) || preferredTimescale <= 0)
        return kCMTimeInvalid;
    if (std::isinf(seconds))
        return seconds > 0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    // Example: 1e12 seconds at timescale one billion gives 1e21, which is past 2^63. The scale
    // halves seven times to 7,812,500, where the product 7.8125e18 fits.
    CMTimeScale scale = preferredTimescale;
    for (;;) {
        double scaled = seconds * scale;
        // 2^63 is exactly representable; anything at or past it does not fit.
        if (std::fabs(scaled) < 9.2233720368547758e18) {
            double rounded = std::round(scaled); // half away from zero
            CMTimeFlags flags = kCMTimeFlags_Valid | (rounded != scaled ? kCMTimeFlags_HasBeenRounded : 0);
            return CMTime{static_cast<CMTimeValue>(rounded), scale, flags, 0};
        }
        if (scale == 1)
            return seconds > 0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
        scale /= 2;
    }
}

CMTime CMTimeAdd(CMTime lhs, CMTime rhs) { return combine(lhs, rhs, +1); }

CMTime CMTimeSubtract(CMTime lhs, CMTime rhs) { return combine(lhs, rhs, -1); }

CMTime CMTimeMultiply(CMTime time, std::int64_t multiplier)
{
    // Indefinite stays indefinite and invalid stays invalid, whatever the multiplier.
    if (!time.isValid() || isIndefinite(time))
        return time.isValid() ? kCMTimeIndefinite : kCMTimeInvalid;
    if (isInfinite(time)) {
        if (multiplier == 0)
            return kCMTimeInvalid;
        // The result is +inf when the infinity's sign and the multiplier's sign agree, so +inf
        // times -2 gives -inf.
        bool positive = isPositiveInfinity(time) == (multiplier > 0);
        return positive ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    }
    // The product is exact in 128 bits. fromRational keeps the timescale and halves it only when
    // the value exceeds 64 bits.
    Int128 num = Int128(time.value) * multiplier;
    return fromRational(num, time.timescale, time.flags & kCMTimeFlags_HasBeenRounded, time.epoch);
}

std::strong_ordering operator<=>(CMTime lhs, CMTime rhs)
{
    int lr = rank(lhs), rr = rank(rhs);
    if (lr != rr)
        return lr <=> rr;
    // Two non-numeric times of the same rank compare equal, so two invalid times are also == to
    // each other.
    if (lr != 1)
        return std::strong_ordering::equal;
    // Numeric times of different epochs are ordered by epoch alone, whatever their values.
    if (lhs.epoch != rhs.epoch)
        return lhs.epoch <=> rhs.epoch;
    // Cross-multiplying by the positive timescales keeps the order without dividing: 1/2 against
    // 2/4 gives 4 against 4, which is equal.
    Int128 l = Int128(lhs.value) * rhs.timescale;
    Int128 r = Int128(rhs.value) * lhs.timescale;
    return l < r ? std::strong_ordering::less : (l > r ? std::strong_ordering::greater : std::strong_ordering::equal);
}

CMTime CMTimeConvertScale(CMTime time, CMTimeScale newTimescale, CMTimeRoundingMethod method)
{
    // Non-numeric times, invalid included, come back unchanged before the new timescale is even
    // checked.
    if (!time.isNumeric())
        return time;
    if (newTimescale <= 0)
        return kCMTimeInvalid;
    if (newTimescale == time.timescale)
        return time;
    bool inexact = false;
    Int128 value = divideRounded(Int128(time.value) * newTimescale, time.timescale, method, inexact);
    // An overflowing value becomes the infinity of its sign and loses its epoch.
    if (value < kInt64Min || value > kInt64Max)
        return value < 0 ? kCMTimeNegativeInfinity : kCMTimePositiveInfinity;
    // The existing flags, including an earlier HasBeenRounded, are kept.
    CMTimeFlags flags = time.flags | (inexact ? kCMTimeFlags_HasBeenRounded : 0);
    return CMTime{static_cast<CMTimeValue>(value), newTimescale, flags, time.epoch};
}

std::string CMTimeDescription(CMTime time)
{
    if (!time.isValid())
        return "{INVALID}";
    if (isPositiveInfinity(time))
        return "{+INFINITY}";
    if (isNegativeInfinity(time))
        return "{-INFINITY}";
    if (isIndefinite(time))
        return "{INDEFINITE}";
    char seconds[64];
    // Seconds are shown to three decimals, so 1/3 prints as 0.333 while the value and timescale
    // stay exact.
    std::snprintf(seconds, sizeof seconds, "%.3f", time.seconds());
    std::string text = "{" + std::to_string(time.value) + "/" + std::to_string(time.timescale) + " = " + seconds;
    if (time.epoch != 0)
        text += ", epoch " + std::to_string(time.epoch);
    if (time.flags & kCMTimeFlags_HasBeenRounded)
        text += "~";
    return text + "}";
}

} // namespace coremedia
