/*
 * Converts fonts and images between the interface's values and Qt's, and gives types short names
 * for logs; images cross as premultiplied 32-bit pixels copied row by row.
 */
#include "platform/uikit/interface/detail/QtValues.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <cxxabi.h>

namespace uikit::detail {

QFont qFont(const UIFont& font)
{
    QFont result(QStringLiteral("DejaVu Sans"));
    // The point size becomes a whole pixel size of at least 1: 0.4 points gives 1 pixel, 13.6
    // gives 14.
    result.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSize))));
    switch (font.weight) {
    case UIFont::Weight::ultraLight: result.setWeight(QFont::ExtraLight); break;
    case UIFont::Weight::thin: result.setWeight(QFont::Thin); break;
    case UIFont::Weight::light: result.setWeight(QFont::Light); break;
    case UIFont::Weight::regular: result.setWeight(QFont::Normal); break;
    case UIFont::Weight::medium: result.setWeight(QFont::Medium); break;
    case UIFont::Weight::semibold: result.setWeight(QFont::DemiBold); break;
    case UIFont::Weight::bold: result.setWeight(QFont::Bold); break;
    case UIFont::Weight::heavy: result.setWeight(QFont::ExtraBold); break;
    case UIFont::Weight::black: result.setWeight(QFont::Black); break;
    }
    // DejaVu Sans's figures all have one width already, so monospacedDigits needs nothing more.
    return result;
}

std::string typeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Falls back to the raw name when demangling fails; free does nothing with the null it then
    // gets.
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // Only names without template arguments lose their qualifiers, because a "::" inside the
    // arguments would cut the name in the wrong place, so "std::vector<uikit::UIView>" stays
    // whole.
    if (const auto colon = name.rfind("::"); colon != std::string::npos && name.find('<') == std::string::npos)
        name = name.substr(colon + 2);
    return name;
}

std::shared_ptr<const UIImage> uiImage(const QImage& source, double scale)
{
    // ARGB32 premultiplied is B, G, R, A in memory on a little-endian machine: UIImage's order.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    // Converting first means any input format yields width × 4 bytes per row in UIImage's order.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto rowBytes = static_cast<std::size_t>(image.width()) * 4;
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(image.height()));
    // Each row is read from its own scan line, taking only width × 4 bytes of it, rather than the
    // whole image as one block.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels.data() + rowBytes * static_cast<std::size_t>(y), image.constScanLine(y), rowBytes);
    return UIImage::make(image.width(), image.height(), scale, std::move(pixels));
}

QImage qImage(const UIImage& image)
{
    QImage result(image.pixelWidth(), image.pixelHeight(), QImage::Format_ARGB32_Premultiplied);
    const auto rowBytes = static_cast<std::size_t>(image.pixelWidth()) * 4;
    for (int y = 0; y < image.pixelHeight(); ++y)
        std::memcpy(result.scanLine(y), image.pixels().data() + rowBytes * static_cast<std::size_t>(y), rowBytes);
    // The scale becomes the device pixel ratio, so Qt draws the image at its size in points.
    result.setDevicePixelRatio(image.scale());
    return result;
}

} // namespace uikit::detail
