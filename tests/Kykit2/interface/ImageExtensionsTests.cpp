/*
 * Checks the kit's image helpers, namely fitting and resizing to a target size, cropping to a
 * square, rounding corners, filling with a colour, centring one image on another, drawing into a
 * context, making thumbnails from images and files, and producing JPEG data. Input pictures come
 * from ramp, whose pixel bytes encode their own position, so a test can read back where a result
 * pixel came from. Each test first ensures a Qt application exists.
 */
#include <gtest/gtest.h>

#include "Kykit2/interface/ImageExtensions.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/UIGraphics.h"
#include "support/interface/QtTestSupport.h"
#include "support/TempHome.h"

using namespace uikit;

namespace {

// An opaque picture of the pixel size whose pixel (x, y) has red x and green y.
UIImagePtr ramp(int width, int height, double scale = 1)
{
    // Four bytes per pixel in row order, namely 0, y, x and 255; the crop test reads the x byte
    // back as red, and coordinates above 255 wrap because uint8_t keeps only the low 8 bits.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {0, std::uint8_t(y), std::uint8_t(x), 255});
    return UIImage::make(width, height, scale, std::move(pixels));
}

} // namespace

TEST(ImageExtensionsTests, ScaledToFitStaysInsideTheTargetWhicheverWayThePictureLies)
{
    testing_support::ensureQtApplication();
    struct Case {
        CGSize image, target, expected;
    } const cases[] = {
        {{200, 100}, {50, 50}, {50, 25}},
        {{100, 200}, {50, 20}, {10, 20}},
        // A landscape picture into a flat target: its height decides, or it would be 100 × 50.
        {{200, 100}, {100, 20}, {40, 20}},
        // A portrait picture into a narrow target: its width decides.
        {{100, 200}, {20, 100}, {20, 40}},
    };
    // The expected sizes use the smaller of the two ratios: 200×100 into 50×50 gives min(0.25,
    // 0.5) = 0.25, so 50×25, and 100×200 into 50×20 gives min(0.5, 0.1), so 10×20.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width << "x" << c.image.height << " into " << c.target.width << "x" << c.target.height);
        auto image = ramp(int(c.image.width), int(c.image.height));
        auto fitted = kykit::scaledToFit(image, c.target);
        EXPECT_NEAR(fitted->width(), c.expected.width, 1e-6);
        EXPECT_NEAR(fitted->height(), c.expected.height, 1e-6);
        EXPECT_LE(fitted->width(), c.target.width + 1e-6);
        EXPECT_LE(fitted->height(), c.target.height + 1e-6);
    }
    auto same = ramp(50, 25);
    // When no change is needed, the very same pointer comes back, not a copy.
    EXPECT_EQ(kykit::scaledToFit(same, {50, 50}), same) << "already that size: the image itself";
    EXPECT_EQ(kykit::resized(same, {50, 25}), same) << "no drawing for the own size";
    EXPECT_NE(kykit::resized(same, {25, 25}), same);
}

TEST(ImageExtensionsTests, CroppingRoundingCentringAndFilling)
{
    testing_support::ensureQtApplication();
    // A 300×200 picture is cropped to its shorter side, 200, centred: (300 − 200) / 2 = 50 pixels
    // are cut from the left.
    auto square = kykit::croppedToSquare(*ramp(300, 200));
    EXPECT_EQ(square->pixelWidth(), 200);
    EXPECT_EQ(square->pixelHeight(), 200);
    EXPECT_EQ(square->pixelAt(0, 0).r, 50) << "the square starts at pixel x 50";

    // A ramp at scale 2 has 40 pixels, which is 20 points; the rounded result keeps both the scale
    // and the pixel size.
    auto rounded = kykit::roundedCorners(*ramp(40, 40, 2), 8);
    EXPECT_EQ(rounded->scale(), 2);
    EXPECT_EQ(rounded->pixelWidth(), 40);
    EXPECT_EQ(rounded->pixelAt(0, 0).a, 0) << "the corner is cut";
    EXPECT_EQ(rounded->pixelAt(20, 20).a, 255);

    // An empty drawing block gives a clear 32×32 canvas at scale 1.
    auto canvas = kykit::drawnImage({32, 32}, kykit::Opaque::no, 1, [](CGContext&) {});
    auto dot = kykit::filled({1, 0, 0, 1}, {24, 24});
    EXPECT_EQ(dot->scale(), UIScreen::main().scale()) << "scale 0 is the screen's";
    auto icon = kykit::centered(*canvas, *dot);
    EXPECT_EQ(icon->pixelAt(3, 3).a, 0);
    // The dot is placed at (32 − 24) / 2 = 4, so it covers pixels 4 to 27 of the scale-1 canvas,
    // and pixels 3 and 28 stay clear.
    EXPECT_EQ(icon->pixelAt(4, 4), (UIImage::Pixel{0, 0, 255, 255})) << "placed at half the difference";
    EXPECT_EQ(icon->pixelAt(28, 28).a, 0);

    // Only the left 2×4 half is filled, yet the unfilled pixel (3, 0) is opaque too.
    auto opaque = kykit::drawnImage({4, 4}, kykit::Opaque::yes, 1, [](CGContext& context) {
        context.setFillColor({0, 1, 0, 1});
        context.fill({0, 0, 2, 4});
    });
    EXPECT_EQ(opaque->pixelAt(3, 0).a, 255) << "an opaque context has no clear pixels";
}

TEST(ImageExtensionsTests, ThumbnailsAndJPEGData)
{
    testing_support::ensureQtApplication();
    auto image = ramp(200, 100);
    // 200×100 fitted into 40×40 points gives 40×20 points, which is 80×40 pixels at scale 2.
    auto thumbnail = kykit::thumbnail(*image, {40, 40}, 2);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->pixelWidth(), 80) << "the longer side at 40 points × 2";
    EXPECT_EQ(thumbnail->pixelHeight(), 40);
    EXPECT_EQ(thumbnail->scale(), 2);
    // A 10×10 picture is already inside 40×40, so it keeps its 10 pixels.
    EXPECT_EQ(kykit::thumbnail(*ramp(10, 10), {40, 40}, 2)->pixelWidth(), 10) << "never enlarged";

    auto jpeg = kykit::jpegDataAtFullQuality(*image);
    ASSERT_TRUE(jpeg);
    const auto folder = testing_support::makeTempDir("images");
    const auto file = folder / "picture.jpg";
    // The JPEG bytes are written to a file so the file-path overload of thumbnail can read them
    // back; 200×100 fits exactly into 20×10, giving 20 pixels at scale 1.
    testing_support::writeFile(file, std::string(jpeg->begin(), jpeg->end()));
    auto fromFile = kykit::thumbnail(file, {20, 10}, 1);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->pixelWidth(), 20);
    // A file that does not exist gives an empty result, not an image.
    EXPECT_FALSE(kykit::thumbnail(folder / "missing.jpg", {20, 10}, 1));
}
