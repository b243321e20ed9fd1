// A scale along the axes renders by a separable pass (the preview's aspect fit takes it every
// frame); it must sample as the transform's bilinear definition does, edges included.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/coreimage/CIContext.h"
#include "tests/platform/coreimage/Fixtures.h"

using namespace coreimage;
using namespace coreimage::testing;

namespace {

// Bilinear sampling by its definition: the four pixels around the inverse-mapped centre, those
// outside the picture counting as transparent; nothing outside the image's extent (rounded out to
// whole pixels).
BGRA reference(const corevideo::CVPixelBuffer& picture, const CGAffineTransform& t, int x, int y)
{
    const CGRect extent = t.apply(CGRect {0, 0, double(picture.width()), double(picture.height())});
    if (x < std::floor(extent.minX()) || x >= std::ceil(extent.maxX()) || y < std::floor(extent.minY()) || y >= std::ceil(extent.maxY()))
        return kClear;
    const CGPoint p = t.inverted().apply(CGPoint {x + 0.5, y + 0.5});
    const double fx = p.x - 0.5, fy = p.y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    BGRA out {};
    for (int ch = 0; ch < 4; ++ch) {
        double v = 0;
        for (int k = 0; k < 4; ++k) {
            const int sx = x0 + (k & 1), sy = y0 + (k >> 1);
            if (sx < 0 || sy < 0 || sx >= picture.width() || sy >= picture.height())
                continue;
            const double w = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
            v += w * pixelAt(picture, sx, sy)[ch];
        }
        out[ch] = static_cast<std::uint8_t>(std::lround(v));
    }
    return out;
}

} // namespace

TEST(ScaledRenderTests, AScaleAlongTheAxesSamplesAsBilinearDefinesItEdgesIncluded)
{
    // A picture with detail in every channel and a half-transparent part.
    auto picture = makeBuffer(37, 23, [](int x, int y) {
        const std::uint8_t a = x < 9 ? 128 : 255;
        return BGRA {std::uint8_t((x * 7 + y * 3) % a), std::uint8_t((x * x + y) % a), std::uint8_t((y * 11) % a), a};
    });
    struct Case {
        const char* name;
        CGAffineTransform transform;
    } cases[] = {
        {"the preview's fit, moved by a quarter pixel", CGAffineTransform::scale(0.5625, 0.5625).concatenating(CGAffineTransform::translation(0.25, 0))},
        {"enlarged unevenly", CGAffineTransform::scale(2.3, 1.7).concatenating(CGAffineTransform::translation(-3.4, 2.6))},
        {"shrunk hard", CGAffineTransform::scale(0.31, 0.47).concatenating(CGAffineTransform::translation(1.5, -0.75))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CIImage scaled = CIImage(picture).transformed(c.transform);
        // A region reaching past the picture on every side.
        constexpr int kWidth = 96, kHeight = 64, kLeft = -6, kBottom = -5;
        std::vector<std::uint8_t> pixels(kWidth * kHeight * 4, 0xAB);
        CIContext().render(scaled, CIRasterSurface {pixels.data(), kWidth * 4, kWidth, kHeight}, CGRect {kLeft, kBottom, kWidth, kHeight});
        int worst = 0;
        for (int row = 0; row < kHeight; ++row)
            for (int col = 0; col < kWidth; ++col) {
                const BGRA expected = reference(*picture, c.transform, kLeft + col, kBottom + kHeight - 1 - row);
                for (int ch = 0; ch < 4; ++ch)
                    worst = std::max(worst, std::abs(int(pixels[(row * kWidth + col) * 4 + ch]) - int(expected[ch])));
            }
        // 8-bit weights round twice: one step either way at most.
        EXPECT_LE(worst, 1);
    }
}

TEST(ScaledRenderTests, AScaleAlongTheAxesRoundsAsTwoEightBitPassesToTheBit)
{
    // The preview's pixels, fixed: the two source rows mixed with an 8-bit weight and rounded, then
    // the two columns of that mix, rounded again; neighbours outside the picture are transparent.
    // Values reach 255 in every channel, so a sum that spills into the next channel shows.
    std::mt19937 random(7);
    auto picture = makeBuffer(53, 41, [&](int, int) {
        const std::uint8_t a = random() % 4 == 0 ? 255 : std::uint8_t(random());
        auto channel = [&] { return random() % 3 == 0 ? a : std::uint8_t(random() % (a + 1)); };
        return BGRA {channel(), channel(), channel(), a};
    });
    auto source = [&](int x, int y, int ch) -> unsigned {
        return x < 0 || y < 0 || x >= picture->width() || y >= picture->height() ? 0 : pixelAt(*picture, x, y)[ch];
    };
    // The whole sample position and the 8-bit weight of the next one, as the renderer takes them.
    auto split = [](double f, int& whole) {
        double w0 = std::floor(f);
        long w = std::lround((f - w0) * 256);
        if (w == 256) {
            w0 += 1;
            w = 0;
        }
        whole = int(w0);
        return unsigned(w);
    };
    const CGAffineTransform transforms[] = {
        CGAffineTransform::scale(390.0 / 53, 390.0 / 53).concatenating(CGAffineTransform::translation(0, 0.3)),
        CGAffineTransform::scale(0.3611, 0.3611).concatenating(CGAffineTransform::translation(-0.4, 1.7)),
        CGAffineTransform::scale(0.83, 0.29).concatenating(CGAffineTransform::translation(2.25, -1.5)),
    };
    for (const auto& t : transforms) {
        SCOPED_TRACE(t.a);
        const CGAffineTransform inv = t.inverted();
        constexpr int kWidth = 64, kHeight = 48, kLeft = -3, kBottom = -4;
        std::vector<std::uint8_t> pixels(kWidth * kHeight * 4, 0xAB);
        CIContext().render(CIImage(picture).transformed(t), CIRasterSurface {pixels.data(), kWidth * 4, kWidth, kHeight},
            CGRect {kLeft, kBottom, kWidth, kHeight});
        const CGRect extent = t.apply(CGRect {0, 0, double(picture->width()), double(picture->height())});
        int wrong = 0;
        for (int row = 0; row < kHeight; ++row)
            for (int col = 0; col < kWidth; ++col) {
                const int x = kLeft + col, y = kBottom + kHeight - 1 - row;
                const bool inside = x >= std::floor(extent.minX()) && x < std::ceil(extent.maxX()) && y >= std::floor(extent.minY())
                    && y < std::ceil(extent.maxY());
                int x0 = 0, y0 = 0;
                const unsigned wx = split(inv.a * (x + 0.5) + inv.tx - 0.5, x0);
                const unsigned wy = split(inv.d * (y + 0.5) + inv.ty - 0.5, y0);
                for (int ch = 0; ch < 4; ++ch) {
                    auto mixed = [&](int sx) { return (source(sx, y0, ch) * (256 - wy) + source(sx, y0 + 1, ch) * wy + 128) >> 8; };
                    const unsigned expected = inside ? (mixed(x0) * (256 - wx) + mixed(x0 + 1) * wx + 128) >> 8 : 0;
                    wrong += pixels[(row * kWidth + col) * 4 + ch] != expected;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}
