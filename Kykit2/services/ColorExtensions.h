#pragma once
// Colours from hexadecimal values and texts, and shades derived from a colour through HSL
// (hue, saturation, lightness). Every function is pure and may be called from any thread; the
// given colour is never changed. Adjustments convert to HSL, change one value, clamp saturation,
// lightness and alpha to 0…1 and convert back; hue changes keep the sign of the sum (a negative
// amount can give a negative hue, which the conversion back brings into range).

#include <cstdint>
#include <string_view>

#include "platform/uikit/UIColor.h"

namespace kykit {

// Red, green and blue from bits 16-23, 8-15 and 0-7 of a value in 0…0xFFFFFF, each / 255. Any other
// value (negative, or 0x1000000 and above) gives the grey of white level 0.5. The alpha is kept.
uikit::UIColor colorWithHex(std::int64_t value, float alpha);

// Everything up to and including the first "#" is dropped (so "ab#FF0000" reads as FF0000); the
// rest is scanned as a hexadecimal number the way the platform's scanner does it: leading white
// space skipped, an optional 0x or 0X, then hexadecimal digits up to the first other character.
// No digit at the start gives `uikit::kDefaultColor` (transparent black); otherwise the value goes
// through `colorWithHex`, a value too large for 64 bits counting as too large for a colour.
uikit::UIColor colorWithHexString(std::string_view text, float alpha);

struct RGBAComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    bool operator==(const RGBAComponents&) const = default;
};

// The colour's components. Every colour of this platform is RGB, so this never falls back to the
// all-zero answer the platform gives for colours outside RGB.
RGBAComponents rgbaComponents(const uikit::UIColor& color);

// The colour of the hue (a fraction of a full turn, any real number), saturation, lightness and
// alpha (0…1). Note that a channel whose position t on the hue circle has 3t in [1.9999, 2)
// takes the low value p, not the interpolated one.
uikit::UIColor colorWithHSL(double hue, double saturation, double lightness, double alpha);

uikit::UIColor shiftingHue(const uikit::UIColor& color, double degrees);
uikit::UIColor raisingLightness(const uikit::UIColor& color, double amount);
uikit::UIColor loweringLightness(const uikit::UIColor& color, double amount);
uikit::UIColor raisingSaturation(const uikit::UIColor& color, double amount);
uikit::UIColor loweringSaturation(const uikit::UIColor& color, double amount);
// The hue turned by 180 degrees (a grey stays the same grey).
uikit::UIColor complementaryColor(const uikit::UIColor& color);
// Saturation 0: the grey of the colour's lightness.
uikit::UIColor greyVersion(const uikit::UIColor& color);
// (1 − red, 1 − green, 1 − blue) with the alpha unchanged; no HSL and no clamping.
uikit::UIColor invertedRGB(const uikit::UIColor& color);

// Two fixed opaque greys, 217/255 and 38/255, made once on first use.
const uikit::UIColor& lightGrey();
const uikit::UIColor& darkGrey();

} // namespace kykit
