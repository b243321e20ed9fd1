/*
 * Each picture takes one of three routes. A flipped picture is converted straight from its own
 * pixels: mirrored through two scratch rows, or read bottom up by negating the stride. A picture
 * with no base of the same size is converted whole. Otherwise the base's packed planes are copied
 * into `out`, and only the changed rectangle is converted again over them. basePlanes serves both
 * the copy and sharedPlanes: it asks the base's derivedBytes for storage of the packed size, and
 * fills that storage with a full conversion of the base when it is made.
 */
#include "platform/avfoundation/PictureConversion.h"

#include <algorithm>
#include <cstring>

#include "platform/avfoundation/detail/ColorConversion.h"

namespace avfoundation {

using detail::convertBgraToYCbCr420;
using detail::convertMirroredBgraToYCbCr420;

namespace {

// The shared 4:2:0 version of a picture: Y, then Cb, then Cr, each plane's rows packed.
struct PackedPlanes {
    int width, height;
    // Rounds up, so a width of 5 has 3 chroma columns, and the last one covers a single pixel
    // column.
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    std::size_t lumaBytes() const { return std::size_t(width) * std::size_t(height); }
    std::size_t chromaBytes() const { return std::size_t(chromaWidth()) * std::size_t(chromaHeight()); }
    // Example: 1080 × 1920 gives 2 073 600 luma bytes plus 2 × 540 × 960 = 1 036 800 chroma bytes,
    // 3 110 400 in all.
    std::size_t bytes() const { return lumaBytes() + 2 * chromaBytes(); }
    YCbCrPlanes planes(std::uint8_t* data) const
    {
        // Each stride equals its plane's width, so the rows are contiguous and Cb and Cr are
        // separate planes.
        return {data, width, data + lumaBytes(), chromaWidth(), data + lumaBytes() + chromaBytes(), chromaWidth(), false};
    }
};

// Copies row by row because the two strides may differ; `width` counts bytes.
void copyPlane(const std::uint8_t* from, std::ptrdiff_t fromStride, std::uint8_t* to, std::ptrdiff_t toStride, int width, int height)
{
    for (int y = 0; y < height; ++y)
        std::memcpy(to + toStride * y, from + fromStride * y, std::size_t(width));
}

// The base's shared planes, made by the first writer to need them.
YCbCrPlanes basePlanes(const PackedPlanes& packed, corevideo::CVPixelBuffer& base)
{
    const std::uint8_t* shared = base.derivedBytes(packed.bytes(), [&](std::uint8_t* storage) {
        convertBgraToYCbCr420(base.baseAddress(), static_cast<std::ptrdiff_t>(base.bytesPerRow()), packed.width, packed.height,
            packed.planes(storage));
    });
    // The shared bytes come back const. YCbCrPlanes holds non-const pointers, and convertPicture
    // only reads through them.
    return packed.planes(const_cast<std::uint8_t*>(shared));
}

bool unchanged(const coremedia::CMPictureEncoding& encoding)
{
    // A width or height of zero or less means the picture is its base with nothing changed.
    return encoding.changedWidth <= 0 || encoding.changedHeight <= 0;
}

} // namespace

std::optional<YCbCrPlanes> sharedPlanes(int width, int height, const coremedia::CMPictureEncoding& encoding)
{
    const auto& base = encoding.base;
    // Only an unflipped picture of the base's own size with nothing changed is exactly the base's
    // planes.
    if (!base || encoding.flipsLeftToRight || encoding.flipsTopToBottom || base->width() != width || base->height() != height ||
        !unchanged(encoding))
        return std::nullopt;
    return basePlanes(PackedPlanes {width, height}, *base);
}

void convertPicture(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height, const coremedia::CMPictureEncoding& encoding,
    const YCbCrPlanes& out, std::vector<std::uint8_t>& scratch)
{
    if (encoding.flipsTopToBottom) {
        // Read from the bottom row up.
        bgra += stride * (height - 1);
        // With the stride negated, row y starts where row height − 1 − y did.
        stride = -stride;
    }
    if (encoding.flipsLeftToRight) {
        // Two rows of BGRA, 8 bytes per column. Capacity kept from earlier pictures is reused.
        scratch.resize(std::size_t(width) * 8);
        convertMirroredBgraToYCbCr420(bgra, stride, width, height, out, scratch.data());
        return;
    }
    const auto& base = encoding.base;
    if (!base || encoding.flipsTopToBottom || base->width() != width || base->height() != height) {
        convertBgraToYCbCr420(bgra, stride, width, height, out);
        return;
    }

    const PackedPlanes packed {width, height};
    const YCbCrPlanes from = basePlanes(packed, *base);
    copyPlane(from.y, from.yStride, out.y, out.yStride, width, height);
    copyPlane(from.cb, from.cbStride, out.cb, out.cbStride, packed.chromaWidth(), packed.chromaHeight());
    copyPlane(from.cr, from.crStride, out.cr, out.crStride, packed.chromaWidth(), packed.chromaHeight());

    // The changed rectangle, widened to whole 2 × 2 blocks, converted from the picture itself.
    const int x0 = std::clamp(encoding.changedX, 0, width) & ~1;
    const int y0 = std::clamp(encoding.changedY, 0, height) & ~1;
    // Example: changedX 3 and changedWidth 4 on a width of 10 give x0 = 2 and x1 = (7 + 1) & ~1 =
    // 8, so columns 2 to 7 (three chroma columns) are converted again.
    const int x1 = std::min(width, (std::clamp(encoding.changedX + encoding.changedWidth, 0, width) + 1) & ~1);
    // The min matters for an odd size: an end of 9 on a width of 9 rounds up to 10 and is brought
    // back to 9.
    const int y1 = std::min(height, (std::clamp(encoding.changedY + encoding.changedHeight, 0, height) + 1) & ~1);
    // This check comes after the copy, so an unchanged picture still gets the base's planes.
    if (unchanged(encoding) || x1 <= x0 || y1 <= y0)
        return;
    // x0 and y0 are even, so halving them lands on the first chroma sample of the rectangle's
    // first block.
    const YCbCrPlanes part {out.y + out.yStride * y0 + x0, out.yStride, out.cb + out.cbStride * (y0 / 2) + x0 / 2, out.cbStride,
        out.cr + out.crStride * (y0 / 2) + x0 / 2, out.crStride, false};
    // Each chroma sample depends only on its own 2 × 2 block, so converting from an even origin
    // writes the same values a whole conversion would.
    convertBgraToYCbCr420(bgra + stride * y0 + std::ptrdiff_t(x0) * 4, stride, x1 - x0, y1 - y0, part);
}

} // namespace avfoundation
