/*
 * Exercises how an image is built, reshaped and rendered. Each test makes a picture from a pixel
 * buffer, a constant colour or a decoded bitmap. It derives a new image by cropping, transforming,
 * orienting or compositing, then renders it with a fresh context into a new buffer. Pixels are
 * read back in y-up image coordinates through the fixture helpers. In the coordinate picture, blue
 * holds x and green holds y, so any pixel read back names the source pixel it came from. The last
 * test checks that a pooled buffer stays checked out while any image derived from it is alive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/coreimage/Fixtures.h"
#include "platform/corevideo/CVPixelBufferPool.h"
#include "platform/uikit/UIImage.h"

using namespace coreimage;
using namespace coreimage::testing;

namespace {

// A picture whose every pixel is distinct: blue = x, green = y.
corevideo::CVPixelBufferRef coordinateBuffer(int width, int height)
{
    // Channels are truncated to 8 bits, so a picture wider or taller than 256 would repeat
    // colours; every picture here is far smaller.
    return makeBuffer(width, height, [](int x, int y) { return BGRA {std::uint8_t(x), std::uint8_t(y), 0, 255}; });
}

// Buffer pixel (x, y) shows image coordinate (x, y), so any part of the image at negative
// coordinates or past width and height is not captured; callers size the buffer to the extent.
corevideo::CVPixelBufferRef renderToBuffer(const CIImage& image, int width, int height)
{
    CIContext context;
    auto out = corevideo::CVPixelBuffer::create(width, height);
    context.render(image, *out);
    return out;
}

} // namespace

TEST(CIImageTests, PixelBufferImageUsesYUpCoordinates)
{
    auto buffer = coordinateBuffer(3, 2);
    CIImage image(buffer);
    EXPECT_EQ(image.extent(), (CGRect {0, 0, 3, 2}));
    EXPECT_EQ(image.pixelBuffer(), buffer);
    // The buffer's top row holds y = 1: rendering back gives the same rows.
    auto out = renderToBuffer(image, 3, 2);
    EXPECT_EQ(pixelAt(*out, 2, 1), (BGRA {2, 1, 0, 255}));
    // Byte 4 × 2 + 1 is the green channel of column 2 in the buffer's first row, read raw rather
    // than through pixelAt, so the two y-flips cannot cancel each other out.
    EXPECT_EQ(out->row(0)[4 * 2 + 1], 1) << "row 0 of the buffer is the top, y = 1";
}

TEST(CIImageTests, RenderingLeavesPixelsOutsideTheExtentTransparent)
{
    CIImage image(solidBuffer(2, 2, kRed));
    auto out = corevideo::CVPixelBuffer::create(4, 4);
    // Fills the output with 0x77 so that any pixel the render skipped outside the moved extent
    // would show as non-clear instead of passing by accident as zero.
    std::memset(out->baseAddress(), 0x77, out->bytesPerRow() * 4);
    // The translation moves the 2 × 2 picture onto pixels (1…2, 1…2) of the 4 × 4 output, leaving
    // a one-pixel clear border.
    CIContext().render(image.transformed(CGAffineTransform::translation(1, 1)), *out);
    EXPECT_EQ(pixelAt(*out, 0, 0), kClear);
    EXPECT_EQ(pixelAt(*out, 3, 3), kClear);
    EXPECT_EQ(pixelAt(*out, 1, 1), kRed);
    EXPECT_EQ(pixelAt(*out, 2, 2), kRed);
}

TEST(CIImageTests, CropIntersectsTheExtentAndKeepsCoordinates)
{
    CIImage image(coordinateBuffer(4, 4));
    // The rectangle runs past the 4-wide picture, so the intersection keeps x from 1 to 4 and y
    // from 2 to 3, giving {1, 2, 3, 1}.
    CIImage crop = image.cropped({1, 2, 10, 1});
    EXPECT_EQ(crop.extent(), (CGRect {1, 2, 3, 1}));
    auto out = renderToBuffer(crop, 4, 4);
    EXPECT_EQ(pixelAt(*out, 1, 2), (BGRA {1, 2, 0, 255}));
    EXPECT_EQ(pixelAt(*out, 0, 2), kClear);
    EXPECT_EQ(pixelAt(*out, 1, 3), kClear);
    // A crop that misses the picture entirely leaves an empty image.
    EXPECT_TRUE(image.cropped({10, 10, 1, 1}).isEmpty());
}

TEST(CIImageTests, QuarterTurnIsExact)
{
    CIImage image(coordinateBuffer(3, 2));
    // A counter-clockwise quarter turn, then back into the positive quadrant.
    CIImage turned = image.transformed(CGAffineTransform::rotation(M_PI / 2).concatenating(CGAffineTransform::translation(2, 0)));
    EXPECT_EQ(turned.extent(), (CGRect {0, 0, 2, 3}));
    auto out = renderToBuffer(turned, 2, 3);
    // (x, y) → (2 − y, x): source (2, 0) lands at pixel (1, 2) and (0, 1) at (0, 0).
    EXPECT_EQ(pixelAt(*out, 1, 2), (BGRA {2, 0, 0, 255}));
    EXPECT_EQ(pixelAt(*out, 0, 0), (BGRA {0, 1, 0, 255}));
    // Source pixel (0, 0) has its centre at (0.5, 0.5), which turns to (−0.5, 0.5) and shifts to
    // (1.5, 0.5), that is, pixel (1, 0).
    EXPECT_EQ(pixelAt(*out, 1, 0), (BGRA {0, 0, 0, 255}));
}

TEST(CIImageTests, FractionalTranslationSamplesBilinearly)
{
    auto buffer = makeBuffer(2, 1, [](int x, int) { return x == 0 ? BGRA {0, 0, 0, 255} : BGRA {200, 200, 200, 255}; });
    CIImage moved = CIImage(buffer).transformed(CGAffineTransform::translation(0.5, 0));
    EXPECT_EQ(moved.extent(), (CGRect {0.5, 0, 2, 1}));
    auto out = renderToBuffer(moved, 3, 1);
    // Output centre 0.5 maps back to source position 0.0, halfway between a transparent neighbour
    // and the black pixel, so alpha is 255 × 0.5 = 127.5, which rounds to 128.
    EXPECT_EQ(pixelAt(*out, 0, 0)[3], 128) << "half covered";
    // Centre 1.5 maps to source 1.0: half black and half grey 200 gives 100, fully opaque.
    EXPECT_EQ(pixelAt(*out, 1, 0), (BGRA {100, 100, 100, 255}));
    EXPECT_EQ(pixelAt(*out, 2, 0), (BGRA {100, 100, 100, 128}));

    // Both ways at once: a white pixel moved by (0.25, 0.5) covers 3/8 and 1/8 of its neighbours.
    CIImage diagonal = CIImage(solidBuffer(1, 1, kWhite)).transformed(CGAffineTransform::translation(0.25, 0.5));
    EXPECT_EQ(diagonal.extent(), (CGRect {0.25, 0.5, 1, 1}));
    auto both = renderToBuffer(diagonal, 2, 2);
    // Pixel (0, 0) maps back to (0.25, 0); the white pixel's weight there is 0.75 × 0.5 = 0.375,
    // and 255 × 0.375 ≈ 96. At (1, 0) the weight is 0.25 × 0.5, giving ≈ 32. A tolerance of 1
    // allows for rounding.
    for (auto [x, y, expected] : {std::tuple {0, 0, 96}, {0, 1, 96}, {1, 0, 32}, {1, 1, 32}})
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(pixelAt(*both, x, y)[ch], expected, 1) << x << "," << y;
}

TEST(CIImageTests, OrientationsTurnAndMirrorWithinTheExtent)
{
    // 3 × 2; in display terms (first row at the top) the corners are: top-left (0, 1), top-right
    // (2, 1), bottom-left (0, 0).
    CIImage image(coordinateBuffer(3, 2));
    struct Case {
        CGImagePropertyOrientation orientation;
        int width, height;
        // Where the source's top-left pixel (0, 1) ends up, in image coordinates.
        int topLeftX, topLeftY;
    };
    // The half turns keep 3 × 2; every left or right orientation swaps to 2 × 3.
    const Case cases[] = {
        {CGImagePropertyOrientation::up, 3, 2, 0, 1},
        {CGImagePropertyOrientation::upMirrored, 3, 2, 2, 1},
        {CGImagePropertyOrientation::down, 3, 2, 2, 0},
        {CGImagePropertyOrientation::downMirrored, 3, 2, 0, 0},
        {CGImagePropertyOrientation::leftMirrored, 2, 3, 0, 2},
        {CGImagePropertyOrientation::right, 2, 3, 1, 2},
        {CGImagePropertyOrientation::rightMirrored, 2, 3, 1, 0},
        {CGImagePropertyOrientation::left, 2, 3, 0, 0},
    };
    for (const auto& c : cases) {
        // Traces by the orientation's numeric value, so a failure names the case.
        SCOPED_TRACE(static_cast<int>(c.orientation));
        CIImage oriented = image.oriented(c.orientation);
        EXPECT_EQ(oriented.extent(), (CGRect {0, 0, double(c.width), double(c.height)}));
        auto out = renderToBuffer(oriented, c.width, c.height);
        // Blue 0, green 1 identifies the source's top-left pixel wherever it lands.
        EXPECT_EQ(pixelAt(*out, c.topLeftX, c.topLeftY), (BGRA {0, 1, 0, 255}));
    }
}

TEST(CIImageTests, TurnedAndMirroredPicturesClipLikeTheWholeRender)
{
    // Every pixel of a turned or mirrored picture, moved partly out of view, is the pixel the
    // whole picture has there, or clear where nothing lies.
    CIImage image(coordinateBuffer(5, 3));
    // Checked against the formula first: mirroring flips x to 4 − x and leaves y alone.
    const auto upMirrored = renderToBuffer(image.oriented(CGImagePropertyOrientation::upMirrored), 5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(pixelAt(*upMirrored, x, y), (BGRA {std::uint8_t(4 - x), std::uint8_t(y), 0, 255})) << x << "," << y;

    // Casts the integers 1 to 8 to orientations, the same count as the cases table above.
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        CIImage oriented = image.oriented(static_cast<CGImagePropertyOrientation>(o));
        const int w = int(oriented.extent().width), h = int(oriented.extent().height);
        auto whole = renderToBuffer(oriented, w, h);
        // Offsets push the picture past the left, bottom and top edges; (−6, 0) moves even a
        // 5-wide picture wholly out of the 6 × 6 view, so every pixel must be clear.
        for (auto [dx, dy] : {std::pair {-2, 1}, {3, -1}, {0, 2}, {-6, 0}}) {
            auto moved = renderToBuffer(oriented.transformed(CGAffineTransform::translation(dx, dy)), 6, 6);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x) {
                    // Undoes the translation: output (x, y) must show the whole render's pixel (x
                    // − dx, y − dy).
                    int sx = x - dx, sy = y - dy;
                    bool in = sx >= 0 && sy >= 0 && sx < w && sy < h;
                    ASSERT_EQ(pixelAt(*moved, x, y), in ? pixelAt(*whole, sx, sy) : kClear) << dx << "," << dy << " at " << x << "," << y;
                }
        }
    }
}

TEST(CIImageTests, CompositeIsPremultipliedSourceOverWithUnionExtent)
{
    CIImage background(solidBuffer(2, 2, kBlue));
    CIImage half(solidBuffer(1, 1, {0, 0, 128, 128})); // red at half opacity, premultiplied
    // The union of the 2 × 2 background and the 1 × 1 picture moved to x = 2 is {0, 0, 3, 2};
    // compositing over an empty image leaves the background's extent unchanged.
    CIImage result = half.transformed(CGAffineTransform::translation(2, 0)).composited(background.composited(CIImage {}));
    EXPECT_EQ(result.extent(), (CGRect {0, 0, 3, 2}));
    CIImage over = half.composited(background);
    auto out = renderToBuffer(over, 2, 2);
    // Premultiplied over computes src + dst × (1 − srcAlpha): blue 255 × 127 / 255 = 127, red 128
    // + 0, alpha 128 + 127 = 255.
    EXPECT_EQ(pixelAt(*out, 0, 0), (BGRA {127, 0, 128, 255}));
    EXPECT_EQ(pixelAt(*out, 1, 1), kBlue);
}

TEST(CIImageTests, ConstantColourIsInfiniteUntilCropped)
{
    // Rendered premultiplied, so red 1 at alpha 0.5 reads back as 128 in both the red and alpha
    // channels.
    CIImage color(CIColor {1, 0, 0, 0.5});
    EXPECT_TRUE(color.extent().isInfinite());
    CIImage crop = color.cropped({0, 0, 2, 1});
    EXPECT_EQ(crop.extent(), (CGRect {0, 0, 2, 1}));
    auto out = renderToBuffer(crop, 3, 1);
    EXPECT_EQ(pixelAt(*out, 1, 0), (BGRA {0, 0, 128, 128}));
    EXPECT_EQ(pixelAt(*out, 2, 0), kClear);
}

TEST(CIImageTests, DecodedImageKeepsItsTopRowAtTheTop)
{
    // These bytes are in BGRA order: the first row reads back as kRed and the second as kBlue.
    std::vector<std::uint8_t> pixels {0, 0, 255, 255, /* second row */ 255, 0, 0, 255};
    auto bitmap = uikit::UIImage::make(1, 2, 1, pixels);
    ASSERT_TRUE(bitmap);
    CIImage image(bitmap);
    EXPECT_EQ(image.extent(), (CGRect {0, 0, 1, 2}));
    auto out = renderToBuffer(image, 1, 2);
    // The bitmap's first row is the top, which is image y = 1.
    EXPECT_EQ(pixelAt(*out, 0, 1), kRed);
    EXPECT_EQ(pixelAt(*out, 0, 0), kBlue);
}

TEST(CIImageTests, ImageKeepsItsPixelBufferOutOfThePool)
{
    auto pool = corevideo::CVPixelBufferPool::create(4, 4, 1);
    auto buffer = *pool->createPixelBuffer();
    CIImage image(buffer);
    CIImage derived = image.cropped({0, 0, 2, 2});
    // Drops the test's own reference, so only the images hold the buffer now.
    buffer.reset();
    image = CIImage {};
    EXPECT_EQ(pool->idleBufferCount(), 0u) << "the crop's recipe still holds the buffer";
    derived = CIImage {};
    // Once the last image referring to it is gone, the buffer returns to the pool as idle.
    EXPECT_EQ(pool->idleBufferCount(), 1u);
}
