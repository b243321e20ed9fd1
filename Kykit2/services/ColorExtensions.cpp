/*
 * Turns hexadecimal numbers and strings into colours, and derives shades by a round trip through
 * HSL. Each adjusting function calls `toHSL`, changes one field, then `fromHSL`. That clamps
 * saturation, lightness and alpha, turns the hue into a fraction of a turn, and hands off to
 * `colorWithHSL`, whose `channel` evaluates each RGB component. No state is shared except the two
 * lazily built greys.
 */
#include "Kykit2/services/ColorExtensions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/foundation/HexDigit.h"

namespace kykit {

using uikit::UIColor;

namespace {

// Returns -1 both past the end and for a non-hex character, so callers end a digit run with one
// test.
int hexDigit(std::string_view text, std::size_t index)
{
    if (index >= text.size())
        return -1;
    return foundation::hexDigitValue(text[index]);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The platform scanner's hexadecimal scan: a lone "0" (or "0x" without digits) reads as 0, and a
// value that no longer fits saturates at the largest one instead of wrapping.
std::optional<std::uint64_t> scanHex(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    // An empty or all-space text, or one whose first character after spaces is not a hex digit,
    // has scanned nothing.
    int digit = hexDigit(text, i);
    if (digit < 0)
        return std::nullopt;
    // A leading zero may open a "0x" prefix: "0x1F" continues at "1F", while "0", "0x" and "0g"
    // read as 0. "012" continues with the 1 and gives 0x12.
    if (text[i] == '0') {
        ++i;
        digit = hexDigit(text, i);
        if (digit < 0 && i < text.size() && (text[i] == 'x' || text[i] == 'X'))
            digit = hexDigit(text, ++i);
        if (digit < 0)
            return 0;
    }
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (; digit >= 0; digit = hexDigit(text, ++i))
        value = value > (kMax >> 4) ? kMax : (value << 4) + static_cast<std::uint64_t>(digit);
    return value;
}

struct HSL {
    double hue = 0; // degrees
    double saturation = 0;
    double lightness = 0;
    double alpha = 0;
};

// Standard RGB to HSL. For pure red (1,0,0): max 1, min 0, delta 1, lightness 0.5, hue 0. Since
// lightness is not below 0.5, saturation is 1 / (2 − 1 − 0) = 1.
HSL toHSL(const UIColor& color)
{
    const RGBAComponents c = rgbaComponents(color);
    const double max = std::max({c.red, c.green, c.blue});
    const double min = std::min({c.red, c.green, c.blue});
    const double delta = max - min;

    HSL hsl;
    hsl.alpha = c.alpha;
    hsl.lightness = (max + min) / 2;
    // A grey has delta 0; returning here keeps hue and saturation at 0 and avoids dividing by
    // zero.
    if (max == min)
        return hsl;
    double hue;
    if (max == c.red)
        hue = (c.green - c.blue) / delta + (c.green < c.blue ? 6 : 0);
    else if (max == c.green)
        hue = (c.blue - c.red) / delta + 2;
    else
        hue = (c.red - c.green) / delta + 4;
    hsl.hue = hue / 6 * 360;
    hsl.saturation = hsl.lightness < 0.5 ? delta / (max + min) : delta / (2 - max - min);
    return hsl;
}

double clampUnit(double value)
{
    if (value > 1)
        return 1;
    if (value <= 0)
        return 0;
    return value;
}

UIColor fromHSL(const HSL& hsl)
{
    // The hue is only rescaled from degrees to a fraction of a turn, not clamped, since `channel`
    // wraps any real hue.
    return colorWithHSL(hsl.hue / 360, clampUnit(hsl.saturation), clampUnit(hsl.lightness), clampUnit(hsl.alpha));
}

double channel(double p, double q, double t)
{
    // fmod keeps the sign of its first argument, so this wraps into [0, 1): t = −0.25 becomes
    // −0.25 + 1 = 0.75.
    t = std::fmod(std::fmod(t, 1.0) + 1, 1.0);
    // The channel rises from p to q over the first sixth, holds q until one half, falls back
    // towards p until about two thirds, then stays at p.
    if (6 * t < 1)
        return p + (q - p) * 6 * t;
    if (2 * t < 1)
        return q;
    // 1.9999 rather than 2: kept as the system has always drawn these colours.
    if (3 * t < 1.9999)
        return p + (q - p) * (2.0 / 3.0 - t) * 6;
    return p;
}

} // namespace

UIColor colorWithHex(std::int64_t value, float alpha)
{
    // A negative value also shifts to a non-zero result here, so it takes the grey as well. For
    // 0xFF8000 the result is (1, 128/255, 0).
    if ((value >> 24) != 0)
        return UIColor::withWhite(0.5, alpha);
    return UIColor(static_cast<double>((value >> 16) & 0xFF) / 255.0,
        static_cast<double>((value >> 8) & 0xFF) / 255.0,
        static_cast<double>(value & 0xFF) / 255.0,
        static_cast<double>(alpha));
}

UIColor colorWithHexString(std::string_view text, float alpha)
{
    if (auto hash = text.find('#'); hash != std::string_view::npos)
        text.remove_prefix(hash + 1);
    const std::optional<std::uint64_t> value = scanHex(text);
    if (!value)
        return uikit::kDefaultColor;
    constexpr auto kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The scan is unsigned and may have saturated, so it is capped at the signed maximum before
    // the cast. A huge value then stays positive and lands in colorWithHex's out-of-range grey.
    return colorWithHex(static_cast<std::int64_t>(std::min(*value, kInt64Max)), alpha);
}

RGBAComponents rgbaComponents(const UIColor& color)
{
    return RGBAComponents{color.red, color.green, color.blue, color.alpha};
}

UIColor colorWithHSL(double hue, double saturation, double lightness, double alpha)
{
    // q is the upper and p the lower channel value. With lightness 0.5 and saturation 1, q = 1 and
    // p = 0. Red samples t = 1/3 and gets q = 1. Green samples t = 0 and gets p = 0. Blue samples
    // t = −1/3, wrapped to 2/3, where 3t = 2 gives p = 0. The result is (1, 0, 0).
    const double q = lightness <= 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
    return UIColor(channel(p, q, hue + 1.0 / 3.0), channel(p, q, hue), channel(p, q, hue - 1.0 / 3.0), alpha);
}

UIColor shiftingHue(const UIColor& color, double degrees)
{
    HSL hsl = toHSL(color);
    hsl.hue = std::fmod(hsl.hue + degrees, 360.0);
    return fromHSL(hsl);
}

UIColor raisingLightness(const UIColor& color, double amount)
{
    HSL hsl = toHSL(color);
    hsl.lightness += amount;
    return fromHSL(hsl);
}

UIColor loweringLightness(const UIColor& color, double amount)
{
    HSL hsl = toHSL(color);
    hsl.lightness -= amount;
    return fromHSL(hsl);
}

UIColor raisingSaturation(const UIColor& color, double amount)
{
    HSL hsl = toHSL(color);
    hsl.saturation += amount;
    return fromHSL(hsl);
}

UIColor loweringSaturation(const UIColor& color, double amount)
{
    HSL hsl = toHSL(color);
    hsl.saturation -= amount;
    return fromHSL(hsl);
}

UIColor complementaryColor(const UIColor& color)
{
    HSL hsl = toHSL(color);
    hsl.hue = std::fmod(hsl.hue + 180, 360.0);
    return fromHSL(hsl);
}

UIColor greyVersion(const UIColor& color)
{
    HSL hsl = toHSL(color);
    // Subtracting 1 brings any saturation in 0…1 to 0 or below, which the clamp in `fromHSL` turns
    // into exactly 0.
    hsl.saturation -= 1;
    return fromHSL(hsl);
}

UIColor invertedRGB(const UIColor& color)
{
    const RGBAComponents c = rgbaComponents(color);
    return UIColor(1 - c.red, 1 - c.green, 1 - c.blue, c.alpha);
}

const UIColor& lightGrey()
{
    // A function-local static: built once on first call, and the returned reference stays valid
    // for the rest of the program.
    static const UIColor grey(217.0 / 255.0, 217.0 / 255.0, 217.0 / 255.0, 1);
    return grey;
}

const UIColor& darkGrey()
{
    static const UIColor grey(38.0 / 255.0, 38.0 / 255.0, 38.0 / 255.0, 1);
    return grey;
}

} // namespace kykit
