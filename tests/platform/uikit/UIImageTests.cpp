#include "platform/uikit/UIImage.h"

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

using uikit::UIImage;

namespace {

// A 2 × 1 image: one half-transparent red pixel, one opaque blue one.
std::shared_ptr<const UIImage> sample(double scale)
{
    return UIImage::make(2, 1, scale, {0, 0, 128, 128, 255, 0, 0, 255});
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    testing_support::writeFile(file, std::string(bytes.begin(), bytes.end()));
}

// A bundle whose assets hold `name` as a 1 × 1 image per listed scale, each scale a distinct colour
// (its blue channel is the scale), so a test can tell which file was read.
std::shared_ptr<foundation::Bundle> bundleWith(const std::string& name, std::vector<int> scales)
{
    auto dir = testing_support::makeTempDir("bundle");
    for (int s : scales) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(s * s) * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) {
            px[i] = static_cast<std::uint8_t>(s);
            px[i + 3] = 255;
        }
        auto png = UIImage::make(s, s, 1, px)->pngData();
        EXPECT_TRUE(png.has_value());
        writeBytes(dir / "Assets" / (s == 1 ? name + ".png" : name + "@" + std::to_string(s) + "x.png"), *png);
    }
    return foundation::Bundle::atPath(dir);
}

} // namespace

TEST(UIImage, MakeChecksSizeAndScale)
{
    EXPECT_TRUE(sample(2));
    EXPECT_FALSE(UIImage::make(2, 1, 1, {0, 0, 0, 0}));
    EXPECT_FALSE(UIImage::make(0, 0, 1, {}));
    EXPECT_FALSE(UIImage::make(2, 1, 0, {0, 0, 128, 128, 255, 0, 0, 255}));
    auto img = sample(2);
    EXPECT_EQ(img->width(), 1.0);
    EXPECT_EQ(img->height(), 0.5);
}

TEST(UIImage, PngRoundTripKeepsPremultipliedPixels)
{
    auto img = sample(1);
    auto png = img->pngData();
    ASSERT_TRUE(png);
    auto back = UIImage::fromPNG(*png, 3);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 2);
    EXPECT_EQ(back->pixelHeight(), 1);
    EXPECT_EQ(back->scale(), 3);
    EXPECT_EQ(back->pixelAt(0, 0), (UIImage::Pixel{0, 0, 128, 128}));
    EXPECT_EQ(back->pixelAt(1, 0), (UIImage::Pixel{255, 0, 0, 255}));
}

TEST(UIImage, GarbageIsNotAnImage)
{
    EXPECT_FALSE(UIImage::fromPNG({}));
    EXPECT_FALSE(UIImage::fromPNG({0x89, 'P', 'N', 'G', 1, 2, 3}));
    auto png = *sample(1)->pngData();
    png.resize(png.size() / 2);
    EXPECT_FALSE(UIImage::fromPNG(png));
}

TEST(UIImage, NamedPicksTheVariantForTheScale)
{
    struct Case {
        std::vector<int> present;
        double asked;
        int expectedScale;
    };
    const Case cases[] = {
        {{1, 2, 3}, 2, 2},
        {{1, 2, 3}, 1, 1},
        {{1, 2, 3}, 0, 3},
        {{2, 3}, 1, 2},
        {{1, 2}, 3, 2},
        {{3}, 2, 3},
        {{1}, 3, 1},
    };
    for (const auto& c : cases) {
        auto bundle = bundleWith("glyph", c.present);
        auto img = UIImage::named("glyph", *bundle, c.asked);
        ASSERT_TRUE(img) << c.asked;
        EXPECT_EQ(img->scale(), c.expectedScale) << c.asked;
        EXPECT_EQ(img->pixelWidth(), c.expectedScale);
        EXPECT_EQ(img->pixelAt(0, 0).b, c.expectedScale);
        EXPECT_EQ(img->width(), 1.0);
    }
}

TEST(UIImage, NamedMissingOrBrokenGivesNothing)
{
    auto bundle = bundleWith("glyph", {2});
    EXPECT_FALSE(UIImage::named("other", *bundle, 2));
    EXPECT_FALSE(UIImage::named("", *bundle, 2));
    EXPECT_FALSE(UIImage::named("../glyph", *bundle, 2));
    EXPECT_TRUE(UIImage::named("glyph.png", *bundle, 2));
    testing_support::writeFile(bundle->resourcePath() / "Assets" / "broken@2x.png", "not a png");
    EXPECT_FALSE(UIImage::named("broken", *bundle, 2));
}

TEST(UIImage, ImagesBeyondTheSizeLimitAreRefused)
{
    // Real, decodable PNGs: one at the limit of a side, one a pixel beyond it.
    auto line = [](int width) {
        return *UIImage::make(width, 1, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 4, 255))->pngData();
    };
    EXPECT_TRUE(UIImage::fromPNG(line(16384)));
    EXPECT_FALSE(UIImage::fromPNG(line(16385)));
}

// libpng's warnings (a damaged ancillary chunk that it skips) were lost: its simplified reader keeps
// them in the image, and nothing read them there. The picture still decodes, and the warning is a
// line of the log, which goes to the console through its writer.
TEST(UIImage, ALibpngWarningIsALineOfTheLog)
{
    auto png = *sample(1)->pngData();
    // A text chunk whose check sum is wrong, before the picture's data.
    const std::string text = "tEXtComment";
    std::vector<std::uint8_t> chunk = {0, 0, 0, static_cast<std::uint8_t>(text.size() - 4)};
    chunk.insert(chunk.end(), text.begin(), text.end());
    chunk.insert(chunk.end(), {0xde, 0xad, 0xbe, 0xef});
    const std::size_t afterHeader = 8 + 25; // the signature, then IHDR's 13 bytes in a chunk
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(afterHeader), chunk.begin(), chunk.end());

    auto capture = testing_support::LogCapture::install();
    auto back = UIImage::fromPNG(png);
    capture->uninstall();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelAt(1, 0), (UIImage::Pixel{255, 0, 0, 255}));
    std::vector<std::string> warnings;
    for (const auto& record : capture->records())
        if (record.category == "UIImage")
            warnings.push_back(record.message);
    EXPECT_EQ(warnings, std::vector<std::string>{"PNG warning: tEXt: CRC error"});
}
