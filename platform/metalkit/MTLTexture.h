#pragma once
// A texture of the software device: a raster of premultiplied 8-bit BGRA in memory, first row at
// the top, rows aligned as pixel buffers' are. The image context renders into it through
// `rasterSurface()`. A texture of a view's drawable belongs to the view's chain of drawables and
// is reused frame after frame; its memory lives as long as the texture. Main thread only while it
// is a drawable's.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/coreimage/CIContext.h"
#include "platform/metalkit/MTLDevice.h"

namespace metalkit {

class MTLTexture {
public:
    // A texture cleared to transparent black; none for an empty size.
    static std::shared_ptr<MTLTexture> create(int width, int height);
    ~MTLTexture();
    MTLTexture(const MTLTexture&) = delete;
    MTLTexture& operator=(const MTLTexture&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    MTLPixelFormat pixelFormat() const { return MTLPixelFormat::bgra8Unorm; }
    std::size_t bytesPerRow() const { return m_bytesPerRow; }
    std::uint8_t* bytes() { return m_data; }
    const std::uint8_t* bytes() const { return m_data; }

    // Where the image context renders: the whole texture.
    coreimage::CIRasterSurface rasterSurface() { return {m_data, m_bytesPerRow, m_width, m_height}; }

private:
    MTLTexture(int width, int height);

    int m_width;
    int m_height;
    std::size_t m_bytesPerRow;
    std::uint8_t* m_data;
};

} // namespace metalkit
