#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/detail/ColorConversion.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "support/TempHome.h"
#include "tests/support/MovieReader.h"

using avfoundation::detail::convertBgraToYCbCr420;
using avfoundation::YCbCrPlanes;

namespace {

struct Bgra {
    std::uint8_t b, g, r, a;
};

// BT.709, full-range R'G'B' in, limited-range Y'CbCr out, in double precision.
struct Reference {
    double y, cb, cr;
};
Reference reference(double r, double g, double b)
{
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    double luma = (kr * r + kg * g + kb * b) / 255.0;
    return {16 + 219 * luma, 128 + 224 * (b / 255.0 - luma) / (2 * (1 - kb)), 128 + 224 * (r / 255.0 - luma) / (2 * (1 - kr))};
}

// The exact value rounded, or its neighbour where the exact value lies within a few hundredths of
// a half (the converter's fixed point is that fine).
constexpr double kTolerance = 0.55;

// A picture with a padded stride (the padding holds junk the converter must not read as pixels).
struct Picture {
    int width, height, stride;
    std::vector<std::uint8_t> bytes;
    Bgra at(int x, int y) const
    {
        const std::uint8_t* p = bytes.data() + std::size_t(y) * stride + 4 * std::size_t(x);
        return {p[0], p[1], p[2], p[3]};
    }
};

// Primaries, secondaries, the extremes, greys and random colours, with random alpha: alpha must
// not matter.
Picture fixture(int width, int height)
{
    static const Bgra named[] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255},
        {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}, {128, 128, 128, 0}, {1, 254, 1, 7}, {254, 1, 254, 255}};
    Picture picture{width, height, width * 4 + 12, {}};
    picture.bytes.assign(std::size_t(picture.stride) * height, 0xA5);
    std::mt19937 random(11);
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, ++n) {
            Bgra c = n < int(std::size(named)) ? named[n] : Bgra{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
            std::uint8_t* p = picture.bytes.data() + std::size_t(y) * picture.stride + 4 * std::size_t(x);
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
        }
    return picture;
}

struct Output {
    int chromaWidth, chromaHeight;
    std::vector<std::uint8_t> y, cb, cr;
    static constexpr int kGuard = 3; // bytes past each row that must stay untouched
    static constexpr std::uint8_t kUntouched = 0x5A;
};

Output convert(const Picture& picture)
{
    Output out{(picture.width + 1) / 2, (picture.height + 1) / 2, {}, {}, {}};
    out.y.assign(std::size_t(picture.width + Output::kGuard) * picture.height, Output::kUntouched);
    out.cb.assign(std::size_t(out.chromaWidth + Output::kGuard) * out.chromaHeight, Output::kUntouched);
    out.cr = out.cb;
    convertBgraToYCbCr420(picture.bytes.data(), picture.stride, picture.width, picture.height,
        YCbCrPlanes{out.y.data(), picture.width + Output::kGuard, out.cb.data(), out.chromaWidth + Output::kGuard, out.cr.data(),
            out.chromaWidth + Output::kGuard, false});
    return out;
}

class ColorConversionTests : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ColorConversionTests, MatchesTheBt709LimitedRangeReference)
{
    auto [width, height] = GetParam();
    Picture picture = fixture(width, height);
    Output out = convert(picture);
    const int yStride = width + Output::kGuard, cStride = out.chromaWidth + Output::kGuard;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Bgra p = picture.at(x, y);
            EXPECT_NEAR(out.y[std::size_t(y) * yStride + x], reference(p.r, p.g, p.b).y, kTolerance) << "Y at " << x << "," << y;
        }
        for (int g = 0; g < Output::kGuard; ++g)
            EXPECT_EQ(out.y[std::size_t(y) * yStride + width + g], Output::kUntouched);
    }
    // Each chroma sample is the mean of its 2×2 block; at an odd edge the last column or row
    // stands in for the missing one.
    for (int cy = 0; cy < out.chromaHeight; ++cy)
        for (int cx = 0; cx < out.chromaWidth; ++cx) {
            double cb = 0, cr = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    Bgra p = picture.at(std::min(2 * cx + dx, width - 1), std::min(2 * cy + dy, height - 1));
                    cb += reference(p.r, p.g, p.b).cb / 4;
                    cr += reference(p.r, p.g, p.b).cr / 4;
                }
            EXPECT_NEAR(out.cb[std::size_t(cy) * cStride + cx], cb, kTolerance) << "Cb at " << cx << "," << cy;
            EXPECT_NEAR(out.cr[std::size_t(cy) * cStride + cx], cr, kTolerance) << "Cr at " << cx << "," << cy;
            if (cx == out.chromaWidth - 1)
                for (int g = 0; g < Output::kGuard; ++g) {
                    EXPECT_EQ(out.cb[std::size_t(cy) * cStride + cx + 1 + g], Output::kUntouched);
                    EXPECT_EQ(out.cr[std::size_t(cy) * cStride + cx + 1 + g], Output::kUntouched);
                }
        }
}

// Even and odd sizes, a single pixel, and rows long enough for the vectorised loops and their tails.
INSTANTIATE_TEST_SUITE_P(Sizes, ColorConversionTests,
    testing::Values(std::pair{8, 6}, std::pair{7, 5}, std::pair{1, 1}, std::pair{2, 1}, std::pair{67, 4}, std::pair{130, 3}));

TEST(ColorConversionAnchorTests, SolidColoursGiveTheBt709LimitedRangeCodes)
{
    // Independent of the reference above: the values every BT.709 decoder expects (BT.601 would
    // give red Y 81, Cb 90).
    struct Case {
        Bgra colour;
        int y, cb, cr;
    };
    const Case cases[] = {
        {{0, 0, 0, 255}, 16, 128, 128},
        {{255, 255, 255, 255}, 235, 128, 128},
        {{0, 0, 255, 255}, 63, 102, 240},
        {{0, 255, 0, 255}, 173, 42, 26},
        {{255, 0, 0, 255}, 32, 240, 118},
        {{128, 128, 128, 255}, 126, 128, 128},
    };
    for (const Case& c : cases) {
        Picture picture{4, 2, 16, std::vector<std::uint8_t>(32)};
        for (std::size_t i = 0; i < 8; ++i)
            std::memcpy(picture.bytes.data() + 4 * i, &c.colour, 4);
        Output out = convert(picture);
        SCOPED_TRACE(testing::Message() << "colour " << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b));
        EXPECT_EQ(out.y[0], c.y);
        EXPECT_EQ(out.y[4 + Output::kGuard + 3], c.y);
        EXPECT_EQ(out.cb[1], c.cb);
        EXPECT_EQ(out.cr[1], c.cr);
    }
}

TEST(ColorConversionAnchorTests, InterleavedChromaHoldsTheSameSamples)
{
    Picture picture = fixture(37, 9);
    Output planar = convert(picture);
    const int cw = planar.chromaWidth, ch = planar.chromaHeight;
    std::vector<std::uint8_t> y(std::size_t(37) * 9), cbcr(std::size_t(2 * cw) * ch);
    convertBgraToYCbCr420(picture.bytes.data(), picture.stride, 37, 9, YCbCrPlanes{y.data(), 37, cbcr.data(), 2 * cw, nullptr, 0, true});
    for (int r = 0; r < 9; ++r)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(y[std::size_t(r) * 37 + x], planar.y[std::size_t(r) * (37 + Output::kGuard) + x]);
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x) {
            ASSERT_EQ(cbcr[std::size_t(r) * 2 * cw + 2 * x], planar.cb[std::size_t(r) * (cw + Output::kGuard) + x]);
            ASSERT_EQ(cbcr[std::size_t(r) * 2 * cw + 2 * x + 1], planar.cr[std::size_t(r) * (cw + Output::kGuard) + x]);
        }
}

// Four flat quadrants: red, green, blue and mid grey, with their BT.709 limited-range codes.
struct Quadrant {
    Bgra colour;
    int y, cb, cr;
};
constexpr Quadrant kQuadrants[] = {
    {{0, 0, 255, 255}, 63, 102, 240},
    {{0, 255, 0, 255}, 173, 42, 26},
    {{255, 0, 0, 255}, 32, 240, 118},
    {{128, 128, 128, 255}, 126, 128, 128},
};

coremedia::CMSampleBufferRef quadrantPicture(int width, int height, int index)
{
    auto pixels = corevideo::CVPixelBuffer::create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(pixels->row(y) + 4 * x, &kQuadrants[(y >= height / 2) * 2 + (x >= width / 2)].colour, 4);
    auto format = coremedia::CMFormatDescription::createForImageBuffer(*pixels);
    return coremedia::CMSampleBuffer::createReadyWithImageBuffer(pixels, *format,
        coremedia::CMSampleTimingInfo{coremedia::CMTimeMake(1, 30), coremedia::CMTimeMake(index, 30), coremedia::kCMTimeInvalid})
        .value();
}

// The pictures reach the movie with the colours its track declares, whether they come at the
// movie's size or are scaled to it first; the planes are not swapped and the chroma sits where the
// track says.
TEST(ColorConversionMovieTests, MovieCarriesTheDeclaredColours)
{
    namespace av = avfoundation;
    constexpr int kWidth = 96, kHeight = 64;
    for (int sourceScale : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "source scale " << sourceScale);
        auto path = testing_support::makeTempDir("colours") / "quadrants.mov";
        auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
        auto input = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(kWidth, kHeight));
        ASSERT_TRUE(writer->add(input));
        ASSERT_TRUE(writer->startWriting());
        writer->startSession(coremedia::kCMTimeZero);
        for (int i = 0; i < 3; ++i) {
            // A full queue first has the writer's queue write what it holds.
            if (!input->isReadyForMoreMediaData())
                foundation::ManualRunLoop::drain(*writer->queue());
            ASSERT_TRUE(input->append(quadrantPicture(kWidth * sourceScale, kHeight * sourceScale, i)));
        }
        std::promise<void> done;
        writer->finishWriting([&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        ASSERT_EQ(writer->status(), av::AVAssetWriterStatus::completed);

        auto pictures = testing_support::decodePictures(path, testing_support::PictureFormat::stored, 1);
        ASSERT_TRUE(pictures) << pictures.error().localizedDescription();
        ASSERT_EQ(pictures->size(), 1u);
        const auto& picture = pictures->front();
        ASSERT_EQ(picture.pixelFormat, "yuv420p");
        ASSERT_EQ(picture.width, kWidth);
        ASSERT_EQ(picture.height, kHeight);
        EXPECT_EQ(picture.range, "tv");
        EXPECT_EQ(picture.matrix, "bt709");
        EXPECT_EQ(picture.chromaLocation, "center");
        ASSERT_EQ(picture.planeWidths, (std::vector<int> {kWidth, kWidth / 2, kWidth / 2}));
        // As a player shows them: converted back with the colour description the track carries.
        auto shown = testing_support::decodePictures(path, testing_support::PictureFormat::bgra, 1);
        ASSERT_TRUE(shown) << shown.error().localizedDescription();
        ASSERT_EQ(shown->size(), 1u);
        const auto& bgra = shown->front().planes.at(0);
        for (int q = 0; q < 4; ++q) {
            // The middle of each quadrant, away from the edges the encoder may soften.
            int x = kWidth / 4 + (q % 2) * kWidth / 2, y = kHeight / 4 + (q / 2) * kHeight / 2;
            SCOPED_TRACE(testing::Message() << "quadrant " << q);
            EXPECT_NEAR(picture.planes[0][std::size_t(y) * kWidth + x], kQuadrants[q].y, 2);
            EXPECT_NEAR(picture.planes[1][std::size_t(y / 2) * (kWidth / 2) + x / 2], kQuadrants[q].cb, 2);
            EXPECT_NEAR(picture.planes[2][std::size_t(y / 2) * (kWidth / 2) + x / 2], kQuadrants[q].cr, 2);
            const std::uint8_t* pixel = bgra.data() + std::size_t(y) * kWidth * 4 + std::size_t(x) * 4;
            EXPECT_NEAR(pixel[0], kQuadrants[q].colour.b, 4);
            EXPECT_NEAR(pixel[1], kQuadrants[q].colour.g, 4);
            EXPECT_NEAR(pixel[2], kQuadrants[q].colour.r, 4);
            EXPECT_EQ(pixel[3], 255);
        }
    }
}

} // namespace
