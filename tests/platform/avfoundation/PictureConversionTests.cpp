// A movie writer converts a picture as its sample's encoding says; whatever the shortcut (a flip
// while converting, a base converted once for every writer), the planes are those of converting
// the picture the movie shows on its own.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/avfoundation/PictureConversion.h"
#include "platform/avfoundation/detail/ColorConversion.h"
#include "platform/corevideo/CVPixelBufferPool.h"

using avfoundation::detail::convertBgraToYCbCr420;
using avfoundation::convertPicture;
using avfoundation::YCbCrPlanes;

namespace {

void fillRandom(corevideo::CVPixelBuffer& picture, unsigned seed)
{
    std::mt19937 random(seed);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width() * 4; ++x)
            picture.row(y)[x] = static_cast<std::uint8_t>(random());
}

// The planes of `picture`, packed, by the given route.
std::vector<std::uint8_t> planes(const corevideo::CVPixelBuffer& picture, const coremedia::CMPictureEncoding* encoding)
{
    const int w = picture.width(), h = picture.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<std::uint8_t> out(std::size_t(w * h + 2 * cw * ch), 0x5A);
    const YCbCrPlanes to {out.data(), w, out.data() + w * h, cw, out.data() + w * h + cw * ch, cw, false};
    std::vector<std::uint8_t> scratch;
    if (encoding)
        convertPicture(picture.baseAddress(), std::ptrdiff_t(picture.bytesPerRow()), w, h, *encoding, to, scratch);
    else
        convertBgraToYCbCr420(picture.baseAddress(), std::ptrdiff_t(picture.bytesPerRow()), w, h, to);
    return out;
}

// The picture turned as the flips say, as a copy.
corevideo::CVPixelBufferRef flipped(const corevideo::CVPixelBuffer& picture, bool leftToRight, bool topToBottom)
{
    auto copy = corevideo::CVPixelBuffer::create(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int sx = leftToRight ? picture.width() - 1 - x : x, sy = topToBottom ? picture.height() - 1 - y : y;
            std::memcpy(copy->row(y) + 4 * x, picture.row(sy) + 4 * sx, 4);
        }
    return copy;
}

} // namespace

TEST(PictureConversionTests, AFlipWhileConvertingGivesThePlanesOfTheFlippedPicture)
{
    const std::pair<int, int> sizes[] = {{8, 6}, {7, 5}, {1, 1}, {67, 4}, {130, 3}};
    for (const auto& [w, h] : sizes) {
        auto picture = corevideo::CVPixelBuffer::create(w, h);
        fillRandom(*picture, unsigned(w * 100 + h));
        for (int flips = 1; flips < 4; ++flips) {
            SCOPED_TRACE(::testing::Message() << w << "×" << h << " flips " << flips);
            coremedia::CMPictureEncoding encoding;
            encoding.flipsLeftToRight = flips & 1;
            encoding.flipsTopToBottom = flips & 2;
            EXPECT_EQ(planes(*picture, &encoding), planes(*flipped(*picture, flips & 1, flips & 2), nullptr));
        }
    }
}

TEST(PictureConversionTests, APictureOverASharedBaseConvertsOnlyWhatDiffers)
{
    struct Case {
        const char* name;
        int width, height;
        int x, y, w, h; // the rectangle that differs from the base
    } cases[] = {
        {"odd corners inside", 40, 30, 13, 7, 9, 11},
        {"at the right and bottom edges of an odd picture", 41, 31, 30, 20, 11, 11},
        {"the whole picture", 16, 12, 0, 0, 16, 12},
        {"nothing", 16, 12, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto base = corevideo::CVPixelBuffer::create(c.width, c.height);
        fillRandom(*base, 1);
        auto picture = corevideo::CVPixelBuffer::create(c.width, c.height);
        for (int y = 0; y < c.height; ++y) {
            std::memcpy(picture->row(y), base->row(y), std::size_t(c.width) * 4);
            for (int x = c.x; x < c.x + c.w && y >= c.y && y < c.y + c.h; ++x)
                picture->row(y)[4 * x + 1] ^= 0xFF;
        }
        coremedia::CMPictureEncoding encoding {false, false, base, c.x, c.y, c.w, c.h};
        EXPECT_EQ(planes(*picture, &encoding), planes(*picture, nullptr));
    }
}

TEST(PictureConversionTests, ABaseIsConvertedOnceUntilItsPoolHandsItOutAgain)
{
    auto pool = corevideo::CVPixelBufferPool::create(20, 10, 1);
    auto base = *pool->createPixelBuffer();
    fillRandom(*base, 3);
    const auto before = planes(*base, nullptr);
    coremedia::CMPictureEncoding encoding;
    encoding.base = base;
    EXPECT_EQ(planes(*base, &encoding), before);
    // Pixels changed behind the writers' back: the second writer still takes the shared version,
    // which shows it was made once.
    fillRandom(*base, 4);
    EXPECT_EQ(planes(*base, &encoding), before);
    // The pool hands the same buffer out again, with new pixels: converted anew.
    corevideo::CVPixelBuffer* same = base.get();
    encoding.base.reset();
    base.reset();
    base = *pool->createPixelBuffer();
    ASSERT_EQ(base.get(), same);
    fillRandom(*base, 5);
    encoding.base = base;
    EXPECT_EQ(planes(*base, &encoding), planes(*base, nullptr));
    EXPECT_NE(planes(*base, &encoding), before);
}
