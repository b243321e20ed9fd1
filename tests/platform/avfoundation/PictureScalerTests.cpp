/*
 * Checks that a PictureScaler built for a 32 × 8 source and an 8 × 2 target scales padded BGRA
 * rows into packed ones without moving colours sideways. It also checks that a zero size gives an
 * error instead of a scaler.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/avfoundation/PictureScaler.h"

// A picture half blue, half red (BGRA) keeps its halves when scaled down, in rows of any stride.
TEST(PictureScalerTests, ScalesBGRAKeepingWhereTheColoursAre)
{
    // Each source row has 16 bytes of padding after its pixels, so a scaler that assumed width × 4
    // would read the wrong rows.
    constexpr int kWidth = 32, kHeight = 8, kSourceStride = kWidth * 4 + 16;
    std::vector<std::uint8_t> source(std::size_t(kSourceStride) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &source[std::size_t(y) * kSourceStride + std::size_t(x) * 4];
            p[0] = x < kWidth / 2 ? 255 : 0;  // blue
            p[2] = x < kWidth / 2 ? 0 : 255;  // red
            p[3] = 255;
        }
    auto scaler = avfoundation::PictureScaler::create(kWidth, kHeight, 8, 2);
    ASSERT_TRUE(scaler) << scaler.error().localizedDescription();
    std::vector<std::uint8_t> target(8 * 4 * 2, 0);
    (*scaler)->scale(source.data(), kSourceStride, target.data(), 8 * 4);
    for (int y = 0; y < 2; ++y) {
        const std::uint8_t* left = &target[std::size_t(y) * 32];
        // Only the outermost target columns are checked, column 0 and column 7 (byte 28). They lie
        // far from the colour boundary at source column 16, so filtering there blends just one
        // colour.
        const std::uint8_t* right = &target[std::size_t(y) * 32 + 7 * 4];
        EXPECT_NEAR(left[0], 255, 2);
        EXPECT_NEAR(left[2], 0, 2);
        EXPECT_NEAR(right[0], 0, 2);
        EXPECT_NEAR(right[2], 255, 2);
        EXPECT_NEAR(right[3], 255, 2);
    }
}

TEST(PictureScalerTests, ASizeLibswscaleRefusesIsAnError)
{
    // create gives back an error-carrying result, so a refused size tests false.
    EXPECT_FALSE(avfoundation::PictureScaler::create(0, 0, 8, 2));
}
