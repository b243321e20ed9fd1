/*
 * Checks the formatter's output of whole numbers: each rounding mode on ties and near-ties, the
 * default mode, and output that depends on the locale. Each rounding case builds its own
 * formatter, fixes the locale to en_US and sets only the mode, so each result depends on the mode
 * alone.
 */
#include <gtest/gtest.h>
#include <string>

#include "platform/foundation/NumberFormatter.h"

using foundation::NumberFormatter;
using Mode = NumberFormatter::RoundingMode;

TEST(NumberFormatterTests, RoundingModes)
{
    struct Case {
        Mode mode;
        double value;
        const char* expected;
    };
    // halfEven sends ties to the even neighbour (2.5 to 2, 3.5 to 4). Ceiling rounds toward plus
    // infinity, floor toward minus infinity, down toward zero and up away from zero.
    const Case cases[] = {
        {Mode::halfEven, 2.5, "2"},
        {Mode::halfEven, 3.5, "4"},
        {Mode::halfUp, 2.5, "3"},
        {Mode::halfUp, -2.5, "-3"},
        {Mode::halfUp, 2.4999, "2"},
        {Mode::halfDown, 2.5, "2"},
        {Mode::halfDown, 2.5001, "3"},
        {Mode::ceiling, -1.9, "-1"},
        {Mode::floor, 1.9, "1"},
        {Mode::down, -1.9, "-1"},
        {Mode::up, 1.1, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " mode " << static_cast<int>(c.mode));
        NumberFormatter formatter;
        formatter.setLocaleIdentifier("en_US");
        formatter.setRoundingMode(c.mode);
        EXPECT_EQ(formatter.stringFromNumber(c.value), c.expected);
    }
}

TEST(NumberFormatterTests, WholeNumbersWithoutGroupingInTheLocalesDigits)
{
    NumberFormatter formatter;
    EXPECT_EQ(formatter.roundingMode(), Mode::halfEven);
    formatter.setLocaleIdentifier("en_US");
    // halfEven gives 1234568 because 8 is even, and there are no grouping separators.
    EXPECT_EQ(formatter.stringFromNumber(1234567.5), "1234568");
    formatter.setLocaleIdentifier("de-DE");
    EXPECT_EQ(formatter.stringFromNumber(-1234.4), "-1234");
    formatter.setLocaleIdentifier("fa-IR");
    // fa-IR writes 1234 in that locale's own digits.
    EXPECT_EQ(formatter.stringFromNumber(1234), "\u06F1\u06F2\u06F3\u06F4");
}
