/*
 * Checks the rational time arithmetic. Addition and subtraction bring both operands to the least
 * common multiple of their timescales, and past the cap they fall back to a rounded one-billion
 * scale with a flag that later sums carry forward. Non-numeric operands resolve by a fixed
 * precedence, and comparison puts every kind of time in one order. Seconds conversion, scale
 * conversion by rounding method and the text description are each checked against worked values.
 * Each table-driven test names its cases through SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/coremedia/CMTime.h"

using namespace coremedia;

namespace {

// The expected numeric outcome of an operation: its exact value and timescale, and whether the
// rounded flag must be set, so that exact and rounded results are told apart.
struct Exact {
    CMTimeValue value;
    CMTimeScale timescale;
    bool rounded;
};

// Reads only the rounded bit. The other flags are checked where they matter.
bool isRounded(CMTime t) { return (t.flags & kCMTimeFlags_HasBeenRounded) != 0; }

// A numeric time of an epoch of its own (the program's times are all of epoch 0).
CMTime withEpoch(CMTimeValue value, CMTimeScale timescale, CMTimeEpoch epoch) { return CMTime{value, timescale, kCMTimeFlags_Valid, epoch}; }

// Checks isNumeric first, so an invalid or infinite result is reported as such and not as a wrong
// value. Each expectation streams the whole description of the time so that a failure shows every
// field.
void expectExact(CMTime t, Exact e)
{
    EXPECT_TRUE(t.isNumeric()) << CMTimeDescription(t);
    EXPECT_EQ(t.value, e.value) << CMTimeDescription(t);
    EXPECT_EQ(t.timescale, e.timescale) << CMTimeDescription(t);
    EXPECT_EQ(isRounded(t), e.rounded) << CMTimeDescription(t);
}

} // namespace

TEST(CMTimeTests, AddAndSubtractInTheLeastCommonMultipleOfTimescales)
{
    struct Case {
        const char* name;
        CMTime lhs, rhs;
        bool subtract;
        // Results are given in the least common multiple of the scales. For example, 1/30 +
        // 1024/44100 has lcm 44100, where 1/30 is 1470/44100, so the sum is 2494/44100. Likewise
        // 600/600 − 24000/48000 in scale 48000 is 48000 − 24000 = 24000.
        Exact expected;
    } cases[] = {
        {"same scale", CMTimeMake(1, 30), CMTimeMake(2, 30), false, {3, 30, false}},
        {"30 and 44100", CMTimeMake(1, 30), CMTimeMake(1024, 44100), false, {1470 + 1024, 44100, false}},
        {"600 and 48000 subtract", CMTimeMake(600, 600), CMTimeMake(24000, 48000), true, {24000, 48000, false}},
        {"coprime scales multiply", CMTimeMake(1, 7), CMTimeMake(1, 11), false, {18, 77, false}},
        {"negative result", CMTimeMake(1, 30), CMTimeMake(1, 10), true, {-2, 30, false}},
        // lcm(999999937, 999999929) is far past the cap: the sum is rounded at one billion.
        {"past the cap is rounded", CMTimeMake(1, 999999937), CMTimeMake(1, 999999929), false, {2, kCMTimeMaxTimescale, true}},
        // 1/3 + 1/1000000000: lcm is 3e9 > cap; 1/3 s = 333333333.33.. ns, plus 1 → 333333334 (nearest).
        {"third plus a nanosecond", CMTimeMake(1, 3), CMTimeMake(1, 1'000'000'000), false, {333333334, kCMTimeMaxTimescale, true}},
        // 2/3 + 0: lcm 3e9, 666666666.67 rounds to nearest, up.
        {"round to nearest up", CMTimeMake(2, 3), CMTimeMake(0, 1'000'000'000), false, {666666667, kCMTimeMaxTimescale, true}},
        // Exactly at the cap: no rounding.
        {"at the cap exact", CMTimeMake(1, 1'000'000'000), CMTimeMake(1, 500'000'000), false, {3, kCMTimeMaxTimescale, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is compared both ways, so an exact result that sets it fails just as a rounded
        // one that lacks it does.
        expectExact(c.subtract ? CMTimeSubtract(c.lhs, c.rhs) : CMTimeAdd(c.lhs, c.rhs), c.expected);
    }
}

TEST(CMTimeTests, RoundedFlagIsPassedOn)
{
    // The lcm of 3 and one billion is 3e9, which is past the cap, so this sum is rounded.
    CMTime rounded = CMTimeAdd(CMTimeMake(1, 3), CMTimeMake(1, 1'000'000'000));
    ASSERT_TRUE(isRounded(rounded));
    // Both operands are already in the one-billion scale, so this step needs no rounding of its
    // own, yet the flag must still come through from the left operand.
    CMTime sum = CMTimeAdd(rounded, CMTimeMake(1, 1'000'000'000));
    EXPECT_TRUE(isRounded(sum));
    // 1/2 + 1/4 lands exactly in scale 4 as 3/4, so no flag appears.
    EXPECT_FALSE(isRounded(CMTimeAdd(CMTimeMake(1, 2), CMTimeMake(1, 4))));
}

TEST(CMTimeTests, NonNumericTimesPropagate)
{
    struct Case {
        const char* name;
        CMTime lhs, rhs;
        bool subtract;
        // The table encodes a precedence. Invalid beats everything, and an infinity beats
        // indefinite. Opposite infinities added, or equal ones subtracted, give invalid. A value
        // that overflows saturates to +infinity.
        CMTime expected;
    } cases[] = {
        {"invalid left", kCMTimeInvalid, CMTimeMake(1, 1), false, kCMTimeInvalid},
        {"invalid right", CMTimeMake(1, 1), kCMTimeInvalid, true, kCMTimeInvalid},
        {"invalid beats infinity", kCMTimePositiveInfinity, kCMTimeInvalid, false, kCMTimeInvalid},
        {"+inf plus number", kCMTimePositiveInfinity, CMTimeMake(5, 1), false, kCMTimePositiveInfinity},
        {"number minus +inf", CMTimeMake(5, 1), kCMTimePositiveInfinity, true, kCMTimeNegativeInfinity},
        {"+inf plus -inf", kCMTimePositiveInfinity, kCMTimeNegativeInfinity, false, kCMTimeInvalid},
        {"+inf minus +inf", kCMTimePositiveInfinity, kCMTimePositiveInfinity, true, kCMTimeInvalid},
        {"+inf minus -inf", kCMTimePositiveInfinity, kCMTimeNegativeInfinity, true, kCMTimePositiveInfinity},
        {"indefinite plus number", kCMTimeIndefinite, CMTimeMake(1, 1), false, kCMTimeIndefinite},
        {"infinity beats indefinite", kCMTimeIndefinite, kCMTimeNegativeInfinity, false, kCMTimeNegativeInfinity},
        {"different epochs", withEpoch(1, 1, 1), withEpoch(1, 1, 2), false, kCMTimeInvalid},
        {"value overflow becomes infinity", CMTimeMake(std::numeric_limits<CMTimeValue>::max(), 1), CMTimeMake(1, 1), false,
            kCMTimePositiveInfinity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMTime r = c.subtract ? CMTimeSubtract(c.lhs, c.rhs) : CMTimeAdd(c.lhs, c.rhs);
        // Only the flags are compared, with the rounded bit masked off, so each expected constant
        // is matched by its flag set alone.
        EXPECT_EQ(r.flags & ~kCMTimeFlags_HasBeenRounded, c.expected.flags) << CMTimeDescription(r);
    }
}

TEST(CMTimeTests, SubtractingTimesOfOneEpochGivesADuration)
{
    // Two times of one epoch subtract to a plain duration in epoch 0: 10 − 4 = 6.
    CMTime d = CMTimeSubtract(withEpoch(10, 1, 3), withEpoch(4, 1, 3));
    EXPECT_EQ(d.epoch, 0);
    EXPECT_EQ(d.value, 6);
    // Adding an epoch-0 duration to an epoch-3 time keeps epoch 3.
    EXPECT_EQ(CMTimeAdd(withEpoch(10, 1, 3), CMTimeMake(1, 1)).epoch, 3);
}

TEST(CMTimeTests, ComparisonIsExactAndTotallyOrdered)
{
    // Ascending order; neighbours compare as less.
    CMTime ordered[] = {
        kCMTimeNegativeInfinity,
        CMTimeMake(-1, 1),
        CMTimeMake(1, 3),
        CMTimeMake(333333334, 1'000'000'000), // just past 1/3
        CMTimeMake(1, 1),
        withEpoch(0, 1, 1), // a later epoch comes after any time of epoch 0
        kCMTimeIndefinite,
        kCMTimePositiveInfinity,
        kCMTimeInvalid,
    };
    // Each adjacent pair is checked with both < and >, so a fault in either operator alone is
    // caught.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(ordered[i], ordered[i + 1]);
        EXPECT_GT(ordered[i + 1], ordered[i]);
    }
    // Equal rationals in different scales compare equal.
    EXPECT_EQ(CMTimeMake(1, 2), CMTimeMake(500, 1000));
    // Invalid must equal itself to sit at one end of the order.
    EXPECT_EQ(kCMTimeInvalid, kCMTimeInvalid);
    // Values whose products with the other timescale exceed 64 bits still compare exactly.
    CMTime big = CMTimeMake(std::numeric_limits<CMTimeValue>::max() - 1, 999'999'999);
    // These two differ by one tick of 1/999999999 s at about 9.2e9 seconds. That is far below
    // double precision, so only exact integer comparison separates them.
    EXPECT_LT(big, CMTimeMake(std::numeric_limits<CMTimeValue>::max(), 999'999'999));
}

TEST(CMTimeTests, SecondsAndMakeWithSeconds)
{
    EXPECT_DOUBLE_EQ(CMTimeMake(3, 2).seconds(), 1.5);
    EXPECT_TRUE(std::isnan(kCMTimeInvalid.seconds()));
    EXPECT_TRUE(std::isnan(kCMTimeIndefinite.seconds()));
    EXPECT_EQ(kCMTimePositiveInfinity.seconds(), std::numeric_limits<double>::infinity());
    // 1.5 s in scale 600 is exactly 900 and unflagged. 1/7 s is 85.71 ticks, which rounds to 86
    // and is flagged.
    expectExact(CMTimeMakeWithSeconds(1.5, 600), {900, 600, false});
    expectExact(CMTimeMakeWithSeconds(1.0 / 7.0, 600), {86, 600, true});
    // NaN seconds and a zero timescale each give an invalid time.
    EXPECT_FALSE(CMTimeMakeWithSeconds(std::nan(""), 600).isValid());
    EXPECT_FALSE(CMTimeMake(1, 0).isValid());
}

TEST(CMTimeTests, ConvertScaleRoundsByMethod)
{
    struct Case {
        CMTimeRoundingMethod method;
        // −3/20 s is −1.5 tenths, halfway between −1 and −2. Toward zero and toward +infinity give
        // −1, while away from zero, toward −infinity and half away from zero give −2.
        CMTimeValue expected;
    } cases[] = {
        {CMTimeRoundingMethod::roundHalfAwayFromZero, -2},
        {CMTimeRoundingMethod::roundTowardZero, -1},
        {CMTimeRoundingMethod::roundAwayFromZero, -2},
        {CMTimeRoundingMethod::roundTowardPositiveInfinity, -1},
        {CMTimeRoundingMethod::roundTowardNegativeInfinity, -2},
    };
    for (const auto& c : cases) {
        CMTime t = CMTimeConvertScale(CMTimeMake(-3, 20), 10, c.method); // -1.5 tenths
        EXPECT_EQ(t.value, c.expected);
        // No method can land on −1.5, so every one of them flags the result.
        EXPECT_TRUE(isRounded(t));
    }
}

TEST(CMTimeTests, DescriptionMarksRounding)
{
    EXPECT_EQ(CMTimeDescription(CMTimeMake(3, 2)), "{3/2 = 1.500}");
    EXPECT_EQ(CMTimeDescription(kCMTimeInvalid), "{INVALID}");
    // The description shows seconds to three decimals, and a trailing ~ marks a rounded time:
    // 86/600 is 0.1433….
    EXPECT_EQ(CMTimeDescription(CMTimeMakeWithSeconds(1.0 / 7.0, 600)), "{86/600 = 0.143~}");
}
