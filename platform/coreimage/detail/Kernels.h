#pragma once
// The renderer's inner loops over rows of pixels. They are compiled for the baseline processor, for
// AVX2 with FMA and for AVX-512, and the loader picks the one the machine runs; the loops are
// written plainly enough for g++ to vectorise them. Every clone gives the same bytes.

#include <cstdint>

namespace coreimage::detail {

// dst[i] = src[i] as floats.
void widenRow(const std::uint8_t* src, float* dst, int n);

// dst[4i + c] = (a[8i + c] + a[8i + 4 + c] + b[8i + c] + b[8i + 4 + c]) / 4 for c < 4, i < pairs: the
// mean of each 2 × 2 block of pixels of two rows, as floats.
void widenHalvedRow(const std::uint8_t* a, const std::uint8_t* b, float* dst, int pairs);

// acc[i] = Σ_k weights[k] · rows[k][i], for k < taps (taps ≥ 1).
void accumulateRows(float* acc, const float* const* rows, const float* weights, int taps, int n);

// The same for two sets of weights over the same rows, in one read of them: first[i] =
// Σ_k firstWeights[k] · rows[k][i] and second[i] = Σ_k secondWeights[k] · rows[k][i]. A weight of
// zero adds nothing, so each sum is what accumulateRows gives over the rows of its non-zero weights.
void accumulateRowPair(float* first, float* second, const float* const* rows, const float* firstWeights, const float* secondWeights, int taps,
    int n);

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

// out = image · g + (withBackground ? out : 0) · (1 − g), g = the mask pixel's green / 255, for
// `pixels` premultiplied BGRA pixels. `image` may be `out`.
void blendWithMaskRow(const std::uint8_t* image, const std::uint8_t* mask, std::uint8_t* out, bool withBackground, int pixels);

// dst = src + background · (1 − src alpha), premultiplied source-over, for `pixels` BGRA pixels:
// each product rounded to the nearest whole value, the sum saturated. `background` may be `dst`.
void blendOverRow(const std::uint8_t* src, const std::uint8_t* background, std::uint8_t* dst, int pixels);

} // namespace coreimage::detail
