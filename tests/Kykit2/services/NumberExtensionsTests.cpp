/*
 * Tests the rounding helpers, which round a double to a number of decimal places under a rounding
 * rule. A case table checks each rule on positive and negative values and on negative places, and
 * checks ties both where the binary value is exact and where it is not. It also checks that zero
 * results keep their sign, that rounding to an integer works beyond 32 bits, and that
 * useHalfUpRounding switches a NumberFormatter from half-even to half-up.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "Kykit2/services/NumberExtensions.h"

using kykit::FloatingPointRoundingRule;

TEST(NumberExtensionsTests, RoundedToPlacesByRule)
{
    using enum FloatingPointRoundingRule;
    struct Case {
        double value;
        int places;
        FloatingPointRoundingRule rule;
        double expected;
    };
    // The expected results depend on the binary product, not on the decimal digits as written.
    const Case cases[] = {
        // The product is binary floating point: 1.005 × 100 is 100.49999…, while 2.675 × 100 comes out
        // as exactly 267.5 (the nearest double), so it rounds up.
        {1.005, 2, toNearestOrAwayFromZero, 1.0},
        {2.675, 2, toNearestOrAwayFromZero, 2.68},
        {0.285, 2, toNearestOrAwayFromZero, 0.28},
        {2.5, 0, toNearestOrAwayFromZero, 3},
        {-2.5, 0, toNearestOrAwayFromZero, -3},
        {0.125, 2, toNearestOrAwayFromZero, 0.13},
        {2.5, 0, toNearestOrEven, 2},
        {3.5, 0, toNearestOrEven, 4},
        {-2.5, 0, toNearestOrEven, -2},
        {0.125, 2, toNearestOrEven, 0.12},
        {2.6, 0, toNearestOrEven, 3},
        {1.234, 2, up, 1.24},
        {-1.234, 2, up, -1.23},
        {1.236, 2, down, 1.23},
        {-1.231, 2, down, -1.24},
        {1.239, 2, towardZero, 1.23},
        {-1.239, 2, towardZero, -1.23},
        {1.231, 2, awayFromZero, 1.24},
        {-1.231, 2, awayFromZero, -1.24},
        {1234.5, -2, toNearestOrAwayFromZero, 1200},
        {7.0, 3, up, 7.0},
    };
    for (const Case& c : cases) {
        // The rule is printed as its integer value, since the enum has no stream operator.
        SCOPED_TRACE(testing::Message() << c.value << " to " << c.places << " places, rule " << static_cast<int>(c.rule));
        EXPECT_DOUBLE_EQ(kykit::roundedToPlaces(c.value, c.places, c.rule), c.expected);
    }
}

TEST(NumberExtensionsTests, RoundedToPlacesDefaultsToTiesAwayFromZero)
{
    // The default rule treats 1.005 like toNearestOrAwayFromZero does: the binary product lies
    // below 100.5, so the result is 1.0.
    EXPECT_DOUBLE_EQ(kykit::roundedToPlaces(1.005, 2), 1.0);
    // 0.125 is exact in binary, so -12.5 is a true tie and goes away from zero to -13, giving
    // -0.13.
    EXPECT_DOUBLE_EQ(kykit::roundedToPlaces(-0.125, 2), -0.13);
    EXPECT_DOUBLE_EQ(kykit::roundedToPlaces(12.3456, 1), 12.3);
}

TEST(NumberExtensionsTests, ZeroResultsKeepTheSign)
{
    // -0.4 rounds to zero, and the result must be negative zero, not +0.
    EXPECT_TRUE(std::signbit(kykit::rounded(-0.4, FloatingPointRoundingRule::toNearestOrEven)));
    // The tie -0.5 goes to the even neighbour 0 and keeps the minus sign as well.
    EXPECT_TRUE(std::signbit(kykit::rounded(-0.5, FloatingPointRoundingRule::toNearestOrEven)));
    EXPECT_FALSE(std::signbit(kykit::rounded(0.4, FloatingPointRoundingRule::toNearestOrEven)));
}

TEST(NumberExtensionsTests, RoundedInteger)
{
    EXPECT_EQ(kykit::roundedInteger(2.5), 3);
    EXPECT_EQ(kykit::roundedInteger(-2.5), -3);
    EXPECT_EQ(kykit::roundedInteger(2.49), 2);
    // 5e9 is beyond the 32-bit range, so the result type must hold at least 64 bits.
    EXPECT_EQ(kykit::roundedInteger(5e9), 5'000'000'000);
    // 1e15 + 0.5 is exactly representable, so it is a true tie that rounds away from zero, to
    // ...001.
    EXPECT_EQ(kykit::roundedInteger(1e15 + 0.5), 1'000'000'000'000'001);
}

TEST(NumberExtensionsTests, UseHalfUpRoundingChangesHowTiesAreWritten)
{
    foundation::NumberFormatter formatter;
    formatter.setLocaleIdentifier("en_US");
    // ASSERT rather than EXPECT, since the later checks only mean something if the default really
    // was half-even.
    ASSERT_EQ(formatter.stringFromNumber(2.5), "2"); // half-even by default

    kykit::useHalfUpRounding(formatter);
    // The mode is checked directly as well as through the printed output.
    EXPECT_EQ(formatter.roundingMode(), foundation::NumberFormatter::RoundingMode::halfUp);
    EXPECT_EQ(formatter.stringFromNumber(2.5), "3");
    // Half-up on -2.5 gives -3, so ties go away from zero on both signs.
    EXPECT_EQ(formatter.stringFromNumber(-2.5), "-3");
}
