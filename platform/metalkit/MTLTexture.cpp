/*
 * Allocates a texture's raster, zero-filled and with rows aligned like pixel buffers' rows, and
 * frees it with the texture.
 */
#include "platform/metalkit/MTLTexture.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/corevideo/CVPixelBuffer.h"

namespace metalkit {

std::shared_ptr<MTLTexture> MTLTexture::create(int width, int height)
{
    // A zero or negative size yields no texture instead of an empty allocation.
    if (width <= 0 || height <= 0)
        return nullptr;
    return std::shared_ptr<MTLTexture>(new MTLTexture(width, height));
}

MTLTexture::MTLTexture(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_bytesPerRow(corevideo::CVPixelBuffer::alignedBytesPerRow(width))
{
    const std::size_t size = m_bytesPerRow * static_cast<std::size_t>(height);
    m_data = static_cast<std::uint8_t*>(std::aligned_alloc(corevideo::CVPixelBuffer::kRowAlignment, size));
    // Failure throws, so a constructed texture always owns its memory.
    if (!m_data)
        throw std::bad_alloc();
    // Clearing gives the transparent black that create promises.
    std::memset(m_data, 0, size);
}

MTLTexture::~MTLTexture()
{
    std::free(m_data);
}

} // namespace metalkit
