#pragma once
// Small solid-colour and patterned pictures for the image tests, read back in image coordinates
// (origin lower left, y up).

#include <array>
#include <cstdint>
#include <functional>

#include "platform/corevideo/CVPixelBuffer.h"

namespace coreimage::testing {

using BGRA = std::array<std::uint8_t, 4>;

inline corevideo::CVPixelBufferRef makeBuffer(int width, int height, const std::function<BGRA(int x, int y)>& pixel)
{
    auto buffer = corevideo::CVPixelBuffer::create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BGRA p = pixel(x, y);
            std::uint8_t* dst = buffer->row(height - 1 - y) + 4 * x;
            for (int i = 0; i < 4; ++i)
                dst[i] = p[i];
        }
    return buffer;
}

inline corevideo::CVPixelBufferRef solidBuffer(int width, int height, BGRA color)
{
    return makeBuffer(width, height, [&](int, int) { return color; });
}

// The pixel at (x, y) in image coordinates: row 0 of the buffer is the top.
inline BGRA pixelAt(const corevideo::CVPixelBuffer& buffer, int x, int y)
{
    const std::uint8_t* p = buffer.row(buffer.height() - 1 - y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

inline constexpr BGRA kRed {0, 0, 255, 255};
inline constexpr BGRA kGreen {0, 255, 0, 255};
inline constexpr BGRA kBlue {255, 0, 0, 255};
inline constexpr BGRA kWhite {255, 255, 255, 255};
inline constexpr BGRA kClear {0, 0, 0, 0};

} // namespace coreimage::testing
