#pragma once
// The platform's colour: red, green, blue and alpha as doubles, nominally in 0…1 (extended sRGB,
// so values outside that range are kept as they are, never clamped here). A plain, copyable value
// with no toolkit behind it; the interface layer converts it when it draws. Every colour of this
// platform is an RGB colour, so reading its RGBA components always succeeds.
//
// `kDefaultColor` is what a default-constructed colour is: fully transparent black. It stands for
// the platform's "plain new colour object", the answer of constructors that find nothing to read.

#include <string>

namespace uikit {

struct UIColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    constexpr UIColor() = default;
    constexpr UIColor(double r, double g, double b, double a) : red(r), green(g), blue(b), alpha(a) {}

    // A grey of the given white level: red, green and blue all equal `white`.
    static constexpr UIColor withWhite(double white, double alpha) { return {white, white, white, alpha}; }

    // The platform's named colours that the system uses.
    static constexpr UIColor black() { return {0, 0, 0, 1}; }
    static constexpr UIColor white() { return {1, 1, 1, 1}; }
    static constexpr UIColor clear() { return {0, 0, 0, 0}; }
    static constexpr UIColor gray() { return withWhite(0.5, 1); }
    static constexpr UIColor lightGray() { return withWhite(2.0 / 3.0, 1); }
    static constexpr UIColor darkGray() { return withWhite(1.0 / 3.0, 1); }
    // The background of a screen's main content. The desktop platform has one appearance, the
    // light one, whose system background is white.
    static constexpr UIColor systemBackground() { return white(); }

    constexpr UIColor withAlphaComponent(double a) const { return {red, green, blue, a}; }

    bool operator==(const UIColor&) const = default;
};

// The platform's default colour object: fully transparent black.
inline constexpr UIColor kDefaultColor{};

} // namespace uikit
