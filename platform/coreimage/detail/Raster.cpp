/*
 * Intersects pixel rectangles, turns extents into pixel rectangles, and clears or copies rasters
 * row by row, one stride apart, touching only width·4 bytes of each row.
 */
#include "platform/coreimage/detail/Raster.h"

#include <cstring>

#include "platform/corevideo/StreamingCopy.h"

namespace coreimage::detail {

IRect IRect::intersect(const IRect& o) const
{
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
    // A disjoint pair keeps the corner but has zero size, so empty() is true.
    if (x1 <= x0 || y1 <= y0)
        return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

IRect pixelRect(const CGRect& rect)
{
    // With coordinates clamped to ±2^28, a width of up to 2^29 still fits an int.
    constexpr double kLimit = 1 << 28;
    if (rect.isEmpty())
        return {};
    if (rect.isInfinite())
        return {int(-kLimit), int(-kLimit), int(2 * kLimit), int(2 * kLimit)};
    CGRect r = rect.integral();
    double x0 = std::clamp(r.minX(), -kLimit, kLimit), x1 = std::clamp(r.maxX(), -kLimit, kLimit);
    double y0 = std::clamp(r.minY(), -kLimit, kLimit), y1 = std::clamp(r.maxY(), -kLimit, kLimit);
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

void clearRaster(const Raster& dst)
{
    for (int r = 0; r < dst.height; ++r)
        std::memset(dst.data + r * dst.stride, 0, static_cast<std::size_t>(dst.width) * 4);
}

void clearOutside(const Raster& dst, const IRect& region, const IRect& inner)
{
    const Raster in = subRaster(dst, region, inner);
    // The number of rows above `inner`, found from where subRaster places it.
    const std::ptrdiff_t above = (in.data - dst.data) / dst.stride;
    const int left = inner.x - region.x, right = region.x + region.w - (inner.x + inner.w);
    for (int r = 0; r < dst.height; ++r) {
        std::uint8_t* row = dst.data + r * dst.stride;
        if (r < above || r >= above + inner.h) {
            std::memset(row, 0, static_cast<std::size_t>(dst.width) * 4);
            continue;
        }
        // Rows that `inner` crosses clear only their left and right margins.
        std::memset(row, 0, static_cast<std::size_t>(left) * 4);
        std::memset(row + static_cast<std::size_t>(dst.width - right) * 4, 0, static_cast<std::size_t>(right) * 4);
    }
}

void copyRaster(const ConstRaster& src, const Raster& dst)
{
    // A 1920×1080 picture is 8,294,400 bytes, past this 4 MiB threshold, so it is streamed; the
    // fence is issued once, after all rows.
    constexpr std::size_t kStreamingCopyBytes = 4u << 20;
    const std::size_t rowBytes = static_cast<std::size_t>(dst.width) * 4;
    // A whole picture (the main camera's, under a window) bypasses the cache; a small region is
    // usually read again at once.
    if (rowBytes * static_cast<std::size_t>(dst.height) >= kStreamingCopyBytes) {
        for (int r = 0; r < dst.height; ++r)
            corevideo::streamingCopy(dst.data + r * dst.stride, src.data + r * src.stride, rowBytes);
        corevideo::streamingFence();
        return;
    }
    for (int r = 0; r < dst.height; ++r)
        std::memcpy(dst.data + r * dst.stride, src.data + r * src.stride, rowBytes);
}

} // namespace coreimage::detail
