/*
 * Exercises the drawing layer. It checks image contexts with scale, state saving and clipping;
 * linear gradients with and without extension past their ends; hit testing on rounded-rectangle
 * paths; and PNG and JPEG encoding and decoding, including refusal of empty, non-image and
 * oversized input. halves() builds a small picture with known bytes, so a PNG round trip can be
 * compared exactly. crc32 lets a test forge a well-formed header, so that only the declared size
 * can be the reason for refusal.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/uikit/interface/ImageCoding.h"
#include "platform/uikit/interface/UIBezierPath.h"
#include "platform/uikit/interface/UIGraphics.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

using Pixel = UIImage::Pixel;

// A 4 × 2 picture: left half red, right half blue, opaque.
UIImagePtr halves()
{
    // Four bytes per pixel in blue, green, red, alpha order, the same order the downloader tests
    // use for kRed. So a 255 in the third byte makes the left half red and a 255 in the first
    // makes the right half blue.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool left = x < 2;
            pixels.insert(pixels.end(), {std::uint8_t(left ? 0 : 255), 0, std::uint8_t(left ? 255 : 0), 255});
        }
    // 4 × 2 pixels at scale 1.
    return UIImage::make(4, 2, 1, std::move(pixels));
}

// PNG's chunk checksum, so that the forged header is a well-formed one.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length)
{
    // The reflected CRC-32 with polynomial 0xEDB88320 and all-ones start and final XOR, as PNG
    // chunks use. 0u − (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is XORed in only then.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

} // namespace

TEST(DrawingTests, AnImageContextFillsStrokesClipsAndTakesTheScale)
{
    testing_support::ensureQtApplication();
    // 20 × 10 points at scale 2, not opaque, gives a 40 × 20 pixel picture whose undrawn pixels
    // stay transparent.
    UIGraphicsBeginImageContextWithOptions({20, 10}, false, 2);
    auto* context = UIGraphicsGetCurrentContext();
    ASSERT_TRUE(context);
    setFill({1, 0, 0, 1});
    context->fill({0, 0, 10, 10});
    // Saving and restoring the state keeps the oval clip to the blue fill alone.
    context->saveGState();
    UIBezierPath::ovalIn({10, 0, 10, 10}).addClip();
    setFill({0, 0, 1, 1});
    context->fill({10, 0, 10, 10});
    context->restoreGState();
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // After ending the context, none is current.
    EXPECT_FALSE(UIGraphicsGetCurrentContext());

    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 40);
    EXPECT_EQ(image->scale(), 2);
    // Pixel (5, 10) is point (2.5, 5) in the red left half. Pixel (30, 10) is point (15, 5), the
    // oval's centre, which is blue.
    EXPECT_EQ(image->pixelAt(5, 10), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(image->pixelAt(30, 10), (Pixel{255, 0, 0, 255})) << "inside the oval";
    // Pixel (39, 0) is point (19.5, 0), outside the oval's curve, so nothing was drawn there.
    EXPECT_EQ(image->pixelAt(39, 0).a, 0) << "the oval's corner stays clear";
}

TEST(DrawingTests, GradientsStopAtTheirEndsUnlessToldToGoOn)
{
    testing_support::ensureQtApplication();
    const CGGradient blackToWhite{{UIColor::black(), UIColor::white()}, {0, 1}};
    // Draws on a 100 × 10, scale 1, non-opaque canvas with the gradient running from x 25 to x 75.
    // x 50 is halfway, so about 128. x 10 and x 90 lie outside the gradient, so they stay clear
    // unless extended, when they take the end colours.
    auto draw = [&](CGGradientDrawingOptions options) {
        return UIGraphicsImageRenderer({100, 10}, {1, false}).image([&](CGContext& context) {
            context.drawLinearGradient(blackToWhite, {25, 0}, {75, 0}, options);
        });
    };
    auto bounded = draw(CGGradientDrawingOptions::none);
    EXPECT_EQ(bounded->pixelAt(10, 5).a, 0) << "nothing before the start";
    EXPECT_NEAR(bounded->pixelAt(50, 5).r, 128, 4);
    EXPECT_EQ(bounded->pixelAt(90, 5).a, 0);
    auto extended = draw(CGGradientDrawingOptions::drawsBeforeStartLocation | CGGradientDrawingOptions::drawsAfterEndLocation);
    EXPECT_EQ(extended->pixelAt(10, 5), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(extended->pixelAt(90, 5), (Pixel{255, 255, 255, 255}));
}

TEST(DrawingTests, PathsKnowTheirInsides)
{
    // Each corner turns a quarter, the short way round, and stays in the rectangle.
    const auto rounded = UIBezierPath::roundedRect({0, 0, 100, 50}, 20);
    // One curve for each of the four corners. (1, 1) lies in the 20-point corner's cut-away, while
    // (50, 1) is on the straight top edge.
    EXPECT_EQ(std::ranges::count_if(rounded.elements(), [](const auto& e) { return e.type == UIBezierPath::ElementType::curveTo; }), 4);
    EXPECT_TRUE(rounded.contains({50, 1})) << "the top edge between the corners";
    EXPECT_FALSE(rounded.contains({1, 1})) << "outside the rounded corner";
    // Only the top left corner is rounded. (2, 2) falls in its cut, while (98, 2) is inside the
    // square top right corner.
    auto corners = UIBezierPath::roundedRect({0, 0, 100, 50}, UIRectCorner::topLeft, {20, 20});
    EXPECT_FALSE(corners.contains({2, 2})) << "the rounded corner";
    EXPECT_TRUE(corners.contains({98, 2})) << "a square corner";
}

TEST(DrawingTests, PicturesDecodeFromPNGAndJPEGAndHostileDataGivesNothing)
{
    testing_support::ensureQtApplication();
    auto source = halves();
    auto png = source->pngData();
    ASSERT_TRUE(png);
    // Decoded at scale 2, the 4-pixel-wide data is 2 points wide. The pixel bytes must equal the
    // source's exactly.
    auto fromPNG = imageWithData(*png, 2);
    ASSERT_TRUE(fromPNG);
    EXPECT_EQ(fromPNG->pixels(), source->pixels());
    EXPECT_EQ(fromPNG->width(), 2) << "4 pixels at scale 2";

    // An opaque 64 × 64 picture, red on the left and blue on the right. JPEG is lossy, so the
    // probes at x 8 and x 56, well inside each half, only ask for a channel above 230.
    auto big = UIGraphicsImageRenderer({64, 64}, {1, true}).image([](CGContext& context) {
        context.setFillColor({1, 0, 0, 1});
        context.fill({0, 0, 32, 64});
        context.setFillColor({0, 0, 1, 1});
        context.fill({32, 0, 32, 64});
    });
    auto jpeg = jpegData(*big, 0.9);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8) << "a JPEG start-of-image marker";
    auto fromJPEG = imageWithData(*jpeg);
    ASSERT_TRUE(fromJPEG);
    EXPECT_GT(fromJPEG->pixelAt(8, 32).r, 230);
    EXPECT_GT(fromJPEG->pixelAt(56, 32).b, 230);

    // A 16-pixel maximum shrinks the 64-pixel JPEG to 16. The 4-pixel PNG with a 100 maximum stays
    // 4.
    auto thumbnail = thumbnailWithData(*jpeg, 16);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->pixelWidth(), 16);
    EXPECT_EQ(thumbnailWithData(*png, 100)->pixelWidth(), 4) << "never enlarged";

    // Empty data and plain text both give no image.
    EXPECT_FALSE(imageWithData({}));
    EXPECT_FALSE(imageWithData({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
    // A PNG header that claims 100000 × 100000 pixels is refused before anything is decoded.
    std::vector<std::uint8_t> claim(png->begin(), png->begin() + 33);
    claim[16] = 0, claim[17] = 1, claim[18] = 0x86, claim[19] = 0xA0;
    claim[20] = 0, claim[21] = 1, claim[22] = 0x86, claim[23] = 0xA0;
    const std::uint32_t crc = crc32(claim.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        claim[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    EXPECT_FALSE(imageWithData(claim));
}
