#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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
    constexpr int kRows = 10, kValues = 100, kPadded = 128;
    std::vector<std::vector<std::int16_t>> rows(kRows, std::vector<std::int16_t>(kPadded));
    for (auto& row : rows)
        for (auto& v : row)
            v = static_cast<std::int16_t>(random() % 1021);
    rows[0][5] = rows[1][5] = 1020;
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
        return static_cast<float>(sum) / (4 * kFixedOne);
    };

    const auto kernels = fixedKernelsThisMachineRuns();
    ASSERT_EQ(kernels.front(), FixedKernel::portable);
    for (FixedKernel kernel : kernels) {
        SCOPED_TRACE(nameOf(kernel));
        std::vector<float> a(kPadded, -1.f), b(kPadded, -1.f);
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
        a[i] = static_cast<std::uint8_t>(i * 37 + 11);
        b[i] = static_cast<std::uint8_t>(255 - i * 13);
    }
    a[0] = a[4] = b[0] = b[4] = 255;
    std::vector<std::int16_t> out(28, -1);
    halvedRowFixed(a.data(), b.data(), out.data(), 7);
    for (int i = 0; i < 7; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(out[std::size_t(4 * i + c)], a[std::size_t(8 * i + c)] + a[std::size_t(8 * i + 4 + c)] + b[std::size_t(8 * i + c)] + b[std::size_t(8 * i + 4 + c)])
                << i << "," << c;
    EXPECT_EQ(out[0], 1020);
}
