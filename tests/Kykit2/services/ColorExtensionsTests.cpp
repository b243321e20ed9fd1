/*
 * Checks colour construction from hex numbers, hex strings and HSL, and the HSL-based adjustments
 * built on it: hue shift, lightness, saturation, grey, complement and RGB inversion. UIColor
 * channels are compared either exactly or, where HSL arithmetic is involved, channel by channel
 * within a tolerance. PrintTo in the uikit namespace makes gtest failure messages show the four
 * channels.
 */
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>

#include "Kykit2/services/ColorExtensions.h"

using uikit::UIColor;

namespace {

std::string describe(const UIColor& color)
{
    return "rgba " + std::to_string(color.red) + " " + std::to_string(color.green) + " " + std::to_string(color.blue) + " "
        + std::to_string(color.alpha);
}

} // namespace

namespace uikit {
// gtest finds PrintTo by argument-dependent lookup, so it must be in UIColor's own namespace.
void PrintTo(const UIColor& color, std::ostream* out)
{
    *out << describe(color);
}
} // namespace uikit

namespace {

// The tolerance absorbs floating-point error from converting through HSL and back.
void expectNear(const UIColor& actual, const UIColor& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.red, expected.red, tolerance) << describe(actual);
    EXPECT_NEAR(actual.green, expected.green, tolerance) << describe(actual);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance) << describe(actual);
    EXPECT_NEAR(actual.alpha, expected.alpha, tolerance) << describe(actual);
}

constexpr UIColor kRed{1, 0, 0, 1};
constexpr UIColor kGreen{0, 1, 0, 1};
constexpr UIColor kWhite{1, 1, 1, 1};
constexpr UIColor kBlack{0, 0, 0, 1};

} // namespace

// The number is split into red, green and blue bytes: 0xE43826 gives 228, 56 and 38, each over
// 255. Any value outside 0...0xFFFFFF, including negatives and the int64 limits, gives mid grey
// with the requested alpha.
TEST(ColorExtensionsTests, HexValues)
{
    struct Case {
        std::int64_t value;
        float alpha;
        UIColor expected;
    };
    const Case cases[] = {
        {0xFF0000, 1, kRed},
        {0xE43826, 1, UIColor(228 / 255.0, 56 / 255.0, 38 / 255.0, 1)},
        {0x000000, 0.6f, UIColor(0, 0, 0, static_cast<double>(0.6f))},
        {0xFFFFFF, 0.5f, UIColor(1, 1, 1, 0.5)},
        {0x1000000, 1, UIColor::withWhite(0.5, 1)},
        {-1, 0.25f, UIColor::withWhite(0.5, 0.25)},
        {std::numeric_limits<std::int64_t>::min(), 1, UIColor::withWhite(0.5, 1)},
        {std::numeric_limits<std::int64_t>::max(), 1, UIColor::withWhite(0.5, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(kykit::colorWithHex(c.value, c.alpha), c.expected);
    }
}

TEST(ColorExtensionsTests, HexStrings)
{
    struct Case {
        std::string text;
        UIColor expected;
    };
    const UIColor grey = UIColor::withWhite(0.5, 1);
    // An optional 0x or 0X prefix is accepted, as is anything up to the first "#". In "#12#34"
    // only "12" remains after the first "#" and the scan stops at the second "#". The result is
    // 0x12, which lands in blue as 18 over 255.
    const Case cases[] = {
        {"#00FF00", kGreen},
        {"00ff00", kGreen},
        {"0x00FF00", kGreen},
        {"0X00ff00", kGreen},
        {"ab#00FF00", kGreen},    // everything through the first "#" is dropped
        {"#00FF00#FF0000", kGreen},
        {"  00ff00", kGreen},     // the scanner skips leading white space
        {"00FF00zz", kGreen},     // scanning stops at the first non-hexadecimal character
        {"#12#34", UIColor(0, 0, 0x12 / 255.0, 1)},
        {"0", kBlack},
        {"0xZZ", kBlack},         // a lone 0 still reads as a number
        {"xyz", uikit::kDefaultColor},
        {"", uikit::kDefaultColor},
        {"#", uikit::kDefaultColor},
        {"-FF", uikit::kDefaultColor},
        {"1000000", grey},
        {"7FFFFFFFFFFFFFFF", grey},
        {"FFFFFFFFFFFFFFFF", grey},
        {"FFFFFFFFFFFFFFFFFF", grey}, // too large for 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An alpha of 1 is passed to every case. The final check shows that another alpha is
        // applied as given.
        EXPECT_EQ(kykit::colorWithHexString(c.text, 1), c.expected);
    }
    EXPECT_EQ(kykit::colorWithHexString("#FF0000", 0.5f), UIColor(1, 0, 0, 0.5));
}

// A zero hue shift and a double complement must both reproduce the input, which exercises the
// RGB-to-HSL-and-back path on primaries, greys and mixed colours.
TEST(ColorExtensionsTests, ConversionToHSLAndBackKeepsTheColour)
{
    const UIColor colors[] = {
        kRed, kGreen, UIColor(0, 0, 1, 1), kWhite, kBlack, UIColor::withWhite(0.5, 0.3),
        UIColor(0.2, 0.4, 0.6, 1), UIColor(228 / 255.0, 56 / 255.0, 38 / 255.0, 0.8),
        UIColor(0.9, 0.1, 0.7, 1), UIColor(0.3, 0.8, 0.2, 0.5), UIColor(0.1, 0.2, 0.15, 1),
    };
    for (const UIColor& color : colors) {
        SCOPED_TRACE(describe(color));
        expectNear(kykit::shiftingHue(color, 0), color);
        expectNear(kykit::complementaryColor(kykit::complementaryColor(color)), color);
    }
}

TEST(ColorExtensionsTests, ChannelNearTwoThirdsTakesTheLowValue)
{
    // For green, t is the hue itself: 3t = 1.99995 lies in [1.9999, 2) and gives p = 0, where
    // interpolating would give 0.0001.
    EXPECT_EQ(kykit::colorWithHSL(0.66665, 1, 0.5, 1).green, 0.0);
    // Just below the threshold the value is interpolated.
    EXPECT_NEAR(kykit::colorWithHSL(0.6666, 1, 0.5, 1).green, (2.0 / 3.0 - 0.6666) * 6, 1e-12);
}

// The hue is taken modulo one whole turn, so 1/3, 1/3 + 2 and 1/3 - 3 all give green.
TEST(ColorExtensionsTests, HSLHueWrapsAroundFromAnyRealNumber)
{
    expectNear(kykit::colorWithHSL(1.0 / 3.0, 1, 0.5, 0.4), UIColor(0, 1, 0, 0.4));
    expectNear(kykit::colorWithHSL(1.0 / 3.0 + 2, 1, 0.5, 1), kGreen);
    expectNear(kykit::colorWithHSL(1.0 / 3.0 - 3, 1, 0.5, 1), kGreen);
}

TEST(ColorExtensionsTests, ShiftingHue)
{
    // Shifts are in degrees and wrap: -390 is -30 modulo 360, and both land on hue 330, giving (1,
    // 0, 0.5).
    expectNear(kykit::shiftingHue(kRed, -30), UIColor(1, 0, 0.5, 1)); // hue 330
    expectNear(kykit::shiftingHue(kRed, -390), UIColor(1, 0, 0.5, 1));
    expectNear(kykit::shiftingHue(kRed, 30), UIColor(1, 0.5, 0, 1));
    expectNear(kykit::shiftingHue(kRed, 390), UIColor(1, 0.5, 0, 1));
    expectNear(kykit::shiftingHue(kRed, 120), kGreen);
}

TEST(ColorExtensionsTests, Adjustments)
{
    using Adjust = std::function<UIColor(const UIColor&)>;
    struct Case {
        const char* name;
        Adjust adjust;
        UIColor input;
        UIColor expected;
    };
    const UIColor grey = UIColor::withWhite(0.5, 1);
    // Worked cases: red at lightness 0.5 raised by 0.25 reaches 0.75 and gives (1, 0.5, 0.5).
    // Red's saturation of 1 lowered by 0.5 gives (0.75, 0.25, 0.25). Grey has hue 0, so raising
    // its saturation yields the same reddish colour. Alpha is clamped to [0, 1], while invertedRGB
    // does no clamping: 1 - 1.2 = -0.2.
    const Case cases[] = {
        {"white lighter", [](const UIColor& c) { return kykit::raisingLightness(c, 0.3); }, kWhite, kWhite},
        {"white much lighter", [](const UIColor& c) { return kykit::raisingLightness(c, 5); }, kWhite, kWhite},
        {"white lowered fully", [](const UIColor& c) { return kykit::loweringLightness(c, 1); }, kWhite, kBlack},
        {"black darker", [](const UIColor& c) { return kykit::loweringLightness(c, 0.3); }, kBlack, kBlack},
        {"red lighter", [](const UIColor& c) { return kykit::raisingLightness(c, 0.25); }, kRed, UIColor(1, 0.5, 0.5, 1)},
        {"red darker", [](const UIColor& c) { return kykit::loweringLightness(c, 0.25); }, kRed, UIColor(0.5, 0, 0, 1)},
        {"red less saturated", [](const UIColor& c) { return kykit::loweringSaturation(c, 0.5); }, kRed, UIColor(0.75, 0.25, 0.25, 1)},
        {"red more saturated", [](const UIColor& c) { return kykit::raisingSaturation(c, 0.5); }, kRed, kRed},
        {"grey more saturated", [](const UIColor& c) { return kykit::raisingSaturation(c, 0.5); }, grey, UIColor(0.75, 0.25, 0.25, 1)},
        {"red grey version", kykit::greyVersion, kRed, grey},
        {"white grey version", kykit::greyVersion, kWhite, kWhite},
        {"red complement", kykit::complementaryColor, kRed, UIColor(0, 1, 1, 1)},
        {"grey complement", kykit::complementaryColor, UIColor::withWhite(0.3, 0.7), UIColor::withWhite(0.3, 0.7)},
        {"alpha above 1 clamped", [](const UIColor& c) { return kykit::raisingLightness(c, 0); }, UIColor(1, 0, 0, 1.5), kRed},
        {"alpha below 0 clamped", [](const UIColor& c) { return kykit::raisingLightness(c, 0); }, UIColor(1, 0, 0, -0.2), UIColor(1, 0, 0, 0)},
        {"inverted", kykit::invertedRGB, UIColor(0.2, 0.4, 0.6, 0.5), UIColor(0.8, 0.6, 0.4, 0.5)},
        {"inverted unclamped", kykit::invertedRGB, UIColor(1.2, 0, 1, 1), UIColor(-0.2, 1, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(c.adjust(c.input), c.expected);
    }
}

TEST(ColorExtensionsTests, FixedGreys)
{
    // The fixed greys are 217/255 and 38/255. The address check shows lightGrey hands back the
    // same object on every call.
    EXPECT_EQ(kykit::lightGrey(), UIColor::withWhite(217 / 255.0, 1));
    EXPECT_EQ(kykit::darkGrey(), UIColor::withWhite(38 / 255.0, 1));
    EXPECT_EQ(&kykit::lightGrey(), &kykit::lightGrey());
}
