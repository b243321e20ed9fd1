#pragma once
// Media times: exact rationals (a 64-bit value over a 32-bit timescale) with flags for the
// non-numeric times (invalid, positive and negative infinity, indefinite) and an epoch. Every
// capture, composition and recording step compares and subtracts times only with these functions,
// so that times of different timescales meet exactly.
//
// Arithmetic: the sum of two times is computed exactly in the least common multiple of their
// timescales; when that exceeds kCMTimeMaxTimescale (one billion) the result is rounded to nearest
// (half away from zero) at that timescale, and when its value does not fit in 64 bits the timescale
// is halved until it does (infinity past timescale 1). Any rounding sets kCMTimeFlags_HasBeenRounded,
// which a rounded operand passes on. Invalid operands give invalid; +inf + -inf is invalid; an
// infinite operand gives that infinity; an indefinite operand (else) gives indefinite. Epochs:
// epoch 0 is a duration and combines with any epoch; two different non-zero epochs give invalid;
// subtracting two times of one epoch gives a duration (epoch 0).
//
// Comparison is exact across timescales: -inf < numeric times (by epoch, then value) < indefinite
// < +inf < invalid; equal non-numeric times compare equal. Values; safe to use on any thread.

#include <compare>
#include <cstdint>
#include <string>

namespace coremedia {

using CMTimeValue = std::int64_t;
using CMTimeScale = std::int32_t;
using CMTimeEpoch = std::int64_t;

using CMTimeFlags = std::uint32_t;
inline constexpr CMTimeFlags kCMTimeFlags_Valid = 1u << 0;
inline constexpr CMTimeFlags kCMTimeFlags_HasBeenRounded = 1u << 1;
inline constexpr CMTimeFlags kCMTimeFlags_PositiveInfinity = 1u << 2;
inline constexpr CMTimeFlags kCMTimeFlags_NegativeInfinity = 1u << 3;
inline constexpr CMTimeFlags kCMTimeFlags_Indefinite = 1u << 4;

inline constexpr CMTimeScale kCMTimeMaxTimescale = 1'000'000'000;

enum class CMTimeRoundingMethod {
    roundHalfAwayFromZero,
    roundTowardZero,
    roundAwayFromZero,
    roundTowardPositiveInfinity,
    roundTowardNegativeInfinity,
};
inline constexpr CMTimeRoundingMethod kCMTimeRoundingMethod_Default = CMTimeRoundingMethod::roundHalfAwayFromZero;

struct CMTime {
    CMTimeValue value = 0;
    CMTimeScale timescale = 0;
    CMTimeFlags flags = 0;
    CMTimeEpoch epoch = 0;

    constexpr bool isValid() const { return (flags & kCMTimeFlags_Valid) != 0; }
    constexpr bool isNumeric() const
    {
        return isValid() && !(flags & (kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity | kCMTimeFlags_Indefinite));
    }

    // Seconds as a double: NaN for invalid and indefinite, ±infinity for the infinities.
    double seconds() const;
};

inline constexpr CMTime kCMTimeInvalid{0, 0, 0, 0};
inline constexpr CMTime kCMTimeZero{0, 1, kCMTimeFlags_Valid, 0};
inline constexpr CMTime kCMTimePositiveInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0};
inline constexpr CMTime kCMTimeNegativeInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_NegativeInfinity, 0};
inline constexpr CMTime kCMTimeIndefinite{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_Indefinite, 0};

// value/timescale; a timescale that is not positive gives an invalid time.
CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale);
// The nearest time at the preferred timescale (halved while the value would overflow); NaN gives
// invalid, ±infinity the infinities.
CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale);

CMTime CMTimeAdd(CMTime lhs, CMTime rhs);
CMTime CMTimeSubtract(CMTime lhs, CMTime rhs);
// A numeric time times an integer (durations of several samples); overflow gives an infinity.
CMTime CMTimeMultiply(CMTime time, std::int64_t multiplier);
// The time at another timescale with the given rounding; non-numeric times are returned as they are.
CMTime CMTimeConvertScale(CMTime time, CMTimeScale newTimescale, CMTimeRoundingMethod method = kCMTimeRoundingMethod_Default);

// "{value/timescale = seconds}", "{INVALID}", "{+INFINITY}", "{-INFINITY}", "{INDEFINITE}";
// a rounded time gets a "~" before the closing brace.
std::string CMTimeDescription(CMTime time);

inline CMTime operator+(CMTime lhs, CMTime rhs) { return CMTimeAdd(lhs, rhs); }
inline CMTime operator-(CMTime lhs, CMTime rhs) { return CMTimeSubtract(lhs, rhs); }
// The order described above; equality is the order's: 1/2 == 2/4.
std::strong_ordering operator<=>(CMTime lhs, CMTime rhs);
inline bool operator==(CMTime lhs, CMTime rhs) { return (lhs <=> rhs) == 0; }

} // namespace coremedia
