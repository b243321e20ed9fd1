/*
 * Checks that format fills printf-style conversions and %@ from a list of PropertyList values,
 * taken in order or by an n$ position. A conversion it cannot fill, because the argument is
 * missing or the form is refused, is left in the output as written.
 */
#include <gtest/gtest.h>

#include "platform/foundation/StringFormat.h"

using foundation::format;
using foundation::PropertyList;

TEST(StringFormatTests, ObjectsNumbersAndPositions)
{
    EXPECT_EQ(format("%@ has %d items", {PropertyList("Box"), PropertyList(3LL)}), "Box has 3 items");
    EXPECT_EQ(format("%2$@ before %1$@", {PropertyList("one"), PropertyList("two")}), "two before one");
    EXPECT_EQ(format("%1$@ and %1$@", {PropertyList("x")}), "x and x");
    // 12.345 rounded to two places gives 12.35, and %% gives one literal percent sign.
    EXPECT_EQ(format("%.2f%%", {PropertyList(12.345)}), "12.35%");
    EXPECT_EQ(format("%05d|%-4d|%x", {PropertyList(42LL), PropertyList(7LL), PropertyList(255LL)}), "00042|7   |ff");
    EXPECT_EQ(format("%ld %lu %lld", {PropertyList(1LL), PropertyList(2LL), PropertyList(3LL)}), "1 2 3");
    EXPECT_EQ(format("%d", {PropertyList(true)}), "1");
    EXPECT_EQ(format("%@", {PropertyList(true)}), "1");
    // %d truncates a real toward zero, so 2.9 gives 2.
    EXPECT_EQ(format("%d", {PropertyList(2.9)}), "2");
    // A real beyond the 64-bit range clamps to the largest long long instead of wrapping.
    EXPECT_EQ(format("%d", {PropertyList(1e300)}), "9223372036854775807");
    EXPECT_EQ(format("%5@|", {PropertyList("ab")}), "   ab|");
}

TEST(StringFormatTests, NeverReadsPastTheArguments)
{
    // Translated templates may ask for more than the code passes: the conversion stays visible.
    EXPECT_EQ(format("%@ and %@", {PropertyList("one")}), "one and %@");
    EXPECT_EQ(format("%3$@ %1$@", {PropertyList("a")}), "%3$@ a");
    EXPECT_EQ(format("%0$@", {PropertyList("a")}), "%0$@");
    EXPECT_EQ(format("%d %s %f", {}), "%d %s %f");
    // %n, a width taken from an argument (*) and a lone trailing % are never filled, even with an
    // argument at hand.
    EXPECT_EQ(format("%n %*d %", {PropertyList(1LL)}), "%n %*d %");
    // A width this large is refused as a whole, so the conversion stays visible.
    EXPECT_EQ(format("%99999999d", {PropertyList(1LL)}), "%99999999d");
    // A width of 999 is honoured: the 1 is padded to exactly 999 characters.
    EXPECT_EQ(format("%999d", {PropertyList(1LL)}).size(), 999u);
    // 1.0 at 999 places is "1." followed by 999 zeros: 1001 characters.
    EXPECT_EQ(format("%.999f", {PropertyList(1.0)}).size(), 1001u);
}
