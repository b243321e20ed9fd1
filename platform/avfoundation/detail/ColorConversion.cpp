// The project builds at -O2, where g++ 12 leaves these loops scalar; they run for every picture of
// every movie (three 1080×1920 movies at 30 frames per second), so this file is one of the module's
// HOT_FILES (CMakeLists.txt), compiled at -O3 for the full vectoriser.

#include "platform/avfoundation/detail/ColorConversion.h"

#include <cstring>

// ThreadSanitizer instruments the resolver that picks a clone, and the loader runs it before the
// sanitizer's runtime is up: a sanitized program would crash at start.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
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

// Sixteen-bit arithmetic, so that a vector register holds sixteen samples: each term is the upper
// sixteen bits of (value · 256) · (weight · 65536), that is value · weight in 1/256 of a level,
// truncated; the terms and offsets stay within 0…65535 in the order they are added. Three
// truncations and the weights' rounding move a result by less than 0.02 of a level, so every output
// is the exact value rounded, or its neighbour when the exact value lies that close to a half.
constexpr std::uint16_t weight(double v) { return static_cast<std::uint16_t>((v < 0 ? -v : v) * 65536.0 + 0.5); }

constexpr std::uint16_t kYR = weight(kLumaScale * kKr);
constexpr std::uint16_t kYG = weight(kLumaScale * kKg);
constexpr std::uint16_t kYB = weight(kLumaScale * kKb);
constexpr std::uint16_t kYOffset = 16 * 256 + 128;
// Cb = 128 + B·kCbB − R·kCbR − G·kCbG, Cr = 128 + R·kCrR − G·kCrG − B·kCrB.
constexpr std::uint16_t kCbR = weight(kChromaScale * kKr / (2 * (1 - kKb)));
constexpr std::uint16_t kCbG = weight(kChromaScale * kKg / (2 * (1 - kKb)));
constexpr std::uint16_t kCbB = weight(kChromaScale / 2);
constexpr std::uint16_t kCrR = weight(kChromaScale / 2);
constexpr std::uint16_t kCrG = weight(kChromaScale * kKg / (2 * (1 - kKr)));
constexpr std::uint16_t kCrB = weight(kChromaScale * kKb / (2 * (1 - kKr)));
constexpr std::uint16_t kCOffset = 128 * 256 + 128;

// v · weight in 1/256 of a level, for v · 256 below 65536.
inline std::uint16_t term(unsigned v256, std::uint16_t w) { return static_cast<std::uint16_t>((v256 * w) >> 16); }

inline std::uint8_t luma(unsigned r, unsigned g, unsigned b)
{
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(kYOffset + term(r << 8, kYR) + term(g << 8, kYG) + term(b << 8, kYB)) >> 8);
}
// From the sums of four pixels (at most 1020, so · 64 stays below 65536).
inline std::uint8_t cb(unsigned r4, unsigned g4, unsigned b4)
{
    return static_cast<std::uint8_t>(
        static_cast<std::uint16_t>(kCOffset + term(b4 << 6, kCbB) - term(r4 << 6, kCbR) - term(g4 << 6, kCbG)) >> 8);
}
inline std::uint8_t cr(unsigned r4, unsigned g4, unsigned b4)
{
    return static_cast<std::uint8_t>(
        static_cast<std::uint16_t>(kCOffset + term(r4 << 6, kCrR) - term(g4 << 6, kCrG) - term(b4 << 6, kCrB)) >> 8);
}

} // namespace

BIVISTA_CLONES void convertBgraToYCbCr420(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height, const YCbCrPlanes& out)
{
    const int pairs = width / 2; // full 2×2 blocks in a row
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* __restrict p0 = bgra + stride * y;
        const std::uint8_t* __restrict p1 = y + 1 < height ? p0 + stride : p0;
        for (int r = 0; r < 2 && y + r < height; ++r) {
            const std::uint8_t* __restrict p = r ? p1 : p0;
            std::uint8_t* __restrict yOut = out.y + out.yStride * (y + r);
            for (int x = 0; x < width; ++x) {
                unsigned b = p[4 * x], g = p[4 * x + 1], red = p[4 * x + 2];
                yOut[x] = luma(red, g, b);
            }
        }
        const int row = y / 2;
        std::uint8_t* __restrict cbOut = out.cb + out.cbStride * row;
        std::uint8_t* __restrict crOut = out.interleaved ? cbOut + 1 : out.cr + out.crStride * row;
        const int step = out.interleaved ? 2 : 1;
        if (out.interleaved) {
            for (int i = 0; i < pairs; ++i) {
                const std::uint8_t* a = p0 + 8 * i;
                const std::uint8_t* c = p1 + 8 * i;
                unsigned b = a[0] + a[4] + c[0] + c[4];
                unsigned g = a[1] + a[5] + c[1] + c[5];
                unsigned red = a[2] + a[6] + c[2] + c[6];
                cbOut[2 * i] = cb(red, g, b);
                cbOut[2 * i + 1] = cr(red, g, b);
            }
        } else {
            for (int i = 0; i < pairs; ++i) {
                const std::uint8_t* a = p0 + 8 * i;
                const std::uint8_t* c = p1 + 8 * i;
                unsigned b = a[0] + a[4] + c[0] + c[4];
                unsigned g = a[1] + a[5] + c[1] + c[5];
                unsigned red = a[2] + a[6] + c[2] + c[6];
                cbOut[i] = cb(red, g, b);
                crOut[i] = cr(red, g, b);
            }
        }
        if (width % 2) {
            // The last column alone: it counts twice in its block.
            const std::uint8_t* a = p0 + 4 * (width - 1);
            const std::uint8_t* c = p1 + 4 * (width - 1);
            unsigned b = 2 * (a[0] + c[0]), g = 2 * (a[1] + c[1]), red = 2 * (a[2] + c[2]);
            cbOut[step * pairs] = cb(red, g, b);
            crOut[step * pairs] = cr(red, g, b);
        }
    }
}

namespace {

BIVISTA_CLONES void reverseRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width)
{
    for (int x = 0; x < width; ++x)
        std::memcpy(out + 4 * x, in + 4 * (width - 1 - x), 4);
}

} // namespace

void convertMirroredBgraToYCbCr420(const std::uint8_t* bgra, std::ptrdiff_t stride, int width, int height, const YCbCrPlanes& out,
    std::uint8_t* scratch)
{
    const std::ptrdiff_t rowBytes = std::ptrdiff_t(width) * 4;
    for (int y = 0; y < height; y += 2) {
        const int rows = y + 1 < height ? 2 : 1;
        for (int r = 0; r < rows; ++r)
            reverseRow(bgra + stride * (y + r), scratch + rowBytes * r, width);
        YCbCrPlanes part = out;
        part.y += out.yStride * y;
        part.cb += out.cbStride * (y / 2);
        if (!out.interleaved)
            part.cr += out.crStride * (y / 2);
        convertBgraToYCbCr420(scratch, rowBytes, width, rows, part);
    }
}

} // namespace avfoundation::detail
