/*
 * Checks the fixed-point row kernels against plain scalar arithmetic. The kernels are a weighted
 * sum of int16 rows into two float rows, a 2 × 2 box sum of two byte rows, and a bilinear mix of
 * two byte rows. The weighted-sum and bilinear tests repeat once for each kernel from
 * fixedKernelsThisMachineRuns and demand exact equality with the reference. Every instruction set
 * must therefore agree with the portable one to the bit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/coreimage/detail/Kernels.h"

using namespace coreimage::detail;

namespace {

const char* nameOf(FixedKernel kernel)
{
    switch (kernel) {
    case FixedKernel::portable:
        return "portable";
    case FixedKernel::avx2:
        return "avx2";
    case FixedKernel::avx512:
        return "avx512";
    }
    return "?";
}

// The upper value goes in the high 16 bits. Casting each half through uint16 stops a negative
// lower value from sign-extending over the upper one; for example, packed(−1, 0) is 65535.
std::int32_t packed(std::int16_t lower, std::int16_t upper)
{
    return static_cast<std::int32_t>(static_cast<std::uint16_t>(lower) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(upper)) << 16));
}

} // namespace

TEST(FixedKernelTests, EveryInstructionSetGivesTheExactSumsInOrder)
{
    // Each value of each row is different, so a value taken from the wrong place, a weight paired
    // with the wrong row or a negative weight read as positive changes the sum. Extremes included:
    // the largest values against the largest weights, and a row count that ends inside a block.
    std::mt19937 random(3);
    // Only 100 values are requested, yet all 128 padded outputs are compared with the exact sum
    // below. The rows are therefore padded to 128 so that whole blocks past kValues can be read.
    constexpr int kRows = 10, kValues = 100, kPadded = 128;
    std::vector<std::vector<std::int16_t>> rows(kRows, std::vector<std::int16_t>(kPadded));
    for (auto& row : rows)
        for (auto& v : row)
            v = static_cast<std::int16_t>(random() % 1021);
    // Puts the largest possible value in two rows at the same column.
    rows[0][5] = rows[1][5] = 1020;
    // Weights span −16384 to 16384 and include zeros. The ten rows pair into five packed words per
    // output.
    const std::int16_t first[kRows] = {-900, 2000, 16384, 5000, -1200, 300, 0, 7, -16384, 1};
    const std::int16_t second[kRows] = {0, 0, 1500, 9000, 4000, 1000, 384, -1500, 16384, 16384};
    std::vector<const std::int16_t*> pointers;
    std::vector<std::int32_t> firstPairs, secondPairs;
    for (int k = 0; k < kRows; ++k)
        pointers.push_back(rows[std::size_t(k)].data());
    for (int k = 0; k < kRows; k += 2) {
        firstPairs.push_back(packed(first[k], first[k + 1]));
        secondPairs.push_back(packed(second[k], second[k + 1]));
    }
    auto expected = [&](const std::int16_t* weights, int i) {
        std::int64_t sum = 0;
        for (int k = 0; k < kRows; ++k)
            sum += std::int64_t(weights[k]) * rows[std::size_t(k)][std::size_t(i)];
        // Sums in int64 and converts once at the end, scaled by 1 / (4 × kFixedOne); each kernel's
        // float must equal this exactly.
        return static_cast<float>(sum) / (4 * kFixedOne);
    };

    const auto kernels = fixedKernelsThisMachineRuns();
    // The portable kernel is always listed first, so at least one kernel runs on any machine.
    ASSERT_EQ(kernels.front(), FixedKernel::portable);
    for (FixedKernel kernel : kernels) {
        SCOPED_TRACE(nameOf(kernel));
        // Prefilled with −1, so any output the kernel never writes fails the comparison.
        std::vector<float> a(kPadded, -1.f), b(kPadded, -1.f);
        // kRows / 2 is the number of packed weight pairs: 5.
        accumulateFixedRowPairWith(kernel, a.data(), b.data(), pointers.data(), firstPairs.data(), secondPairs.data(), kRows / 2, kValues);
        for (int i = 0; i < kPadded; ++i) {
            ASSERT_EQ(a[std::size_t(i)], expected(first, i)) << i;
            ASSERT_EQ(b[std::size_t(i)], expected(second, i)) << i;
        }
    }
}

TEST(FixedKernelTests, HalvedRowsAreTheSumsOfTheirBlocks)
{
    // Seven blocks: four through the wide loop, three after it.
    std::vector<std::uint8_t> a(56), b(56);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast wraps the products modulo 256.
        a[i] = static_cast<std::uint8_t>(i * 37 + 11);
        b[i] = static_cast<std::uint8_t>(255 - i * 13);
    }
    // Puts 255 in both pixels of block 0 in both rows, so out[0] reaches 4 × 255 = 1020, which
    // does not fit in 8 bits.
    a[0] = a[4] = b[0] = b[4] = 255;
    std::vector<std::int16_t> out(28, -1);
    // Each block is two 4-byte pixels, so 7 blocks of 8 bytes per row give 7 output pixels of 4
    // int16 channels each.
    halvedRowFixed(a.data(), b.data(), out.data(), 7);
    for (int i = 0; i < 7; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(out[std::size_t(4 * i + c)], a[std::size_t(8 * i + c)] + a[std::size_t(8 * i + 4 + c)] + b[std::size_t(8 * i + c)] + b[std::size_t(8 * i + 4 + c)])
                << i << "," << c;
    EXPECT_EQ(out[0], 1020);
}

TEST(FixedKernelTests, EveryInstructionSetGivesTheSameBilinearRow)
{
    // Random rows and columns that run forwards, repeat and jump back, with the extreme weights (0,
    // and 255 towards the right) and the vertical weight's extremes; 11 pixels: two blocks of four
    // and a tail.
    std::mt19937 random(7);
    constexpr int kSource = 40, kOut = 11;
    std::vector<std::uint8_t> a(kSource * 4), b(kSource * 4);
    for (auto* row : {&a, &b})
        for (auto& v : *row)
            v = static_cast<std::uint8_t>(random());
    // Makes the first two pixels of both rows 255 in every channel, for the case with left 0 and
    // weight 255 set below.
    for (int c = 0; c < 8; ++c)
        a[std::size_t(c)] = b[std::size_t(c)] = 255;
    std::vector<std::int32_t> left(kOut);
    std::vector<std::uint16_t> weights(kOut);
    for (int i = 0; i < kOut; ++i) {
        // left is a byte offset, 4 × a pixel index of at most 38, so the right neighbour at left +
        // 4 stays inside the 40-pixel row.
        left[std::size_t(i)] = 4 * static_cast<int>(random() % (kSource - 1));
        weights[std::size_t(i)] = static_cast<std::uint16_t>(random() % 256);
    }
    left[0] = 0, weights[0] = 255;
    left[5] = 4 * (kSource - 2), weights[5] = 0;
    for (unsigned wy : {0u, 1u, 128u, 255u}) {
        std::vector<std::uint8_t> expected(kOut * 4);
        for (int i = 0; i < kOut; ++i) {
            for (int c = 0; c < 4; ++c) {
                auto down = [&](std::int32_t offset) {
                    // Mixes the two rows with an 8-bit weight; adding 128 rounds to nearest before
                    // the shift.
                    return (a[std::size_t(offset + c)] * (256 - wy) + b[std::size_t(offset + c)] * wy + 128) >> 8;
                };
                const unsigned w = weights[std::size_t(i)];
                const std::int32_t l = left[std::size_t(i)];
                // Mixes the two vertically mixed neighbours with the horizontal weight, rounding a
                // second time.
                expected[std::size_t(4 * i + c)] = static_cast<std::uint8_t>((down(l) * (256 - w) + down(l + 4) * w + 128) >> 8);
            }
        }
        for (FixedKernel kernel : fixedKernelsThisMachineRuns()) {
            SCOPED_TRACE(std::string(nameOf(kernel)) + ", vertical weight " + std::to_string(wy));
            // Four extra bytes set to 7 reveal any write past the kOut pixels.
            std::vector<std::uint8_t> out(kOut * 4 + 4, 7);
            bilinearRowWith(kernel, a.data(), b.data(), wy, left.data(), weights.data(), out.data(), kOut);
            EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + kOut * 4), expected);
            EXPECT_EQ(out[kOut * 4], 7) << "wrote past the row";
        }
    }
}
