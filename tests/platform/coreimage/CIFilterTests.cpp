/*
 * Exercises the filters behind CIFilter::named and the filters:: helpers. Each test renders their
 * output into pixel buffers and compares it with expected pixels or with double-precision
 * references. Most tests target the Lanczos scale: its rounded extent, agreement with a direct
 * Lanczos-3 computation, identical pixels when only a crop is rendered, and the 2 × 2 block-mean
 * reduction used for pixel-buffer sources shrunk to half or less. That reduction is checked
 * against the same pixels copied into a constant asset image. The remaining tests cover masking,
 * source-over compositing, multiply, affine transform, colour matrix, hue, pixellate, highlight
 * and shadow, and rendering a small crop of a huge enlargement, with fixed random seeds so every
 * run sees the same pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/Fixtures.h"
#include "platform/uikit/UIImage.h"

using namespace coreimage;
using namespace coreimage::testing;

namespace {

// Each call uses a fresh context, so no cached result or scratch from another render carries over.
corevideo::CVPixelBufferRef render(const CIImage& image, int width, int height)
{
    CIContext context;
    auto out = corevideo::CVPixelBuffer::create(width, height);
    context.render(image, *out);
    return out;
}

// Builds a filter by name and sets each key in turn. A missing output is recorded as a test
// failure and an empty image is returned, so the calling test can go on.
CIImage applying(const char* name, std::initializer_list<std::pair<const char*, CIFilterValue>> values)
{
    auto filter = CIFilter::named(name);
    EXPECT_TRUE(filter) << name;
    for (const auto& [key, value] : values)
        filter->setValue(value, key);
    auto out = filter->outputImage();
    EXPECT_TRUE(out) << name;
    return out.value_or(CIImage {});
}

// Lanczos-3 reference in double precision, edges clamped, for one channel of a y-up grid.
double lanczos(double x)
{
    // The kernel is even, so only |x| matters.
    x = std::fabs(x);
    // At 0 the formula is 0 / 0; its limit is 1.
    if (x < 1e-12)
        return 1;
    // Three lobes, so the support is |x| < 3.
    if (x >= 3)
        return 0;
    // This is sinc(x) · sinc(x / 3) written out. At x = 0.5 it gives 3 · 1 · 0.5 / (π² · 0.25) ≈
    // 0.608.
    return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
}

// The same pixels as a constant picture (a decoded asset), which the renderer treats as such.
CIImage assetCopy(const corevideo::CVPixelBuffer& buffer)
{
    std::vector<std::uint8_t> bytes;
    // Copies width × 4 bytes of each row, dropping any row padding, into one tightly packed block.
    for (int y = 0; y < buffer.height(); ++y)
        bytes.insert(bytes.end(), buffer.row(y), buffer.row(y) + buffer.width() * 4);
    return CIImage(uikit::UIImage::make(buffer.width(), buffer.height(), 1, std::move(bytes)));
}

// The largest difference of any channel of any pixel.
int largestDifference(const corevideo::CVPixelBuffer& a, const corevideo::CVPixelBuffer& b)
{
    int worst = 0;
    // Walks a's size, so b must be at least as large.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 4; ++x)
            worst = std::max(worst, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
    return worst;
}

} // namespace

TEST(CIFilterTests, UnknownNameAndMissingInputGiveNothing)
{
    // A filter name that is not registered gives a null filter.
    EXPECT_EQ(CIFilter::named("CIGaussianBlur"), nullptr);
    auto filter = CIFilter::named("CIPixellate");
    ASSERT_TRUE(filter);
    // No input image is set yet, so there is no output.
    EXPECT_FALSE(filter->outputImage());
    filter->setValue(CIImage(solidBuffer(4, 4, kRed)), kCIInputImageKey);
    filter->setValue(CIColor {}, kCIInputScaleKey); // wrong kind
    EXPECT_FALSE(filter->outputImage());
    auto multiply = CIFilter::named("CIMultiplyCompositing");
    multiply->setValue(CIImage(solidBuffer(4, 4, kRed)), kCIInputImageKey);
    EXPECT_FALSE(multiply->outputImage()) << "no background";
}

TEST(CIFilterTests, LanczosExtentIsTheScaledExtentRoundedToWholePixels)
{
    CIImage image(solidBuffer(100, 60, kRed));
    struct Case {
        double scale, aspect;
        CGRect extent;
    };
    // 100 × 60 at 0.35 is 35 × 21. Aspect 2 doubles only the width, giving 100 × 0.5 × 2 = 100 by
    // 60 × 0.5 = 30. At 0.001 the 0.1 × 0.06 result is kept at one pixel.
    const Case cases[] = {
        {0.35, 1, {0, 0, 35, 21}},
        {static_cast<float>(0.35), 1, {0, 0, 35, 21}}, // a 32-bit 0.35 lands a hair below
        {0.5, 2, {0, 0, 100, 30}},
        {0.001, 1, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(filters::lanczosScale(image, c.scale, c.aspect).extent(), c.extent);
    }
    // 0.35f is about 0.34999999, so 1080 of it is about 377.99999. That must come out as 378, not
    // be truncated to 377; 1920 gives 672.
    auto whole = filters::lanczosScale(CIImage(solidBuffer(1080, 1920, kRed)), double(0.35f));
    EXPECT_EQ(whole.extent(), (CGRect {0, 0, 378, 672}));
}

TEST(CIFilterTests, LanczosKeepsASolidPictureSolidToTheEdges)
{
    // 40 × 30 at 0.35 is 14 × 10.5, rounded to 11 rows. Every pixel, edges included, must keep the
    // colour, which clamped taps and normalised weights give.
    auto out = render(filters::lanczosScale(CIImage(solidBuffer(40, 30, {10, 200, 90, 255})), 0.35), 14, 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 14; ++x)
            ASSERT_EQ(pixelAt(*out, x, y), (BGRA {10, 200, 90, 255})) << x << "," << y;
}

TEST(CIFilterTests, LanczosMatchesADirectComputation)
{
    // The fixed seed keeps the random picture the same each run. Blue and red carry v and green
    // carries 255 − v; only channel 0, blue, is compared.
    std::mt19937 random(7);
    const int w = 47, h = 31;
    std::vector<std::uint8_t> value(static_cast<std::size_t>(w * h));
    for (auto& v : value)
        v = static_cast<std::uint8_t>(random() % 256);
    auto buffer = makeBuffer(w, h, [&](int x, int y) {
        std::uint8_t v = value[static_cast<std::size_t>(y * w + x)];
        return BGRA {v, std::uint8_t(255 - v), v, 255};
    });
    // The direct filter: for a constant picture (an asset) at any scale, and for a changing one
    // (a pixel buffer) enlarged; a changing one reduced to half or less has a test of its own.
    const CIImage constant = assetCopy(*buffer);
    struct Case {
        CIImage source;
        double scale;
    };
    // The asset cases test reducing at 0.35 and 0.5, where the taps are spread by the step, and
    // enlarging at 1.5. The pixel-buffer case enlarges only, since reducing one takes the
    // block-mean path.
    const Case cases[] = {{constant, 0.35}, {constant, 0.5}, {constant, 1.5}, {CIImage(buffer), 1.5}};
    for (const auto& [source, scale] : cases) {
        SCOPED_TRACE(::testing::Message() << scale << (source.pixelBuffer() ? " pixel buffer" : " asset"));
        CIImage scaled = filters::lanczosScale(source, scale);
        int ow = int(scaled.extent().width), oh = int(scaled.extent().height);
        auto out = render(scaled, ow, oh);
        // Computes the weights of every source index for output i. step is input over output size,
        // fs widens the kernel when reducing and stays 1 when enlarging, and u is the output
        // centre in source pixels. Taps past an edge are added onto the edge pixel, and all
        // weights are divided by their sum. For 47 → 16 at i = 0: step ≈ 2.94, u ≈ 1.47, and the
        // taps run from −8 to 11.
        auto axis = [](int i, int outLen, int inLen, std::vector<double>& weights) {
            double step = double(inLen) / outLen, fs = std::max(1.0, step);
            double u = (i + 0.5) * step;
            weights.assign(static_cast<std::size_t>(inLen), 0);
            double sum = 0;
            for (int j = int(std::floor(u - 3 * fs)); j <= int(std::ceil(u + 3 * fs)); ++j) {
                double wgt = lanczos((j + 0.5 - u) / fs);
                weights[static_cast<std::size_t>(std::clamp(j, 0, inLen - 1))] += wgt;
                sum += wgt;
            }
            for (auto& wgt : weights)
                wgt /= sum;
        };
        std::vector<double> wx, wy;
        int worst = 0;
        for (int y = 0; y < oh; ++y) {
            axis(y, oh, h, wy);
            for (int x = 0; x < ow; ++x) {
                axis(x, ow, w, wx);
                double v = 0;
                // Applies the separable filter over the whole source. Weights outside the taps are
                // zero, so this is slow but direct.
                for (int sy = 0; sy < h; ++sy)
                    for (int sx = 0; sx < w; ++sx)
                        v += wx[static_cast<std::size_t>(sx)] * wy[static_cast<std::size_t>(sy)] * value[static_cast<std::size_t>(sy * w + sx)];
                // Rounded and clamped to a byte, since the Lanczos lobes can overshoot 0 to 255.
                // One code value of difference is allowed.
                int expected = int(std::clamp(std::round(v), 0.0, 255.0));
                worst = std::max(worst, std::abs(expected - int(pixelAt(*out, x, y)[0])));
            }
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(CIFilterTests, LanczosRegionRenderingMatchesTheWholePicture)
{
    // A crop of the scaled picture is computed from the rows and columns it needs only; it must
    // give the same pixels as the same part of the whole.
    auto buffer = makeBuffer(90, 160, [](int x, int y) { return BGRA {std::uint8_t(x * 2), std::uint8_t(y), std::uint8_t((x * y) % 256), 255}; });
    CIImage scaled = filters::lanczosScale(CIImage(buffer), 0.35);
    // 90 × 160 at 0.35 is 31.5 × 56, rounded to 32 × 56.
    auto whole = render(scaled, 32, 56);
    // Output rows are made in pairs from the top: an odd number of rows, or a crop starting on an
    // odd row, ends or starts a pair on its own.
    const CGRect crops[] = {{5, 20, 20, 20}, {3, 7, 25, 13}, {0, 0, 32, 1}, {31, 55, 1, 1}};
    for (const CGRect& crop : crops) {
        SCOPED_TRACE(::testing::Message() << crop.x << "," << crop.y << " " << crop.width << "×" << crop.height);
        // Each crop is rendered into a full-size buffer so its pixels can be compared at the same
        // coordinates as the whole.
        auto part = render(scaled.cropped(crop), 32, 56);
        for (int y = int(crop.y); y < int(crop.maxY()); ++y)
            for (int x = int(crop.x); x < int(crop.maxX()); ++x)
                ASSERT_EQ(pixelAt(*part, x, y), pixelAt(*whole, x, y)) << x << "," << y;
    }
    // (4, 30) lies left of the first crop, which starts at x = 5, so it must come out clear.
    EXPECT_EQ(pixelAt(*render(scaled.cropped(crops[0]), 32, 56), 4, 30), kClear);
}

TEST(CIFilterTests, ReducingAChangingPictureToHalfOrLessMatchesTheDirectFilterWhereSmooth)
{
    // A camera's picture is reduced from the means of its 2 × 2 blocks. Where the picture is smooth
    // that is the direct filter within one code value; on detail finer than a block the two
    // filters part, within a bound (40 and 25 measured).
    struct Case {
        const char* name;
        int width, height;
        double scale;
        std::function<BGRA(int, int)> pixel;
        int bound;
    };
    // A sine of the given period, between −1 and 1.
    auto wave = [](double v, double period) { return std::sin(2 * M_PI * v / period); };
    std::mt19937 random(11);
    // Sized for the 271 × 481 noise case.
    std::vector<std::uint8_t> noise(271 * 481);
    for (auto& v : noise)
        v = static_cast<std::uint8_t>(random());
    // Smooth cases must agree within 1. Noise and one-pixel stripes have detail finer than a 2 × 2
    // block, so their bounds are wider.
    const Case cases[] = {
        {"gradients", 270, 480, 0.35, [](int x, int y) { return BGRA {std::uint8_t(x * 255 / 269), std::uint8_t(y * 255 / 479), std::uint8_t((x + y) / 3), 255}; }, 1},
        {"slow waves, odd size", 271, 481, 0.35,
            [&](int x, int y) {
                return BGRA {std::uint8_t(128 + 100 * wave(x, 90)), std::uint8_t(128 + 90 * wave(y + 0.5 * x, 70)), std::uint8_t(128 + 120 * wave(x - y, 120)), 255};
            },
            1},
        {"a soft spot, half transparent", 270, 480, 0.5,
            [](int x, int y) {
                const double d = std::hypot(x - 130.0, y - 250.0) / 60;
                const auto a = std::uint8_t(std::lround(128 + 127 * std::exp(-d * d)));
                return BGRA {std::uint8_t(a * 3 / 4), std::uint8_t(a / 2), a, a};
            },
            1},
        {"gradients, a camera's picture", 1080, 1920, 0.35,
            [](int x, int y) { return BGRA {std::uint8_t(x * 255 / 1079), std::uint8_t(y * 255 / 1919), std::uint8_t((x + y) / 12), 255}; }, 1},
        {"slow waves, landscape", 1920, 1080, 0.35,
            [&](int x, int y) {
                return BGRA {std::uint8_t(128 + 100 * wave(x, 300)), std::uint8_t(128 + 90 * wave(y + 0.5 * x, 240)), std::uint8_t(128 + 120 * wave(x - y, 400)), 255};
            },
            1},
        {"noise, odd size", 271, 481, 0.35, [&](int x, int y) { const std::uint8_t v = noise[std::size_t(y * 271 + x)]; return BGRA {v, v, std::uint8_t(255 - v), 255}; }, 48},
        {"one-pixel stripes and hard edges", 270, 480, 0.35,
            [](int x, int y) { const std::uint8_t v = (x % 2 == 0) != (y > 200) ? 255 : 0; return BGRA {v, std::uint8_t(x < 100 ? 255 : 0), v, 255}; }, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = makeBuffer(c.width, c.height, c.pixel);
        // `halved` comes from the pixel buffer and takes the block-mean path. `direct` comes from
        // the same pixels as an asset, which the renderer filters directly.
        CIImage halved = filters::lanczosScale(CIImage(buffer), c.scale);
        CIImage direct = filters::lanczosScale(assetCopy(*buffer), c.scale);
        // Both must have the same extent so the two renders cover the same pixels.
        ASSERT_EQ(halved.extent(), direct.extent());
        const int w = int(direct.extent().width), h = int(direct.extent().height);
        const int worst = largestDifference(*render(halved, w, h), *render(direct, w, h));
        EXPECT_LE(worst, c.bound);
    }
}

TEST(CIFilterTests, ReducingAChangingPictureIsTheFilterOverItsBlockMeans)
{
    // Whatever the picture, the reduction of a camera's picture is the Lanczos filter (in double
    // precision here) over the means of its 2 × 2 blocks, within one code value of rounding; an odd
    // last column or row stands in for its missing neighbour. Noise shows any block or tap taken
    // from the wrong place. The factors give 6 to 22 taps a row, some a multiple of four and some not.
    std::mt19937 random(5);
    struct Case {
        int width, height;
        double scale;
    };
    // The cases mix even and odd widths and heights, include a landscape one, and go down to a
    // factor of 0.15.
    const Case cases[] = {{96, 160, 0.5}, {97, 161, 0.35}, {300, 90, 0.35}, {160, 97, 0.2}, {161, 96, 0.15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "×" << c.height << " at " << c.scale);
        std::vector<std::uint8_t> value(static_cast<std::size_t>(c.width * c.height));
        for (auto& v : value)
            v = static_cast<std::uint8_t>(random() % 256);
        // Coordinates are clamped to the last column and row. For an odd width, the last block
        // therefore averages its edge pixels with themselves: at width 97, block 48 reads x = 96
        // twice.
        auto at = [&](int x, int y) { return double(value[static_cast<std::size_t>(std::min(y, c.height - 1) * c.width + std::min(x, c.width - 1))]); };
        auto buffer = makeBuffer(c.width, c.height, [&](int x, int y) {
            const std::uint8_t v = value[static_cast<std::size_t>(y * c.width + x)];
            return BGRA {v, std::uint8_t(255 - v), std::uint8_t(v / 2), 255};
        });
        CIImage scaled = filters::lanczosScale(CIImage(buffer), c.scale);
        const int ow = int(scaled.extent().width), oh = int(scaled.extent().height);
        auto out = render(scaled, ow, oh);
        // Blocks per axis, rounded up: 97 → 49 and 161 → 81.
        const int bw = (c.width + 1) / 2, bh = (c.height + 1) / 2;
        std::vector<double> mean(static_cast<std::size_t>(bw * bh));
        for (int j = 0; j < bh; ++j)
            for (int i = 0; i < bw; ++i)
                mean[static_cast<std::size_t>(j * bw + i)]
                    = (at(2 * i, 2 * j) + at(2 * i + 1, 2 * j) + at(2 * i, 2 * j + 1) + at(2 * i + 1, 2 * j + 1)) / 4;
        // The taps of one axis: `outLen` outputs over the source's extent in blocks (its size / 2,
        // a half block short of the grid when odd), clamped to the grid.
        auto axisOver = [&](int i, int outLen, double blocks, int grid, std::vector<double>& weights) {
            // These are the same taps as the direct reference, but over blocks. `blocks` is
            // fractional, such as 48.5 for width 97, while the grid has 49 blocks, so taps past
            // the last block clamp onto it.
            const double step = blocks / outLen, fs = std::max(1.0, step), u = (i + 0.5) * step;
            weights.assign(static_cast<std::size_t>(grid), 0);
            double sum = 0;
            for (int j = int(std::floor(u - 3 * fs)); j <= int(std::ceil(u + 3 * fs)); ++j) {
                const double w = lanczos((j + 0.5 - u) / fs);
                weights[static_cast<std::size_t>(std::clamp(j, 0, grid - 1))] += w;
                sum += w;
            }
            for (auto& w : weights)
                w /= sum;
        };
        std::vector<std::vector<double>> wx(static_cast<std::size_t>(ow)), wy(static_cast<std::size_t>(oh));
        for (int x = 0; x < ow; ++x)
            axisOver(x, ow, c.width / 2.0, bw, wx[static_cast<std::size_t>(x)]);
        for (int y = 0; y < oh; ++y)
            axisOver(y, oh, c.height / 2.0, bh, wy[static_cast<std::size_t>(y)]);
        int worst = 0;
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                double v = 0;
                for (int j = 0; j < bh; ++j) {
                    const double wj = wy[static_cast<std::size_t>(y)][static_cast<std::size_t>(j)];
                    // Rows with no weight are skipped, since most rows lie outside the taps.
                    if (wj == 0)
                        continue;
                    for (int i = 0; i < bw; ++i)
                        v += wj * wx[static_cast<std::size_t>(x)][static_cast<std::size_t>(i)] * mean[static_cast<std::size_t>(j * bw + i)];
                }
                const int expected = int(std::clamp(std::round(v), 0.0, 255.0));
                // Channel 0, blue, carries v.
                worst = std::max(worst, std::abs(expected - int(pixelAt(*out, x, y)[0])));
            }
        EXPECT_LE(worst, 1);
    }
}

TEST(CIFilterTests, BlendWithMaskTakesTheMasksGreenChannel)
{
    CIImage image(solidBuffer(4, 2, kRed));
    // Mask columns: green 255, green 0 (with red 255), green 128, and beyond x = 3 nothing.
    auto mask = makeBuffer(3, 2, [](int x, int) {
        return x == 0 ? BGRA {0, 255, 0, 255} : x == 1 ? BGRA {0, 0, 255, 255} : BGRA {0, 128, 0, 255};
    });
    CIImage masked = filters::blendWithMask(image, CIImage(mask));
    EXPECT_EQ(masked.extent(), (CGRect {0, 0, 3, 2})) << "image ∩ mask";
    auto out = render(masked, 4, 2);
    EXPECT_EQ(pixelAt(*out, 0, 0), kRed);
    EXPECT_EQ(pixelAt(*out, 1, 0), kClear);
    // Green 128 scales red 255 and alpha 255 to 128 each.
    EXPECT_EQ(pixelAt(*out, 2, 1), (BGRA {0, 0, 128, 128}));
    // x = 3 lies beyond the 3-pixel-wide mask, so it is outside the result's extent.
    EXPECT_EQ(pixelAt(*out, 3, 0), kClear);
}

TEST(CIFilterTests, BlendWithMaskOverWholeRowsMatchesThePerPixelFormula)
{
    // Rows long enough for the sixteen- and four-pixel steps: sixteen pixels wholly inside the mask,
    // sixteen wholly outside, sixteen with groups of four inside, outside and mixed, then groups
    // of four and a tail; the image rendered where the result goes and masked there.
    const int w = 55, h = 3;
    auto image = makeBuffer(w, h, [](int x, int y) { return BGRA {std::uint8_t(4 * x), std::uint8_t(220 - 3 * x), std::uint8_t(60 + y), 255}; });
    // x 0–15 are fully in and 16–31 fully out. 32–47 hold four groups of four (255, 0, varied,
    // 255), 48–51 are out, and 52–54 are a three-pixel tail at 128.
    auto green = [](int x, int y) -> int {
        if (x < 32)
            return x < 16 ? 255 : 0;
        const int g = (x - 32) % 16;
        return x >= 48 ? (x < 52 ? 0 : 128) : g < 4 ? 255 : g < 8 ? 0 : g < 12 ? (x * 37 + y) % 256 : 255;
    };
    auto mask = makeBuffer(w, h, [&](int x, int y) { return BGRA {0, std::uint8_t(green(x, y)), 0, 255}; });
    auto out = render(filters::blendWithMask(CIImage(image), CIImage(mask)), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int g = green(x, y);
            const BGRA i = pixelAt(*image, x, y);
            BGRA expected;
            for (int c = 0; c < 4; ++c)
                expected[std::size_t(c)] = std::uint8_t((i[std::size_t(c)] * g + 127) / 255);
            ASSERT_EQ(pixelAt(*out, x, y), expected) << x << "," << y;
        }
}

TEST(CIFilterTests, CompositingOverWholeRowsMatchesThePerPixelFormula)
{
    // A window over a picture: rows long enough for the sixteen- and four-pixel steps (sixteen
    // opaque pixels, sixteen clear, sixteen faint, sixteen with groups of four opaque, clear and
    // mixed, then groups of four and a tail), over a picture read in place, once small and once
    // large enough (4 MB and more) for its rows to be written with streaming stores.
    const int w = 71, h = 3;
    // Front alpha by column: 0–15 opaque, 16–31 clear, 32–47 faint (1 to 60), 48–63 groups of
    // four, 64–67 opaque, and 68–70 a tail at 90.
    auto alpha = [](int x, int y) -> int {
        if (x < 48)
            return x < 16 ? 255 : x < 32 ? 0 : 1 + (x * 7 + y) % 60;
        const int g = (x - 48) % 16;
        return x >= 64 ? (x < 68 ? 255 : 90) : g < 4 ? 255 : g < 8 ? 0 : g < 12 ? (x * 53 + y) % 256 : 255;
    };
    auto front = makeBuffer(w, h, [&](int x, int y) {
        const int a = alpha(x, y);
        return BGRA {std::uint8_t(a * x / 60), std::uint8_t(a / 2), std::uint8_t(a * (y + 1) / 4), std::uint8_t(a)};
    });
    // 1100 × 1100 × 4 bytes is 4.84 MB, past the 4 MB named above; 64 stays small.
    for (const int size : {64, 1100}) {
        SCOPED_TRACE(size);
        auto under = makeBuffer(size, size, [](int x, int y) { return BGRA {std::uint8_t(x), std::uint8_t(250 - y % 200), std::uint8_t(x + y), 255}; });
        const int dx = 5, dy = 7;
        CIImage composite = CIImage(front).transformed(CGAffineTransform::translation(dx, dy)).composited(CIImage(under));
        auto out = render(composite, size, size);
        // Every row up to one past the window (y ≤ 10) is checked, then every 97th row, which
        // keeps the large case quick.
        for (int y = 0; y < size; y += (y < dy + h + 1 ? 1 : 97))
            for (int x = 0; x < size; ++x) {
                const BGRA b = pixelAt(*under, x, y);
                const bool inside = x >= dx && x < dx + w && y >= dy && y < dy + h;
                const BGRA f = inside ? pixelAt(*front, x - dx, y - dy) : BGRA {0, 0, 0, 0};
                BGRA expected;
                for (int c = 0; c < 4; ++c)
                    expected[std::size_t(c)] = std::uint8_t(std::min(255, f[std::size_t(c)] + (b[std::size_t(c)] * (255 - f[3]) + 127) / 255));
                ASSERT_EQ(pixelAt(*out, x, y), expected) << x << "," << y;
            }
    }
}

TEST(CIFilterTests, ConstantColourAndMultiplyTintAFrame)
{
    CIImage colour = applying("CIConstantColorGenerator", {{kCIInputColorKey, CIColor {0, 0, 0, 0.6}}});
    // A constant colour generator has no bounds.
    EXPECT_TRUE(colour.extent().isInfinite());
    auto frame = makeBuffer(2, 1, [](int x, int) { return x == 0 ? kWhite : kClear; });
    CIImage tinted = applying("CIMultiplyCompositing", {{kCIInputImageKey, colour}, {kCIInputBackgroundImageKey, CIImage(frame)}});
    EXPECT_EQ(tinted.extent(), (CGRect {0, 0, 2, 1})) << "the intersection";
    auto out = render(tinted, 2, 1);
    // 0.6 × 255 = 153.
    EXPECT_EQ(pixelAt(*out, 0, 0), (BGRA {0, 0, 0, 153})) << "the rim becomes 60 % black";
    EXPECT_EQ(pixelAt(*out, 1, 0), kClear) << "transparent stays transparent";

    auto half = makeBuffer(1, 1, [](int, int) { return BGRA {100, 200, 50, 255}; });
    auto grey = makeBuffer(1, 1, [](int, int) { return BGRA {128, 128, 128, 128}; });
    auto product = render(applying("CIMultiplyCompositing", {{kCIInputImageKey, CIImage(half)}, {kCIInputBackgroundImageKey, CIImage(grey)}}), 1, 1);
    // Multiply of premultiplied values: 100 × 128 / 255 ≈ 50, 200 → 100, 50 → 25, and alpha 255 ×
    // 128 / 255 = 128.
    EXPECT_EQ(pixelAt(*product, 0, 0), (BGRA {50, 100, 25, 128}));
}

TEST(CIFilterTests, AffineTransformFilterTransforms)
{
    CIImage image(solidBuffer(2, 2, kRed));
    CIImage moved = applying("CIAffineTransform", {{kCIInputImageKey, image}, {kCIInputTransformKey, CGAffineTransform::translation(3, 1)}});
    // A translation by (3, 1) moves the 2 × 2 extent's origin there.
    EXPECT_EQ(moved.extent(), (CGRect {3, 1, 2, 2}));
}

TEST(CIFilterTests, ColorMatrixAlphaVectorScalesOpacity)
{
    CIImage image(solidBuffer(1, 1, {0, 0, 200, 255}));
    // The alpha vector {0, 0, 0, 0.5} halves alpha to 128 (127.5 rounded). The output is
    // premultiplied, so red 200 becomes 100.
    CIImage out = applying("CIColorMatrix", {{kCIInputImageKey, image}, {"inputAVector", CIVector {0, 0, 0, 0.5}}});
    EXPECT_EQ(out.extent(), image.extent());
    EXPECT_EQ(pixelAt(*render(out, 1, 1), 0, 0), (BGRA {0, 0, 100, 128}));
    // Red takes nothing and blue takes red's 200. Green gets a bias of 0.5, which is 128 in bytes,
    // and alpha stays 255.
    CIImage swapped = applying("CIColorMatrix", {{kCIInputImageKey, image}, {"inputRVector", CIVector {0, 0, 0, 0}},
        {"inputBVector", CIVector {1, 0, 0, 0}}, {"inputBiasVector", CIVector {0, 0.5, 0, 0}}});
    EXPECT_EQ(pixelAt(*render(swapped, 1, 1), 0, 0), (BGRA {200, 128, 0, 255}));
}

TEST(CIFilterTests, HueAdjustRotatesAboutTheGreyAxis)
{
    CIImage grey(solidBuffer(1, 1, {90, 90, 90, 255}));
    CIImage red(solidBuffer(1, 1, kRed));
    // Angle 0 leaves red unchanged.
    EXPECT_EQ(pixelAt(*render(applying("CIHueAdjust", {{kCIInputImageKey, red}, {kCIInputAngleKey, 0.0}}), 1, 1), 0, 0), kRed);
    auto g = pixelAt(*render(filters::hueAdjust(grey, 1.0), 1, 1), 0, 0);
    // Grey lies on the rotation axis, so any angle keeps it within one code value.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(g[i], 90, 1);
    auto turned = pixelAt(*render(filters::hueAdjust(red, 2 * M_PI / 3), 1, 1), 0, 0);
    // In BGRA, index 1 is green and index 2 is red.
    EXPECT_GT(turned[1], turned[2]) << "a third of a turn moves red towards green";
}

TEST(CIFilterTests, PixellateFillsEachCellWithOneColour)
{
    auto buffer = makeBuffer(8, 8, [](int x, int y) { return BGRA {std::uint8_t(x * 10), std::uint8_t(y * 10), 0, 255}; });
    // Cells are 4 pixels wide from the origin: 0–3 and 4–7 on each axis.
    CIImage out = applying("CIPixellate", {{kCIInputImageKey, CIImage(buffer)}, {kCIInputCenterKey, CIVector {0, 0}}, {kCIInputScaleKey, 4.0}});
    EXPECT_EQ(out.extent(), (CGRect {0, 0, 8, 8}));
    auto pixels = render(out, 8, 8);
    EXPECT_EQ(pixelAt(*pixels, 0, 0), pixelAt(*pixels, 3, 3));
    // Blue x × 10 and green y × 10 at (2, 2) give 20 and 20.
    EXPECT_EQ(pixelAt(*pixels, 0, 0), (BGRA {20, 20, 0, 255})) << "the cell's centre (2, 2)";
    // (3, 3) and (4, 3) fall in different cells.
    EXPECT_NE(pixelAt(*pixels, 3, 3), pixelAt(*pixels, 4, 3));

    CIImage hex = applying("CIHexagonalPixellate", {{kCIInputImageKey, CIImage(buffer)}, {kCIInputScaleKey, 4.0}});
    EXPECT_EQ(hex.extent(), (CGRect {0, 0, 8, 8}));
    auto hexPixels = render(hex, 8, 8);
    int distinct = 0;
    // Counts colour changes along row 0. Hexagons of scale 4 on an 8-pixel row should change the
    // colour between one and four times.
    for (int x = 1; x < 8; ++x)
        distinct += pixelAt(*hexPixels, x, 0) != pixelAt(*hexPixels, x - 1, 0);
    EXPECT_GE(distinct, 1);
    EXPECT_LE(distinct, 4);
}

TEST(CIFilterTests, HighlightShadowAdjustLiftsShadowsAndLeavesDefaultsUnchanged)
{
    CIImage dark(solidBuffer(1, 1, {40, 40, 40, 255}));
    // With no amounts set, the filter must leave the pixel as it was.
    auto same = pixelAt(*render(applying("CIHighlightShadowAdjust", {{kCIInputImageKey, dark}}), 1, 1), 0, 0);
    EXPECT_EQ(same, (BGRA {40, 40, 40, 255}));
    auto lifted = pixelAt(*render(applying("CIHighlightShadowAdjust", {{kCIInputImageKey, dark}, {"inputShadowAmount", 1.0}}), 1, 1), 0, 0);
    // Index 1 is green.
    EXPECT_GT(lifted[1], 40);
    CIImage bright(solidBuffer(1, 1, {220, 220, 220, 255}));
    auto lowered = pixelAt(*render(applying("CIHighlightShadowAdjust", {{kCIInputImageKey, bright}, {"inputHighlightAmount", 0.0}}), 1, 1), 0, 0);
    EXPECT_LT(lowered[1], 220);
}

TEST(CIFilterTests, HugeEnlargementRendersOnlyWhatIsAsked)
{
    // 2 × 2 × 20000 gives a 40000 × 40000 extent, which at 4 bytes a pixel would be 6.4 GB if
    // rendered whole.
    CIImage huge = filters::lanczosScale(CIImage(solidBuffer(2, 2, kGreen)), 20000);
    EXPECT_EQ(huge.extent(), (CGRect {0, 0, 40000, 40000}));
    // Only the 4 × 4 corner is cropped, moved to the origin and rendered, so only that corner is
    // asked for.
    auto out = render(huge.cropped({19998, 19998, 4, 4}).transformed(coreimage::CGAffineTransform::translation(-19998, -19998)), 4, 4);
    EXPECT_EQ(pixelAt(*out, 0, 0), kGreen);
    EXPECT_EQ(pixelAt(*out, 3, 3), kGreen);
}
