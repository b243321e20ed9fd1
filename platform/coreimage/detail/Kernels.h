#pragma once
// The renderer's inner loops over rows of pixels. They are compiled for the baseline processor, for
// AVX2 with FMA and for AVX-512, and the loader picks the one the machine runs; the loops are
// written plainly enough for g++ to vectorise them. The vertical Lanczos sums and the bilinear
// row are the exceptions: multiply-adds of 16-bit pairs and loads from scattered columns have no
// plain form g++ finds, so they are written for each instruction set, and picked when first used.
// Every clone gives the same bytes.

#include <cstdint>
#include <vector>

namespace coreimage::detail {

// The vertical pass works in whole numbers: its source rows hold four times the pixels' values (a
// 2 × 2 block's sum, or a pixel times four), its weights are in units of 1 / kFixedOne, and its
// sums are exact, so every processor gives the same result.
inline constexpr int kFixedOne = 16384;

// dst[i] = 4 · src[i].
void widenRowFixed(const std::uint8_t* src, std::int16_t* dst, int n);

// dst[4i + c] = a[8i + c] + a[8i + 4 + c] + b[8i + c] + b[8i + 4 + c] for c < 4, i < pairs: the sum
// of each 2 × 2 block of pixels of two rows.
void halvedRowFixed(const std::uint8_t* a, const std::uint8_t* b, std::int16_t* dst, int pairs);

// first[i] = Σ_k firstWeight(k) · rows[k][i] / (4 · kFixedOne), as a float, and second[i] the
// same with the second weights, for i < n rounded up to a multiple of 32: the rows are read and the
// results written that far. The weights go by pairs of rows: firstPairs[j] holds the weight of
// rows[2j] in its low 16 bits and that of rows[2j + 1] in its high 16, for j < pairs.
void accumulateFixedRowPair(float* first, float* second, const std::int16_t* const* rows, const std::int32_t* firstPairs,
    const std::int32_t* secondPairs, int pairs, int n);

// The instruction sets accumulateFixedRowPair has a loop for, and each run directly, so that tests
// can hold them to the same results on a machine that runs them all.
enum class FixedKernel { portable, avx2, avx512 };
std::vector<FixedKernel> fixedKernelsThisMachineRuns();
void accumulateFixedRowPairWith(FixedKernel kernel, float* first, float* second, const std::int16_t* const* rows, const std::int32_t* firstPairs,
    const std::int32_t* secondPairs, int pairs, int n);

// One output row of premultiplied BGRA from a row of float BGRA: output pixel i is
// Σ_k weights[i · taps + k] · pixel(start[i] + k), for k < taps (an even count), rounded and
// clamped (colour never above alpha). The row is read up to pixel start[i] + taps − 1, so a pixel's
// unused taps have weight 0 and the row holds finite values that far; the weights are read up to
// 16 past the last output's, which are there and finite.
void horizontalPass(const float* row, std::uint8_t* out, const int* start, const float* weights, int taps, int outCount);

// horizontalPass over two rows with the same taps, into two output rows, in one sweep: the same
// bytes, with each weight read once for both.
void horizontalPassPair(const float* first, const float* second, std::uint8_t* outFirst, std::uint8_t* outSecond, const int* start,
    const float* weights, int taps, int outCount);

// out[i] = (w0 · a[i] + w1 · b[i] + 128) >> 8 with w0 + w1 = 256: a vertical blend of two rows.
void blendRows(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, unsigned w0, unsigned w1, int n);

// (w0 · x + w1 · y + 128) >> 8 for each byte of two BGRA pixels, w0 + w1 = 256: blendRows's
// rounding, two channels at a time (no sum reaches the next channel's bits).
inline std::uint32_t blendPixels(std::uint32_t x, std::uint32_t y, std::uint32_t w0, std::uint32_t w1)
{
    const std::uint32_t rb = (((x & 0x00FF00FFu) * w0 + (y & 0x00FF00FFu) * w1 + 0x00800080u) >> 8) & 0x00FF00FFu;
    const std::uint32_t ga = (((x >> 8) & 0x00FF00FFu) * w0 + ((y >> 8) & 0x00FF00FFu) * w1 + 0x00800080u) & 0xFF00FF00u;
    return rb | ga;
}

// One output row of a bilinear scale: pixel i blends (weights[i] of 256 towards the right) the
// pixel at byte offset left[i] of the row that blends rows a and b (wy of 256 towards b) with its
// right neighbour, each blend rounded as blendRows rounds, so it is blendRows over the whole span
// followed by the horizontal blend, without making the blended row.
void bilinearRow(const std::uint8_t* a, const std::uint8_t* b, unsigned wy, const std::int32_t* left, const std::uint16_t* weights,
    std::uint8_t* out, int n);
// The same through the loop for one instruction set (AVX-512 runs AVX2's), as tests compare them.
void bilinearRowWith(FixedKernel kernel, const std::uint8_t* a, const std::uint8_t* b, unsigned wy, const std::int32_t* left,
    const std::uint16_t* weights, std::uint8_t* out, int n);

// image = image · g, g = the mask pixel's green / 255, for `pixels` premultiplied BGRA pixels.
void maskRow(std::uint8_t* image, const std::uint8_t* mask, int pixels);

// dst = src + background · (1 − src alpha), premultiplied source-over, for `pixels` BGRA pixels:
// each product rounded to the nearest whole value, the sum saturated. `background` may be `dst`.
void blendOverRow(const std::uint8_t* src, const std::uint8_t* background, std::uint8_t* dst, int pixels);

} // namespace coreimage::detail
