#include <gtest/gtest.h>
#include <string>

#include "platform/foundation/NumberFormatter.h"

using foundation::NumberFormatter;
using Mode = NumberFormatter::RoundingMode;

namespace {

NumberFormatter decimalFormatter(int maximumFractionDigits, Mode mode)
{
    NumberFormatter formatter;
    formatter.setLocaleIdentifier("en_US");
    formatter.setNumberStyle(NumberFormatter::Style::decimal);
    formatter.setMaximumFractionDigits(maximumFractionDigits);
    formatter.setRoundingMode(mode);
    return formatter;
}

} // namespace

TEST(NumberFormatterTests, RoundingModes)
{
    struct Case {
        Mode mode;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {Mode::halfEven, 0.125, "0.12"},
        {Mode::halfEven, 0.135, "0.14"},
        {Mode::halfUp, 0.125, "0.13"},
        {Mode::halfUp, -0.125, "-0.13"},
        {Mode::halfUp, 2.675, "2.68"}, // ties are decided on the shortest decimal form
        {Mode::halfDown, 0.125, "0.12"},
        {Mode::halfDown, 0.1251, "0.13"},
        {Mode::ceiling, -0.129, "-0.12"},
        {Mode::floor, 0.129, "0.12"},
        {Mode::down, -0.129, "-0.12"},
        {Mode::up, 0.121, "0.13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " mode " << static_cast<int>(c.mode));
        EXPECT_EQ(decimalFormatter(2, c.mode).stringFromNumber(c.value), c.expected);
    }
}

TEST(NumberFormatterTests, StylesSetDigitsAndGrouping)
{
    NumberFormatter formatter;
    formatter.setLocaleIdentifier("en_US");
    EXPECT_EQ(formatter.roundingMode(), Mode::halfEven);
    EXPECT_EQ(formatter.stringFromNumber(1234567.5), "1234568");
    EXPECT_EQ(formatter.stringFromNumber(2.5), "2");

    formatter.setNumberStyle(NumberFormatter::Style::decimal);
    EXPECT_EQ(formatter.stringFromNumber(1234567.8915), "1,234,567.892");
    formatter.setUsesGroupingSeparator(false);
    EXPECT_EQ(formatter.stringFromNumber(1234567.8915), "1234567.892");

    formatter.setMinimumFractionDigits(2);
    EXPECT_EQ(formatter.stringFromNumber(1), "1.00");
    formatter.setMaximumFractionDigits(1);
    EXPECT_EQ(formatter.minimumFractionDigits(), 1);
    EXPECT_EQ(formatter.stringFromNumber(1), "1.0");
}

TEST(NumberFormatterTests, LocaleDecidesTheSeparators)
{
    NumberFormatter formatter;
    formatter.setLocaleIdentifier("de-DE");
    formatter.setNumberStyle(NumberFormatter::Style::decimal);
    EXPECT_EQ(formatter.stringFromNumber(1234.5), "1.234,5");
}
