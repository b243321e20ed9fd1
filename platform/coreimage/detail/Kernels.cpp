// The project builds at -O2, where g++ 12 vectorises only the cheapest loops; these few are the
// per-frame hot spot and are worth the full vectoriser, so this file is one of the module's
// HOT_FILES (CMakeLists.txt), compiled at -O3.

#include "platform/coreimage/detail/Kernels.h"

#include <algorithm>
#include <cstring>

// ThreadSanitizer instruments the resolver that picks a clone, and the loader runs it before the
// sanitizer's runtime is up: a sanitized program would crash at start.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define BIVISTA_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define BIVISTA_CLONES
#endif

// The helpers below are always inlined into the clones that call them, so the eight-wide values
// they pass never cross a call on the baseline processor. (The compiler warns at the end of the
// file, so the warning stays off to the end.)
#pragma GCC diagnostic ignored "-Wpsabi"

namespace coreimage::detail {

// GCC vector types: eight or four floats, loadable from any float-aligned address. On the baseline
// processor an eight-wide operation becomes two SSE operations.
typedef float v8f __attribute__((vector_size(32), aligned(4)));
typedef float v4f __attribute__((vector_size(16), aligned(4)));
typedef std::uint16_t v16u16 __attribute__((vector_size(32)));
typedef std::uint8_t v16u8 __attribute__((vector_size(16)));
typedef std::uint8_t v8u8 __attribute__((vector_size(8)));
typedef std::uint8_t v32u8 __attribute__((vector_size(32)));
typedef std::int32_t v8i __attribute__((vector_size(32)));

namespace {

template<typename V, typename T>
[[gnu::always_inline]] inline V load(const T* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template<typename T, typename V>
[[gnu::always_inline]] inline void store(T* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

// Σ of one output pixel's taps over a row of float BGRA: two taps per eight-wide product, the
// even taps' channels in the lower half and the odd taps' in the upper.
[[gnu::always_inline]] inline v8f tapSum(const float* p, const float* w, int taps)
{
    v8f s0 = {0, 0, 0, 0, 0, 0, 0, 0}, s1 = s0;
    int k = 0;
    for (; k + 4 <= taps; k += 4) {
        s0 += load<v8f>(w + 4 * k) * load<v8f>(p + 4 * k);
        s1 += load<v8f>(w + 4 * k + 8) * load<v8f>(p + 4 * k + 8);
    }
    if (k < taps)
        s0 += load<v8f>(w + 4 * k) * load<v8f>(p + 4 * k);
    return s0 + s1;
}

// Two pixels' sums to bytes: halves folded, rounded, clamped to 0…255 and colour to alpha.
[[gnu::always_inline]] inline v8u8 toPixels(v8f first, v8f second)
{
    v8f v = __builtin_shufflevector(first, second, 0, 1, 2, 3, 8, 9, 10, 11) + __builtin_shufflevector(first, second, 4, 5, 6, 7, 12, 13, 14, 15);
    v += 0.5f;
    const v8f zero = {0, 0, 0, 0, 0, 0, 0, 0};
    const v8f full = zero + 255.f;
    v8f alpha = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
    alpha = alpha < zero ? zero : alpha;
    alpha = alpha > full ? full : alpha;
    v = v < zero ? zero : v;
    v = v > alpha ? alpha : v;
    // Each value now fits a byte: the low byte of each 32-bit integer is the pixel's byte.
    const v32u8 bytes = reinterpret_cast<v32u8>(__builtin_convertvector(v, v8i));
    return __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12, 16, 20, 24, 28);
}

} // namespace

BIVISTA_CLONES void widenRow(const std::uint8_t* __restrict src, float* __restrict dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}

BIVISTA_CLONES void widenHalvedRow(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, float* __restrict dst, int pairs)
{
    // Eight pixels of each row at a time: both rows summed in sixteen bits, then each pixel with
    // its right neighbour.
    int i = 0;
    for (; i + 4 <= pairs; i += 4) {
        const v16u16 left = __builtin_convertvector(load<v16u8>(a + 8 * i), v16u16) + __builtin_convertvector(load<v16u8>(b + 8 * i), v16u16);
        const v16u16 right
            = __builtin_convertvector(load<v16u8>(a + 8 * i + 16), v16u16) + __builtin_convertvector(load<v16u8>(b + 8 * i + 16), v16u16);
        const v16u16 even = __builtin_shufflevector(left, right, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
        const v16u16 odd = __builtin_shufflevector(left, right, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
        const v16u16 sum = even + odd;
        const v8f low = __builtin_convertvector(__builtin_shufflevector(sum, sum, 0, 1, 2, 3, 4, 5, 6, 7), v8f);
        const v8f high = __builtin_convertvector(__builtin_shufflevector(sum, sum, 8, 9, 10, 11, 12, 13, 14, 15), v8f);
        store(dst + 4 * i, low * 0.25f);
        store(dst + 4 * i + 8, high * 0.25f);
    }
    for (; i < pairs; ++i)
        for (int c = 0; c < 4; ++c) {
            const unsigned sum = unsigned(a[8 * i + c]) + a[8 * i + 4 + c] + b[8 * i + c] + b[8 * i + 4 + c];
            dst[4 * i + c] = 0.25f * static_cast<float>(sum);
        }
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

BIVISTA_CLONES void horizontalPass(const float* __restrict row, std::uint8_t* __restrict out, const int* start, const float* weights, int taps,
    int outCount)
{
    const std::ptrdiff_t stride = std::ptrdiff_t(taps) * 4;
    int i = 0;
    for (; i + 2 <= outCount; i += 2) {
        const v8f first = tapSum(row + start[i] * 4, weights + stride * i, taps);
        const v8f second = tapSum(row + start[i + 1] * 4, weights + stride * (i + 1), taps);
        store(out + 4 * i, toPixels(first, second));
    }
    if (i < outCount) {
        const v8f last = tapSum(row + start[i] * 4, weights + stride * i, taps);
        const v8u8 pixels = toPixels(last, last);
        std::memcpy(out + 4 * i, &pixels, 4);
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
    // v / 255 for v < 65536, without a division: (v + (v >> 8) + 1) >> 8.
    int p = 0;
    for (; p + 4 <= pixels; p += 4) {
        const v16u8 m = load<v16u8>(mask + 4 * p);
        const v16u16 g = __builtin_convertvector(__builtin_shufflevector(m, m, 1, 1, 1, 1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13, 13, 13), v16u16);
        v16u16 v = __builtin_convertvector(load<v16u8>(image + 4 * p), v16u16) * g + 127;
        if (withBackground)
            v += __builtin_convertvector(load<v16u8>(out + 4 * p), v16u16) * (255 - g);
        store(out + 4 * p, __builtin_convertvector((v + (v >> 8) + 1) >> 8, v16u8));
    }
    for (; p < pixels; ++p) {
        unsigned g = mask[4 * p + 1];
        for (int ch = 0; ch < 4; ++ch) {
            unsigned v = image[4 * p + ch] * g + (withBackground ? out[4 * p + ch] * (255 - g) : 0u) + 127;
            out[4 * p + ch] = static_cast<std::uint8_t>((v + (v >> 8) + 1) >> 8);
        }
    }
}

BIVISTA_CLONES void blendOverRow(const std::uint8_t* __restrict src, const std::uint8_t* background, std::uint8_t* dst, int pixels)
{
    // dst · (255 − alpha) / 255 rounded to nearest: t = x + 128, (t + (t >> 8)) >> 8.
    int p = 0;
    for (; p + 4 <= pixels; p += 4) {
        const v16u8 s = load<v16u8>(src + 4 * p);
        // Four opaque pixels (a camera picture) cover what is under them; four clear ones leave it.
        std::uint32_t words[4];
        std::memcpy(words, src + 4 * p, sizeof words);
        if ((words[0] & words[1] & words[2] & words[3]) >= 0xFF000000u) {
            store(dst + 4 * p, s);
            continue;
        }
        if (((words[0] | words[1] | words[2] | words[3]) >> 24) == 0) {
            if (background != dst)
                std::memcpy(dst + 4 * p, background + 4 * p, 16);
            continue;
        }
        const v16u16 a = __builtin_convertvector(__builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15), v16u16);
        const v16u16 t = __builtin_convertvector(load<v16u8>(background + 4 * p), v16u16) * (255 - a) + 128;
        v16u16 sum = __builtin_convertvector(s, v16u16) + ((t + (t >> 8)) >> 8);
        sum = sum > 255 ? 255 : sum;
        store(dst + 4 * p, __builtin_convertvector(sum, v16u8));
    }
    for (; p < pixels; ++p) {
        const unsigned a = src[4 * p + 3];
        for (int ch = 0; ch < 4; ++ch) {
            const unsigned t = background[4 * p + ch] * (255 - a) + 128;
            dst[4 * p + ch] = static_cast<std::uint8_t>(std::min(255u, src[4 * p + ch] + ((t + (t >> 8)) >> 8)));
        }
    }
}

} // namespace coreimage::detail
