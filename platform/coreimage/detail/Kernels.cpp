// The project builds at -O2, where g++ 12 vectorises only the cheapest loops; these few are the
// per-frame hot spot and are worth the full vectoriser, so this file is one of the module's
// HOT_FILES (CMakeLists.txt), compiled at -O3.

#include "platform/coreimage/detail/Kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// ThreadSanitizer instruments the resolver that picks a clone, and the loader runs it before the
// sanitizer's runtime is up: a sanitized program would crash at start.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define BIVISTA_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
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
typedef float v16f __attribute__((vector_size(64), aligned(4)));
typedef std::uint16_t v16u16 __attribute__((vector_size(32)));
typedef std::uint8_t v16u8 __attribute__((vector_size(16)));
typedef std::uint8_t v8u8 __attribute__((vector_size(8)));
typedef std::uint8_t v32u8 __attribute__((vector_size(32)));
typedef std::int32_t v8i __attribute__((vector_size(32)));
typedef std::uint64_t v4u64 __attribute__((vector_size(32)));
typedef std::uint32_t v16u32 __attribute__((vector_size(64)));
typedef std::uint64_t v8u64 __attribute__((vector_size(64)));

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

// Four weights, or two, each repeated for the four channels of a pixel. The load is as wide as the
// result (past the weights needed, into the taps' padding): g++ makes a narrower load and a wider
// shuffle through the stack.
[[gnu::always_inline]] inline v16f spread4(const float* w)
{
    const v16f v = load<v16f>(w);
    return __builtin_shufflevector(v, v, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
}

[[gnu::always_inline]] inline v8f spread2(const float* w)
{
    const v8f v = load<v8f>(w);
    return __builtin_shufflevector(v, v, 0, 0, 0, 0, 1, 1, 1, 1);
}

// Σ of one output pixel's taps over a row of float BGRA, as two sums: the even taps' channels in
// the lower half and the odd taps' in the upper. Four taps per sixteen-wide product (one
// instruction with AVX-512, two with AVX2), accumulated in the same order as two eight-wide sums
// of taps 0, 1, 4, 5, … and 2, 3, 6, 7, …, with a last pair of taps added to the first. With `Both`,
// the same pixel of a second row too, each weight loaded once for the two.
template<int Taps, bool Both>
[[gnu::always_inline]] inline void tapSums(const float* p, const float* q, const float* w, int taps, v8f& first, v8f& second)
{
    if constexpr (Taps > 0)
        taps = Taps;
    // The sum starts at zero and adds one product at a time (a fused multiply-add where there is
    // one): left to itself the compiler may fuse the first product into the second instead, and the
    // result would change with the processor's clone.
    v16f s = {}, t = {};
    int k = 0;
    for (; k + 4 <= taps; k += 4) {
        const v16f weight = spread4(w + k);
        s += weight * load<v16f>(p + 4 * k);
        if constexpr (Both)
            t += weight * load<v16f>(q + 4 * k);
    }
    v8f evenS = __builtin_shufflevector(s, s, 0, 1, 2, 3, 4, 5, 6, 7);
    v8f evenT = __builtin_shufflevector(t, t, 0, 1, 2, 3, 4, 5, 6, 7);
    if (k < taps) {
        const v8f weight = spread2(w + k);
        evenS += weight * load<v8f>(p + 4 * k);
        if constexpr (Both)
            evenT += weight * load<v8f>(q + 4 * k);
    }
    first = evenS + __builtin_shufflevector(s, s, 8, 9, 10, 11, 12, 13, 14, 15);
    if constexpr (Both)
        second = evenT + __builtin_shufflevector(t, t, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Two pixels' sums, rounded and clamped to 0…255 and colour to alpha, as whole numbers: halves
// folded, rounded, then clamped among whole numbers (truncation keeps order, so this is clamping
// the sums and then truncating), the lower bound first, so alpha needs only its upper one.
[[gnu::always_inline]] inline v8i toWhole(v8f first, v8f second)
{
    const v8f v = __builtin_shufflevector(first, second, 0, 1, 2, 3, 8, 9, 10, 11) + __builtin_shufflevector(first, second, 4, 5, 6, 7, 12, 13, 14, 15);
    v8i i = __builtin_convertvector(v + 0.5f, v8i);
    const v8i zero = {};
    i = i > zero ? i : zero;
    v8i alpha = __builtin_shufflevector(i, i, 3, 3, 3, 3, 7, 7, 7, 7);
    alpha = alpha < 255 ? alpha : 255;
    return i < alpha ? i : alpha;
}

// Two pixels' sums to bytes; each value fits a byte, so a pixel's byte is the low byte of its
// 32-bit integer.
[[gnu::always_inline]] inline v8u8 toPixels(v8f first, v8f second)
{
    const v32u8 bytes = reinterpret_cast<v32u8>(toWhole(first, second));
    return __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12, 16, 20, 24, 28);
}

// The same for four pixels at once: the second two pixels' values moved to the second byte of
// each integer, so one byte shuffle gathers all sixteen.
[[gnu::always_inline]] inline v16u8 toPixels(v8f p0, v8f p1, v8f p2, v8f p3)
{
    const v32u8 b = reinterpret_cast<v32u8>(toWhole(p0, p1) | (toWhole(p2, p3) << 8));
    return __builtin_shufflevector(b, b, 0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
}

// Whether every bit of sixteen words is zero.
[[gnu::always_inline]] inline bool allZero(v16u32 v)
{
    const v8u64 q = reinterpret_cast<v8u64>(v);
    const v4u64 h = __builtin_shufflevector(q, q, 0, 1, 2, 3) | __builtin_shufflevector(q, q, 4, 5, 6, 7);
    return ((h[0] | h[1]) | (h[2] | h[3])) == 0;
}

} // namespace

BIVISTA_CLONES void widenRowFixed(const std::uint8_t* __restrict src, std::int16_t* __restrict dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<std::int16_t>(4 * src[i]);
}

BIVISTA_CLONES void halvedRowFixed(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::int16_t* __restrict dst, int pairs)
{
    // Eight pixels of each row at a time, in sixteen bits. Every shuffle but one stays inside the
    // 128-bit halves (unpacking with zeros widens, unpacking 64-bit quarters pairs each pixel with
    // its right neighbour), which is a single instruction each.
    const v32u8 zero8 = {};
    int i = 0;
    for (; i + 4 <= pairs; i += 4) {
        const v32u8 ra = load<v32u8>(a + 8 * i), rb = load<v32u8>(b + 8 * i);
        // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7, both rows summed.
        const v16u16 lo = reinterpret_cast<v16u16>(__builtin_shufflevector(ra, zero8, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 16,
                              48, 17, 49, 18, 50, 19, 51, 20, 52, 21, 53, 22, 54, 23, 55))
            + reinterpret_cast<v16u16>(__builtin_shufflevector(rb, zero8, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 16, 48, 17, 49,
                18, 50, 19, 51, 20, 52, 21, 53, 22, 54, 23, 55));
        const v16u16 hi = reinterpret_cast<v16u16>(__builtin_shufflevector(ra, zero8, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13, 45, 14, 46, 15,
                              47, 24, 56, 25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31, 63))
            + reinterpret_cast<v16u16>(__builtin_shufflevector(rb, zero8, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13, 45, 14, 46, 15, 47, 24, 56,
                25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31, 63));
        const v4u64 ql = reinterpret_cast<v4u64>(lo), qh = reinterpret_cast<v4u64>(hi);
        // Blocks 0, 1 | 2, 3: each pixel's sum beside its right neighbour's, added.
        store(dst + 4 * i,
            reinterpret_cast<v16u16>(__builtin_shufflevector(ql, qh, 0, 4, 2, 6)) + reinterpret_cast<v16u16>(__builtin_shufflevector(ql, qh, 1, 5, 3, 7)));
    }
    for (; i < pairs; ++i)
        for (int c = 0; c < 4; ++c)
            dst[4 * i + c] = static_cast<std::int16_t>(a[8 * i + c] + a[8 * i + 4 + c] + b[8 * i + c] + b[8 * i + 4 + c]);
}

namespace {

constexpr float kFixedScale = 1.0f / (4 * kFixedOne); // a power of two: the product is exact

// Blocks of 32 values, every sum an exact whole number, so each loop below gives these floats.
void accumulateFixedPortable(float* __restrict first, float* __restrict second, const std::int16_t* const* rows, const std::int32_t* firstPairs,
    const std::int32_t* secondPairs, int pairs, int n)
{
    const int end = (n + 31) / 32 * 32;
    for (int i0 = 0; i0 < end; i0 += 32) {
        std::int32_t s[32] = {}, t[32] = {};
        for (int k = 0; k < pairs; ++k) {
            const std::int16_t* r = rows[2 * k] + i0;
            const std::int16_t* q = rows[2 * k + 1] + i0;
            const std::int32_t w0 = static_cast<std::int16_t>(firstPairs[k] & 0xFFFF), w1 = firstPairs[k] >> 16;
            const std::int32_t x0 = static_cast<std::int16_t>(secondPairs[k] & 0xFFFF), x1 = secondPairs[k] >> 16;
            for (int i = 0; i < 32; ++i) {
                s[i] += w0 * r[i] + w1 * q[i];
                t[i] += x0 * r[i] + x1 * q[i];
            }
        }
        for (int i = 0; i < 32; ++i) {
            first[i0 + i] = static_cast<float>(s[i]) * kFixedScale;
            second[i0 + i] = static_cast<float>(t[i]) * kFixedScale;
        }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BIVISTA_FIXED_KERNELS 1

// Two rows interleaved value by value (unpacking, inside each 128-bit lane) make pairs that one
// multiply-add weighs with a pair of weights into 32 bits. The lanes come out in the order
// 0–3, 8–11 (low) and 4–7, 12–15 (high) of each sixteen; the stores put them back in order.
__attribute__((target("avx2"))) inline void putFixedAvx2(float* out, __m256i lo, __m256i hi)
{
    const __m256 scale = _mm256_set1_ps(kFixedScale);
    _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_permute2x128_si256(lo, hi, 0x20)), scale));
    _mm256_storeu_ps(out + 8, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_permute2x128_si256(lo, hi, 0x31)), scale));
}

__attribute__((target("avx2"))) void accumulateFixedAvx2(float* __restrict first, float* __restrict second, const std::int16_t* const* rows,
    const std::int32_t* firstPairs, const std::int32_t* secondPairs, int pairs, int n)
{
    const int end = (n + 31) / 32 * 32;
    for (int i0 = 0; i0 < end; i0 += 32) {
        __m256i s[4] = {}, t[4] = {};
        for (int k = 0; k < pairs; ++k) {
            const __m256i w = _mm256_set1_epi32(firstPairs[k]), x = _mm256_set1_epi32(secondPairs[k]);
            for (int h = 0; h < 2; ++h) {
                const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * k] + i0 + 16 * h));
                const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * k + 1] + i0 + 16 * h));
                const __m256i lo = _mm256_unpacklo_epi16(r, q), hi = _mm256_unpackhi_epi16(r, q);
                s[2 * h] = _mm256_add_epi32(s[2 * h], _mm256_madd_epi16(lo, w));
                s[2 * h + 1] = _mm256_add_epi32(s[2 * h + 1], _mm256_madd_epi16(hi, w));
                t[2 * h] = _mm256_add_epi32(t[2 * h], _mm256_madd_epi16(lo, x));
                t[2 * h + 1] = _mm256_add_epi32(t[2 * h + 1], _mm256_madd_epi16(hi, x));
            }
        }
        for (int h = 0; h < 2; ++h) {
            putFixedAvx2(first + i0 + 16 * h, s[2 * h], s[2 * h + 1]);
            putFixedAvx2(second + i0 + 16 * h, t[2 * h], t[2 * h + 1]);
        }
    }
}

// The same with 512-bit registers and the multiply-add that also accumulates (VNNI).
__attribute__((target("avx512f,avx512bw,avx512vnni"))) inline void putFixedAvx512(float* out, __m512i lo, __m512i hi)
{
    const __m512 scale = _mm512_set1_ps(kFixedScale);
    const __m512i lower = _mm512_set_epi32(23, 22, 21, 20, 7, 6, 5, 4, 19, 18, 17, 16, 3, 2, 1, 0);
    const __m512i upper = _mm512_set_epi32(31, 30, 29, 28, 15, 14, 13, 12, 27, 26, 25, 24, 11, 10, 9, 8);
    _mm512_storeu_ps(out, _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, _mm512_permutex2var_epi32(lo, lower, hi)), scale));
    _mm512_storeu_ps(out + 16, _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, _mm512_permutex2var_epi32(lo, upper, hi)), scale));
}

__attribute__((target("avx512f,avx512bw,avx512vnni"))) void accumulateFixedAvx512(float* __restrict first, float* __restrict second,
    const std::int16_t* const* rows, const std::int32_t* firstPairs, const std::int32_t* secondPairs, int pairs, int n)
{
    const int end = (n + 31) / 32 * 32;
    for (int i0 = 0; i0 < end; i0 += 32) {
        __m512i s0 = _mm512_setzero_si512(), s1 = s0, t0 = s0, t1 = s0;
        for (int k = 0; k < pairs; ++k) {
            const __m512i r = _mm512_loadu_si512(rows[2 * k] + i0);
            const __m512i q = _mm512_loadu_si512(rows[2 * k + 1] + i0);
            const __m512i lo = _mm512_unpacklo_epi16(r, q), hi = _mm512_unpackhi_epi16(r, q);
            const __m512i w = _mm512_set1_epi32(firstPairs[k]), x = _mm512_set1_epi32(secondPairs[k]);
            s0 = _mm512_dpwssd_epi32(s0, lo, w);
            s1 = _mm512_dpwssd_epi32(s1, hi, w);
            t0 = _mm512_dpwssd_epi32(t0, lo, x);
            t1 = _mm512_dpwssd_epi32(t1, hi, x);
        }
        putFixedAvx512(first + i0, s0, s1);
        putFixedAvx512(second + i0, t0, t1);
    }
}
#endif

using FixedLoop = void (*)(float*, float*, const std::int16_t* const*, const std::int32_t*, const std::int32_t*, int, int);

FixedLoop fixedLoop(FixedKernel kernel)
{
    switch (kernel) {
#if defined(BIVISTA_FIXED_KERNELS)
    case FixedKernel::avx512:
        return accumulateFixedAvx512;
    case FixedKernel::avx2:
        return accumulateFixedAvx2;
#endif
    default:
        return accumulateFixedPortable;
    }
}

FixedLoop bestFixedLoop()
{
    static const FixedLoop best = fixedLoop(fixedKernelsThisMachineRuns().back());
    return best;
}

} // namespace

std::vector<FixedKernel> fixedKernelsThisMachineRuns()
{
    std::vector<FixedKernel> kernels {FixedKernel::portable};
#if defined(BIVISTA_FIXED_KERNELS)
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back(FixedKernel::avx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni"))
        kernels.push_back(FixedKernel::avx512);
#endif
    return kernels;
}

void accumulateFixedRowPair(float* first, float* second, const std::int16_t* const* rows, const std::int32_t* firstPairs,
    const std::int32_t* secondPairs, int pairs, int n)
{
    bestFixedLoop()(first, second, rows, firstPairs, secondPairs, pairs, n);
}

void accumulateFixedRowPairWith(FixedKernel kernel, float* first, float* second, const std::int16_t* const* rows, const std::int32_t* firstPairs,
    const std::int32_t* secondPairs, int pairs, int n)
{
    fixedLoop(kernel)(first, second, rows, firstPairs, secondPairs, pairs, n);
}

namespace {

// A row's output pixels, four at a time, or the same pixels of two rows with `Both` (the taps of a
// row are several times the size of the first-level cache, and so are read from the next level
// half as often); `Taps` is the count when the compiler knows it (the loops over the taps then
// unroll and the four pixels' sums interleave), else 0 and `taps` is.
template<int Taps, bool Both>
[[gnu::always_inline]] inline void horizontalPixels(const float* __restrict first, const float* __restrict second, std::uint8_t* __restrict outFirst,
    std::uint8_t* __restrict outSecond, const int* start, const float* weights, int taps, int outCount)
{
    if constexpr (Taps > 0)
        taps = Taps;
    int i = 0;
    for (; i + 4 <= outCount; i += 4) {
        v8f a[4], b[4];
        for (int j = 0; j < 4; ++j)
            tapSums<Taps, Both>(first + start[i + j] * 4, second + start[i + j] * 4, weights + taps * (i + j), taps, a[j], b[j]);
        store(outFirst + 4 * i, toPixels(a[0], a[1], a[2], a[3]));
        if constexpr (Both)
            store(outSecond + 4 * i, toPixels(b[0], b[1], b[2], b[3]));
    }
    for (; i + 2 <= outCount; i += 2) {
        v8f a[2], b[2];
        for (int j = 0; j < 2; ++j)
            tapSums<Taps, Both>(first + start[i + j] * 4, second + start[i + j] * 4, weights + taps * (i + j), taps, a[j], b[j]);
        store(outFirst + 4 * i, toPixels(a[0], a[1]));
        if constexpr (Both)
            store(outSecond + 4 * i, toPixels(b[0], b[1]));
    }
    if (i < outCount) {
        v8f a, b;
        tapSums<Taps, Both>(first + start[i] * 4, second + start[i] * 4, weights + taps * i, taps, a, b);
        const v8u8 pa = toPixels(a, a);
        std::memcpy(outFirst + 4 * i, &pa, 4);
        if constexpr (Both) {
            const v8u8 pb = toPixels(b, b);
            std::memcpy(outSecond + 4 * i, &pb, 4);
        }
    }
}

template<bool Both>
[[gnu::always_inline]] inline void horizontalRows(const float* first, const float* second, std::uint8_t* outFirst, std::uint8_t* outSecond,
    const int* start, const float* weights, int taps, int outCount)
{
    // The counts of the reductions the composites make every frame (to between a half and a
    // quarter of the source, on the 2 × 2 block means) have loops of their own.
    switch (taps) {
    case 8:
        return horizontalPixels<8, Both>(first, second, outFirst, outSecond, start, weights, taps, outCount);
    case 10:
        return horizontalPixels<10, Both>(first, second, outFirst, outSecond, start, weights, taps, outCount);
    case 12:
        return horizontalPixels<12, Both>(first, second, outFirst, outSecond, start, weights, taps, outCount);
    case 14:
        return horizontalPixels<14, Both>(first, second, outFirst, outSecond, start, weights, taps, outCount);
    default:
        return horizontalPixels<0, Both>(first, second, outFirst, outSecond, start, weights, taps, outCount);
    }
}

} // namespace

BIVISTA_CLONES void horizontalPass(const float* __restrict row, std::uint8_t* __restrict out, const int* start, const float* weights, int taps,
    int outCount)
{
    horizontalRows<false>(row, row, out, nullptr, start, weights, taps, outCount);
}

BIVISTA_CLONES void horizontalPassPair(const float* __restrict first, const float* __restrict second, std::uint8_t* __restrict outFirst,
    std::uint8_t* __restrict outSecond, const int* start, const float* weights, int taps, int outCount)
{
    horizontalRows<true>(first, second, outFirst, outSecond, start, weights, taps, outCount);
}

BIVISTA_CLONES void blendRows(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint8_t* __restrict out,
    unsigned w0, unsigned w1, int n)
{
    const std::uint16_t x0 = static_cast<std::uint16_t>(w0), x1 = static_cast<std::uint16_t>(w1);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((x0 * a[i] + x1 * b[i] + 128u) >> 8);
}

namespace {

BIVISTA_CLONES void bilinearRowPortable(const std::uint8_t* a, const std::uint8_t* b, unsigned wy, const std::int32_t* __restrict left,
    const std::uint16_t* __restrict weights, std::uint8_t* __restrict out, int n)
{
    const std::uint32_t y1 = wy, y0 = 256 - wy;
    for (int i = 0; i < n; ++i) {
        std::uint32_t pa, pb, qa, qb;
        std::memcpy(&pa, a + left[i], 4);
        std::memcpy(&pb, b + left[i], 4);
        std::memcpy(&qa, a + left[i] + 4, 4);
        std::memcpy(&qb, b + left[i] + 4, 4);
        const std::uint32_t w1 = weights[i];
        const std::uint32_t pixel = blendPixels(blendPixels(pa, pb, y0, y1), blendPixels(qa, qb, y0, y1), 256 - w1, w1);
        std::memcpy(out + 4 * static_cast<std::ptrdiff_t>(i), &pixel, 4);
    }
}

#if defined(BIVISTA_FIXED_KERNELS)
// Two output pixels in 16-bit channels, one per 128-bit lane: each pixel's two neighbours (one
// 8-byte load per row) blended down the rows, then across with its weights (the left pixel's in
// the lane's lower four words, the right's in the upper four). Every sum fits 16 bits
// (255 · 256 + 128 < 2^16), so each blend rounds exactly as blendPixels does.
// Two pixels and their right neighbours, from byte offsets of one row, in 16-bit channels.
__attribute__((target("avx2"))) inline __m256i neighbours(const std::uint8_t* row, const std::int32_t* offsets)
{
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[0])),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[1]))));
}

__attribute__((target("avx2"))) inline __m256i bilinearPairAvx2(const std::uint8_t* a, const std::uint8_t* b, __m256i y0, __m256i y1,
    const std::int32_t* left, __m256i weights)
{
    const __m256i half = _mm256_set1_epi16(128);
    const __m256i down = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(neighbours(a, left), y0), _mm256_mullo_epi16(neighbours(b, left), y1)), half), 8);
    const __m256i weighed = _mm256_mullo_epi16(down, weights);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(weighed, _mm256_shuffle_epi32(weighed, 0x4E)), half), 8);
}

// Four pixels a time with loads instead of gathers, which are slow on some processors.
__attribute__((target("avx2"))) void bilinearRowAvx2(const std::uint8_t* a, const std::uint8_t* b, unsigned wy, const std::int32_t* __restrict left,
    const std::uint16_t* __restrict weights, std::uint8_t* __restrict out, int n)
{
    const __m256i full = _mm256_set1_epi16(256);
    const __m256i y1 = _mm256_set1_epi16(static_cast<short>(wy)), y0 = _mm256_sub_epi16(full, y1);
    // Pixel 0's weight into the eight words of the lower lane and pixel 1's into the upper; then 2, 3.
    const __m256i spread01 = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3);
    const __m256i spread23 = _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7);
    // Packing leaves pixels 0, 2 in the lower lane and 1, 3 in the upper, each twice.
    const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i w = _mm256_broadcastsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + i)));
        const __m256i w01 = _mm256_shuffle_epi8(w, spread01), w23 = _mm256_shuffle_epi8(w, spread23);
        const __m256i p01 = bilinearPairAvx2(a, b, y0, y1, left + i, _mm256_blend_epi16(_mm256_sub_epi16(full, w01), w01, 0xF0));
        const __m256i p23 = bilinearPairAvx2(a, b, y0, y1, left + i + 2, _mm256_blend_epi16(_mm256_sub_epi16(full, w23), w23, 0xF0));
        const __m256i pixels = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p01, p23), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * static_cast<std::ptrdiff_t>(i)), _mm256_castsi256_si128(pixels));
    }
    bilinearRowPortable(a, b, wy, left + i, weights + i, out + 4 * static_cast<std::ptrdiff_t>(i), n - i);
}
#endif

using BilinearLoop = void (*)(const std::uint8_t*, const std::uint8_t*, unsigned, const std::int32_t*, const std::uint16_t*, std::uint8_t*, int);

BilinearLoop bilinearLoop(FixedKernel kernel)
{
#if defined(BIVISTA_FIXED_KERNELS)
    if (kernel != FixedKernel::portable)
        return bilinearRowAvx2;
#else
    (void)kernel;
#endif
    return bilinearRowPortable;
}

} // namespace

void bilinearRow(const std::uint8_t* a, const std::uint8_t* b, unsigned wy, const std::int32_t* left, const std::uint16_t* weights,
    std::uint8_t* out, int n)
{
    static const BilinearLoop best = bilinearLoop(fixedKernelsThisMachineRuns().back());
    best(a, b, wy, left, weights, out, n);
}

void bilinearRowWith(FixedKernel kernel, const std::uint8_t* a, const std::uint8_t* b, unsigned wy, const std::int32_t* left,
    const std::uint16_t* weights, std::uint8_t* out, int n)
{
    bilinearLoop(kernel)(a, b, wy, left, weights, out, n);
}

BIVISTA_CLONES void maskRow(std::uint8_t* image, const std::uint8_t* __restrict mask, int pixels)
{
    // v / 255 for v < 65536, without a division: (v + (v >> 8) + 1) >> 8.
    auto four = [&](int p) {
        // Four pixels wholly inside the mask keep the image, wholly outside are cleared (the
        // division is exact there).
        std::uint32_t words[4];
        std::memcpy(words, mask + 4 * p, sizeof words);
        if ((words[0] & words[1] & words[2] & words[3] & 0xFF00u) == 0xFF00u) // every green 255
            return;
        if (((words[0] | words[1] | words[2] | words[3]) & 0xFF00u) == 0) { // every green 0
            std::memset(image + 4 * p, 0, 16);
            return;
        }
        const v16u8 m = load<v16u8>(mask + 4 * p);
        const v16u16 g = __builtin_convertvector(__builtin_shufflevector(m, m, 1, 1, 1, 1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13, 13, 13), v16u16);
        const v16u16 v = __builtin_convertvector(load<v16u8>(image + 4 * p), v16u16) * g + 127;
        store(image + 4 * p, __builtin_convertvector((v + (v >> 8) + 1) >> 8, v16u8));
    };
    int p = 0;
    // Sixteen pixels at a time wholly inside or outside the mask (most of a window's pixels) are
    // told with a few instructions; the others go four at a time.
    for (; p + 16 <= pixels; p += 16) {
        const v16u32 m = load<v16u32>(mask + 4 * p);
        if (allZero(~m & 0xFF00u)) // every green 255: the image stays
            continue;
        if (allZero(m & 0xFF00u)) { // every green 0
            std::memset(image + 4 * p, 0, 64);
        } else {
            for (int q = p; q < p + 16; q += 4)
                four(q);
        }
    }
    for (; p + 4 <= pixels; p += 4)
        four(p);
    for (; p < pixels; ++p) {
        unsigned g = mask[4 * p + 1];
        for (int ch = 0; ch < 4; ++ch) {
            unsigned v = image[4 * p + ch] * g + 127;
            image[4 * p + ch] = static_cast<std::uint8_t>((v + (v >> 8) + 1) >> 8);
        }
    }
}

BIVISTA_CLONES void blendOverRow(const std::uint8_t* __restrict src, const std::uint8_t* background, std::uint8_t* dst, int pixels)
{
    // dst · (255 − alpha) / 255 rounded to nearest: t = x + 128, (t + (t >> 8)) >> 8.
    auto four = [&](int p) {
        const v16u8 s = load<v16u8>(src + 4 * p);
        // Four opaque pixels cover what is under them; four clear ones leave it.
        std::uint32_t words[4];
        std::memcpy(words, src + 4 * p, sizeof words);
        if ((words[0] & words[1] & words[2] & words[3]) >= 0xFF000000u) {
            store(dst + 4 * p, s);
            return;
        }
        if (((words[0] | words[1] | words[2] | words[3]) >> 24) == 0) {
            if (background != dst)
                std::memcpy(dst + 4 * p, background + 4 * p, 16);
            return;
        }
        const v16u16 a = __builtin_convertvector(__builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15), v16u16);
        const v16u16 t = __builtin_convertvector(load<v16u8>(background + 4 * p), v16u16) * (255 - a) + 128;
        v16u16 sum = __builtin_convertvector(s, v16u16) + ((t + (t >> 8)) >> 8);
        sum = sum > 255 ? 255 : sum;
        store(dst + 4 * p, __builtin_convertvector(sum, v16u8));
    };
    int p = 0;
    // Sixteen opaque pixels at a time (a camera picture) or sixteen clear ones (the inside of a
    // window's frame) are told with a few instructions; the others go four at a time.
    for (; p + 16 <= pixels; p += 16) {
        const v16u32 s = load<v16u32>(src + 4 * p);
        if (allZero(~s & 0xFF000000u)) {
            store(dst + 4 * p, s);
        } else if (allZero(s & 0xFF000000u)) {
            if (background != dst)
                std::memcpy(dst + 4 * p, background + 4 * p, 64);
        } else {
            for (int q = p; q < p + 16; q += 4)
                four(q);
        }
    }
    for (; p + 4 <= pixels; p += 4)
        four(p);
    for (; p < pixels; ++p) {
        const unsigned a = src[4 * p + 3];
        for (int ch = 0; ch < 4; ++ch) {
            const unsigned t = background[4 * p + ch] * (255 - a) + 128;
            dst[4 * p + ch] = static_cast<std::uint8_t>(std::min(255u, src[4 * p + ch] + ((t + (t >> 8)) >> 8)));
        }
    }
}

} // namespace coreimage::detail
