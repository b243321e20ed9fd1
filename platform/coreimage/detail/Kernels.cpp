// The project builds at -O2, where g++ 12 vectorises only the cheapest loops; these few are the
// per-frame hot spot and are worth the full vectoriser, so this file is one of the module's
// HOT_FILES (CMakeLists.txt), compiled at -O3.

#include "platform/coreimage/detail/Kernels.h"

#include <algorithm>

// ThreadSanitizer instruments the resolver that picks a clone, and the loader runs it before the
// sanitizer's runtime is up: a sanitized program would crash at start.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define BIVISTA_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define BIVISTA_CLONES
#endif

namespace coreimage::detail {

// GCC vector types: eight or four floats, loadable from any float-aligned address. On the baseline
// processor an eight-wide operation becomes two SSE operations.
typedef float v8f __attribute__((vector_size(32), aligned(4)));
typedef float v4f __attribute__((vector_size(16), aligned(4)));

BIVISTA_CLONES void widenRow(const std::uint8_t* __restrict src, float* __restrict dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}

BIVISTA_CLONES void accumulateRows(float* __restrict acc, const float* const* rows, const float* weights, int taps, int n)
{
    // Blocks of 64 floats stay in registers across the taps, so each sum is written once.
    int i0 = 0;
    for (; i0 + 64 <= n; i0 += 64) {
        v8f s[8];
        const float w0 = weights[0];
        for (int j = 0; j < 8; ++j)
            s[j] = w0 * *reinterpret_cast<const v8f*>(rows[0] + i0 + 8 * j);
        for (int k = 1; k < taps; ++k) {
            const float w = weights[k];
            const float* r = rows[k] + i0;
            for (int j = 0; j < 8; ++j)
                s[j] += w * *reinterpret_cast<const v8f*>(r + 8 * j);
        }
        for (int j = 0; j < 8; ++j)
            *reinterpret_cast<v8f*>(acc + i0 + 8 * j) = s[j];
    }
    for (int i = i0; i < n; ++i) {
        float v = 0;
        for (int k = 0; k < taps; ++k)
            v += weights[k] * rows[k][i];
        acc[i] = v;
    }
}

BIVISTA_CLONES void horizontalPass(const float* __restrict row, std::uint8_t* __restrict out, const int* start, const int* count,
    const int* offset, const float* weightsTimesFour, int outCount)
{
    for (int i = 0; i < outCount; ++i) {
        const float* p = row + start[i] * 4;
        const float* w = weightsTimesFour + offset[i] * 4;
        const int c = count[i];
        // Two taps at a time in an eight-wide register, folded at the end; two sums in turn, so
        // that one does not wait for the other's last addition.
        v8f pair = {0, 0, 0, 0, 0, 0, 0, 0}, other = pair;
        int k = 0;
        for (; k + 4 <= c; k += 4) {
            pair += *reinterpret_cast<const v8f*>(w + 4 * k) * *reinterpret_cast<const v8f*>(p + 4 * k);
            other += *reinterpret_cast<const v8f*>(w + 4 * k + 8) * *reinterpret_cast<const v8f*>(p + 4 * k + 8);
        }
        for (; k + 2 <= c; k += 2)
            pair += *reinterpret_cast<const v8f*>(w + 4 * k) * *reinterpret_cast<const v8f*>(p + 4 * k);
        pair += other;
        v4f sum = {pair[0] + pair[4], pair[1] + pair[5], pair[2] + pair[6], pair[3] + pair[7]};
        if (k < c)
            sum += *reinterpret_cast<const v4f*>(w + 4 * k) * *reinterpret_cast<const v4f*>(p + 4 * k);
        float a = std::clamp(sum[3] + 0.5f, 0.f, 255.f);
        out[4 * i + 0] = static_cast<std::uint8_t>(std::clamp(sum[0] + 0.5f, 0.f, a));
        out[4 * i + 1] = static_cast<std::uint8_t>(std::clamp(sum[1] + 0.5f, 0.f, a));
        out[4 * i + 2] = static_cast<std::uint8_t>(std::clamp(sum[2] + 0.5f, 0.f, a));
        out[4 * i + 3] = static_cast<std::uint8_t>(a);
    }
}

BIVISTA_CLONES void blendRows(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint8_t* __restrict out,
    unsigned w0, unsigned w1, int n)
{
    const std::uint16_t x0 = static_cast<std::uint16_t>(w0), x1 = static_cast<std::uint16_t>(w1);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((x0 * a[i] + x1 * b[i] + 128u) >> 8);
}

BIVISTA_CLONES void blendWithMaskRow(const std::uint8_t* __restrict image, const std::uint8_t* __restrict mask,
    std::uint8_t* __restrict out, bool withBackground, int pixels)
{
    for (int p = 0; p < pixels; ++p) {
        unsigned g = mask[4 * p + 1];
        for (int ch = 0; ch < 4; ++ch) {
            unsigned v = image[4 * p + ch] * g + (withBackground ? out[4 * p + ch] * (255 - g) : 0u) + 127;
            // v / 255 for v < 65536, without a division.
            out[4 * p + ch] = static_cast<std::uint8_t>((v + (v >> 8) + 1) >> 8);
        }
    }
}

} // namespace coreimage::detail
