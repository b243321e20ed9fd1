#pragma once
// A font as the interface asks for it: the system face at a size in points, a weight, whether its
// digits all have one width, and the text style it was chosen for (if any). A plain value; the
// interface layer picks the face (DejaVu Sans where the system has no other).
//
// Text styles have the sizes of the phone's default content size; this platform has no other
// content size, so a font that follows the user's content size keeps its size.

#include <optional>

namespace uikit {

struct UIFont {
    enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
    enum class TextStyle { largeTitle, title1, title2, title3, headline, body, callout, subheadline, footnote, caption1, caption2 };

    double pointSize = 17;
    Weight weight = Weight::regular;
    bool monospacedDigits = false;
    std::optional<TextStyle> textStyle;

    static UIFont systemFont(double size, Weight weight = Weight::regular) { return {size, weight, false, std::nullopt}; }
    static UIFont monospacedDigitSystemFont(double size, Weight weight) { return {size, weight, true, std::nullopt}; }
    static UIFont preferredFont(TextStyle style);
    static constexpr double systemFontSize = 17;
    static constexpr double labelFontSize = 17;

    UIFont withSize(double size) const
    {
        UIFont font = *this;
        font.pointSize = size;
        return font;
    }

    bool operator==(const UIFont&) const = default;
};

inline UIFont UIFont::preferredFont(TextStyle style)
{
    double size = 17;
    Weight weight = Weight::regular;
    switch (style) {
    case TextStyle::largeTitle: size = 34; break;
    case TextStyle::title1: size = 28; break;
    case TextStyle::title2: size = 22; break;
    case TextStyle::title3: size = 20; break;
    case TextStyle::headline: weight = Weight::semibold; break;
    case TextStyle::body: break;
    case TextStyle::callout: size = 16; break;
    case TextStyle::subheadline: size = 15; break;
    case TextStyle::footnote: size = 13; break;
    case TextStyle::caption1: size = 12; break;
    case TextStyle::caption2: size = 11; break;
    }
    return {size, weight, false, style};
}

} // namespace uikit
