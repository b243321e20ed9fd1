// The project builds at -O2, where g++ 12 leaves these loops scalar; they run for every picture of
// every movie (three 1080×1920 movies at 30 frames per second), so they get the full vectoriser.
#pragma GCC optimize("O3")

#include "platform/avfoundation/detail/ColorConversion.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define BIVISTA_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define BIVISTA_CLONES
#endif

namespace avfoundation::detail {

namespace {

// BT.709 luma weights; limited range puts Y' on 16…235 and Cb, Cr on 16…240 around 128.
constexpr double kKr = 0.2126;
constexpr double kKb = 0.0722;
constexpr double kKg = 1.0 - kKr - kKb;
constexpr double kLumaScale = 219.0 / 255.0;
constexpr double kChromaScale = 224.0 / 255.0;

// 16 fractional bits: a coefficient is off by at most 2^-17, which over three terms of at most 255
// (or four-pixel sums of at most 1020 for chroma) moves a result by less than 0.03 of a level, so
// every output is the exact value rounded, or at worst its neighbour when it lies that close to a
// half.
constexpr int kShift = 16;
constexpr int fixedPoint(double v) { return static_cast<int>(v * (1 << kShift) + (v < 0 ? -0.5 : 0.5)); }

constexpr int kYR = fixedPoint(kLumaScale * kKr);
constexpr int kYG = fixedPoint(kLumaScale * kKg);
constexpr int kYB = fixedPoint(kLumaScale * kKb);
constexpr int kYOffset = (16 << kShift) + (1 << (kShift - 1));

constexpr int kCbR = fixedPoint(-kChromaScale * kKr / (2 * (1 - kKb)));
constexpr int kCbG = fixedPoint(-kChromaScale * kKg / (2 * (1 - kKb)));
constexpr int kCbB = fixedPoint(kChromaScale / 2);
constexpr int kCrR = fixedPoint(kChromaScale / 2);
constexpr int kCrG = fixedPoint(-kChromaScale * kKg / (2 * (1 - kKr)));
constexpr int kCrB = fixedPoint(-kChromaScale * kKb / (2 * (1 - kKr)));
// Chroma is computed from sums of four pixels: two more bits to shift out.
constexpr int kChromaShift = kShift + 2;
constexpr int kCOffset = (128 << kChromaShift) + (1 << (kChromaShift - 1));

} // namespace

BIVISTA_CLONES void convertBgraToYCbCr420(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height, const YCbCrPlanes& out)
{
    const int pairs = width / 2; // full 2×2 blocks in a row
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* __restrict p0 = bgra + stride * y;
        const std::uint8_t* __restrict p1 = y + 1 < height ? p0 + stride : p0;
        for (int r = 0; r < 2 && y + r < height; ++r) {
            const std::uint8_t* __restrict p = r ? p1 : p0;
            std::uint8_t* __restrict luma = out.y + out.yStride * (y + r);
            for (int x = 0; x < width; ++x) {
                int b = p[4 * x], g = p[4 * x + 1], red = p[4 * x + 2];
                luma[x] = static_cast<std::uint8_t>((kYR * red + kYG * g + kYB * b + kYOffset) >> kShift);
            }
        }
        const int row = y / 2;
        std::uint8_t* __restrict cb = out.cb + out.cbStride * row;
        std::uint8_t* __restrict cr = out.interleaved ? cb + 1 : out.cr + out.crStride * row;
        const int step = out.interleaved ? 2 : 1;
        if (out.interleaved) {
            for (int i = 0; i < pairs; ++i) {
                const std::uint8_t* a = p0 + 8 * i;
                const std::uint8_t* c = p1 + 8 * i;
                int b = a[0] + a[4] + c[0] + c[4];
                int g = a[1] + a[5] + c[1] + c[5];
                int red = a[2] + a[6] + c[2] + c[6];
                cb[2 * i] = static_cast<std::uint8_t>((kCbR * red + kCbG * g + kCbB * b + kCOffset) >> kChromaShift);
                cb[2 * i + 1] = static_cast<std::uint8_t>((kCrR * red + kCrG * g + kCrB * b + kCOffset) >> kChromaShift);
            }
        } else {
            for (int i = 0; i < pairs; ++i) {
                const std::uint8_t* a = p0 + 8 * i;
                const std::uint8_t* c = p1 + 8 * i;
                int b = a[0] + a[4] + c[0] + c[4];
                int g = a[1] + a[5] + c[1] + c[5];
                int red = a[2] + a[6] + c[2] + c[6];
                cb[i] = static_cast<std::uint8_t>((kCbR * red + kCbG * g + kCbB * b + kCOffset) >> kChromaShift);
                cr[i] = static_cast<std::uint8_t>((kCrR * red + kCrG * g + kCrB * b + kCOffset) >> kChromaShift);
            }
        }
        if (width % 2) {
            // The last column alone: it counts twice in its block.
            const std::uint8_t* a = p0 + 4 * (width - 1);
            const std::uint8_t* c = p1 + 4 * (width - 1);
            int b = 2 * (a[0] + c[0]), g = 2 * (a[1] + c[1]), red = 2 * (a[2] + c[2]);
            cb[step * pairs] = static_cast<std::uint8_t>((kCbR * red + kCbG * g + kCbB * b + kCOffset) >> kChromaShift);
            cr[step * pairs] = static_cast<std::uint8_t>((kCrR * red + kCrG * g + kCrB * b + kCOffset) >> kChromaShift);
        }
    }
}

} // namespace avfoundation::detail
