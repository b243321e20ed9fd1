/*
 * Implements the image helpers over one private routine, drawn. It opens an image context of the
 * given size, opacity and scale, runs a drawing callback and returns the context's image. Most
 * helpers differ only in what the callback draws. croppedToSquare copies raw pixel rows instead,
 * and the thumbnails pass encoded data through the platform's thumbnail decoder.
 */
#include "Kykit2/interface/ImageExtensions.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/uikit/interface/ImageCoding.h"
#include "platform/uikit/interface/UIGraphics.h"

namespace kykit {

using uikit::CGRect;
using uikit::CGSize;
using uikit::UIImage;
using uikit::UIImagePtr;

namespace {

// One image context: begin, draw, take the image, end.
UIImagePtr drawn(CGSize size, bool opaque, double scale, const std::function<void(uikit::CGContext&)>& drawing)
{
    // Begin and end are paired on every path, even without a context or callback, so no image
    // context is left open.
    uikit::UIGraphicsBeginImageContextWithOptions(size, opaque, scale);
    auto* context = uikit::UIGraphicsGetCurrentContext();
    // Without a context or a callback nothing is drawn, but the image is still taken and the
    // context ended.
    if (context && drawing)
        drawing(*context);
    auto image = uikit::UIGraphicsGetImageFromCurrentImageContext();
    uikit::UIGraphicsEndImageContext();
    return image;
}

} // namespace

UIImagePtr namedImage(std::string_view name, const foundation::Bundle& bundle)
{
    return UIImage::named(name, bundle, 0);
}

UIImagePtr roundedCorners(const UIImage& image, double radius)
{
    const CGRect whole{0, 0, image.width(), image.height()};
    // The context is not opaque, so the corners cut away by the clip stay transparent. The image's
    // own scale keeps its pixel density.
    return drawn(whole.size(), false, image.scale(), [&](uikit::CGContext&) {
        // The clip is set before drawing, so it shapes the image drawn after it.
        uikit::UIBezierPath::roundedRect(whole, radius).addClip();
        uikit::draw(image, whole);
    });
}

UIImagePtr drawnImage(CGSize size, Opaque opaque, double scale, const std::function<void(uikit::CGContext&)>& drawing)
{
    return drawn(size, opaque == Opaque::yes, scale, [&](uikit::CGContext& context) {
        context.saveGState();
        if (drawing)
            drawing(context);
        context.restoreGState();
    });
}

UIImagePtr centered(const UIImage& canvas, const UIImage& overlay)
{
    return drawn({canvas.width(), canvas.height()}, false, canvas.scale(), [&](uikit::CGContext&) {
        uikit::draw(canvas, CGRect{0, 0, canvas.width(), canvas.height()});
        // A 100 × 60 canvas with a 40 × 20 overlay puts the overlay at (30, 20). A larger overlay
        // gets negative offsets and is cut at the canvas edges.
        uikit::draw(overlay, CGRect{(canvas.width() - overlay.width()) / 2, (canvas.height() - overlay.height()) / 2, overlay.width(), overlay.height()});
    });
}

UIImagePtr filled(const uikit::UIColor& color, CGSize size)
{
    return drawn(size, false, 0, [&](uikit::CGContext& context) {
        context.setFillColor(color);
        context.fill({0, 0, size.width, size.height});
    });
}

UIImagePtr croppedToSquare(const UIImage& image)
{
    // For 300 × 200 pixels the side is 200, left 50 and top 0. Each of the 200 rows copies 800
    // bytes from column 50, which relies on four bytes per pixel and rows packed without padding.
    const int side = std::min(image.pixelWidth(), image.pixelHeight());
    const int left = (image.pixelWidth() - side) / 2;
    const int top = (image.pixelHeight() - side) / 2;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4);
    const auto& source = image.pixels();
    for (int y = 0; y < side; ++y) {
        const auto* from = source.data() + (static_cast<std::size_t>(top + y) * image.pixelWidth() + left) * 4;
        std::copy(from, from + static_cast<std::size_t>(side) * 4, pixels.data() + static_cast<std::size_t>(y) * side * 4);
    }
    // At scale 1 the point size equals the pixel size, whatever the source's scale was.
    return UIImage::make(side, side, 1, std::move(pixels));
}

std::optional<std::vector<std::uint8_t>> jpegDataAtFullQuality(const UIImage& image)
{
    return uikit::jpegData(image, 1.0);
}

UIImagePtr resized(const UIImagePtr& image, CGSize size)
{
    // The point sizes are compared exactly; any difference, however small, redraws the image.
    if (image->width() == size.width && image->height() == size.height)
        return image;
    return drawn(size, false, 0, [&](uikit::CGContext&) { uikit::draw(*image, CGRect{0, 0, size.width, size.height}); });
}

UIImagePtr scaledToFit(const UIImagePtr& image, CGSize target)
{
    // Both sides decide: the larger ratio keeps the result inside the target whichever way the
    // picture lies.
    const double ratio = std::max(image->width() / target.width, image->height() / target.height);
    const CGSize size{image->width() / ratio, image->height() / ratio};
    if (size.width == image->width() && size.height == image->height())
        return image;
    return drawn(size, false, 0, [&](uikit::CGContext&) { uikit::draw(*image, CGRect{0, 0, size.width, size.height}); });
}

UIImagePtr thumbnail(const UIImage& image, CGSize size, double scale)
{
    // Goes through PNG data so the decoder can read it; an image that does not encode gives null.
    auto png = image.pngData();
    if (!png)
        return nullptr;
    // For a 60 × 40 size at scale 3, the longer side may be at most 180 pixels.
    const int maxPixels = static_cast<int>(std::lround(std::max(size.width, size.height) * scale));
    auto small = uikit::thumbnailWithData(*png, maxPixels);
    // The decoded pixels are wrapped at the asked scale, so the point size is the pixel size
    // divided by that scale.
    return small ? UIImage::make(small->pixelWidth(), small->pixelHeight(), scale, small->pixels()) : nullptr;
}

UIImagePtr thumbnail(const std::filesystem::path& file, CGSize size, double scale)
{
    // An unopenable file gives null. The whole file is read into memory before decoding.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int maxPixels = static_cast<int>(std::lround(std::max(size.width, size.height) * scale));
    auto small = uikit::thumbnailWithData(data, maxPixels);
    return small ? UIImage::make(small->pixelWidth(), small->pixelHeight(), scale, small->pixels()) : nullptr;
}

} // namespace kykit
