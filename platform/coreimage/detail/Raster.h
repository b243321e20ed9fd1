#pragma once
// Rectangles of whole pixels in Core Image coordinates (y grows upwards) and views of rasters of
// premultiplied 8-bit BGRA whose first row is the rectangle's top (largest y), as a pixel buffer's
// is. Views never own their pixels; the renderer's scratch buffers, the result cache or the
// source they show do.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/coreimage/CGGeometry.h"

namespace coreimage::detail {

struct IRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    IRect intersect(const IRect& o) const;
    bool contains(const IRect& o) const { return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h; }
    bool operator==(const IRect&) const = default;
    auto operator<=>(const IRect&) const = default;
};

// The whole pixels an extent touches (an infinite extent gives a very large rectangle).
IRect pixelRect(const CGRect& rect);

struct Raster {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0, height = 0;
};

struct ConstRaster {
    const std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0, height = 0;
};

// The part of a raster covering `region` that shows `inner` (which lies inside `region`).
inline Raster subRaster(const Raster& dst, const IRect& region, const IRect& inner)
{
    int dx = inner.x - region.x;
    int dy = (region.y + region.h) - (inner.y + inner.h);
    return {dst.data + dy * dst.stride + dx * 4, dst.stride, inner.w, inner.h};
}

inline ConstRaster subRaster(const ConstRaster& src, const IRect& region, const IRect& inner)
{
    int dx = inner.x - region.x;
    int dy = (region.y + region.h) - (inner.y + inner.h);
    return {src.data + dy * src.stride + dx * 4, src.stride, inner.w, inner.h};
}

// Makes every pixel transparent.
void clearRaster(const Raster& dst);
// Makes the pixels of a raster covering `region` transparent outside `inner` (inside `region`).
void clearOutside(const Raster& dst, const IRect& region, const IRect& inner);
// Copies pixels of the same size.
void copyRaster(const ConstRaster& src, const Raster& dst);

inline std::uint8_t clampByte(float v)
{
    return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.f, 255.f));
}

} // namespace coreimage::detail
