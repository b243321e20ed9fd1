/*
 * Formats a colour as its colour-space name and four components in shortest round-trip decimal;
 * {1, 0, 0.5, 1} gives "UIExtendedSRGBColorSpace 1 0 0.5 1".
 */
#include "platform/uikit/UIColor.h"

#include <charconv>

namespace uikit {

namespace {

void appendShortest(std::string& out, double value)
{
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.push_back(' ');
    // If to_chars fails, only the separating space is appended.
    out.append(buffer, ec == std::errc() ? end : buffer);
}

} // namespace

std::string UIColor::description() const
{
    std::string text = "UIExtendedSRGBColorSpace";
    for (double component : {red, green, blue, alpha})
        appendShortest(text, component);
    return text;
}

} // namespace uikit
