/*
 * Copies bytes with non-temporal stores, which write around the cache. Each variant copies with
 * ordinary stores up to the destination's alignment, streams 64-byte blocks using unaligned loads,
 * since the source may sit anywhere, and finishes the tail with memcpy. streamingCopy picks the
 * widest variant the processor supports, once per process; streamingCopyWith runs whichever
 * variant the caller names.
 */
#include "platform/corevideo/StreamingCopy.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace corevideo {

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Set only for x86-64 under GCC or Clang, where per-function target attributes and
// __builtin_cpu_supports exist; it gates both the wide variants in copyFor and their detection.
#define BIVISTA_WIDE_STREAMS 1

// Up to the first address `alignment` divides, with ordinary stores.
std::size_t headTo(const std::uint8_t* d, std::size_t alignment, std::size_t bytes)
{
    // Bytes before the next multiple of `alignment`, which must be a power of two: an address 40
    // past a 64-byte boundary gives (64 - 40) & 63 = 24, an aligned one gives 0; short copies are
    // clamped to `bytes`.
    const std::size_t head = (alignment - (reinterpret_cast<std::uintptr_t>(d) & (alignment - 1))) & (alignment - 1);
    return head > bytes ? bytes : head;
}

__attribute__((target("avx512f"))) void copyAvx512(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes)
{
    // _mm512_stream_si512 needs a 64-byte aligned destination, hence the head copy first.
    std::size_t i = headTo(d, 64, bytes);
    std::memcpy(d, s, i);
    for (; i + 64 <= bytes; i += 64)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(d + i), _mm512_loadu_si512(s + i));
    std::memcpy(d + i, s + i, bytes - i);
}

__attribute__((target("avx"))) void copyAvx(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes)
{
    std::size_t i = headTo(d, 32, bytes);
    std::memcpy(d, s, i);
    // Two 32-byte streams per 64-byte step; the head aligned the destination to 32, as
    // _mm256_stream_si256 requires.
    for (; i + 64 <= bytes; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + i), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + i + 32), b);
    }
    std::memcpy(d + i, s + i, bytes - i);
}
#endif

void copySse2(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes)
{
#if defined(__SSE2__)
    std::size_t i = (16 - (reinterpret_cast<std::uintptr_t>(d) & 15)) & 15;
    if (i > bytes)
        i = bytes;
    std::memcpy(d, s, i);
    for (; i + 64 <= bytes; i += 64) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
        __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
    }
    // Whole 16-byte blocks left after the 64-byte loop still stream; only the last few bytes go
    // through memcpy.
    for (; i + 16 <= bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    std::memcpy(d + i, s + i, bytes - i);
#else
    std::memcpy(d, s, bytes);
#endif
}

using Copy = void (*)(std::uint8_t*, const std::uint8_t*, std::size_t);

Copy copyFor(StreamingStores stores)
{
    switch (stores) {
#if defined(BIVISTA_WIDE_STREAMS)
    case StreamingStores::avx512:
        return copyAvx512;
    case StreamingStores::avx:
        return copyAvx;
#endif
    // sse2 lands here, and so do the wide variants when they are not compiled in.
    default:
        return copySse2;
    }
}

} // namespace

std::vector<StreamingStores> streamingStoresThisMachineRuns()
{
    // Ordered narrow to wide, so back() is the widest; sse2 is always listed, and copySse2 itself
    // falls back to memcpy where SSE2 is not compiled in.
    std::vector<StreamingStores> stores {StreamingStores::sse2};
#if defined(BIVISTA_WIDE_STREAMS)
    if (__builtin_cpu_supports("avx"))
        stores.push_back(StreamingStores::avx);
    if (__builtin_cpu_supports("avx512f"))
        stores.push_back(StreamingStores::avx512);
#endif
    return stores;
}

void streamingCopy(void* destination, const void* source, std::size_t bytes)
{
    // Chosen on the first call only; initialization of a local static is thread-safe in C++.
    static const Copy copy = copyFor(streamingStoresThisMachineRuns().back());
    copy(static_cast<std::uint8_t*>(destination), static_cast<const std::uint8_t*>(source), bytes);
}

void streamingCopyWith(StreamingStores stores, void* destination, const void* source, std::size_t bytes)
{
    copyFor(stores)(static_cast<std::uint8_t*>(destination), static_cast<const std::uint8_t*>(source), bytes);
}

} // namespace corevideo
