#pragma once
// Copies for whole pictures that another thread reads next (a camera picture, a rendered output):
// on x86 the stores bypass the cache, so writing a picture costs no read of its old contents and
// does not push the writer's own working data out of the cache. A picture of 1080×1920 is 8 MB,
// larger than a core's cache, so the reader finds it in memory either way.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corevideo {

inline void streamingCopy(void* destination, const void* source, std::size_t bytes)
{
#if defined(__SSE2__)
    auto* d = static_cast<std::uint8_t*>(destination);
    const auto* s = static_cast<const std::uint8_t*>(source);
    std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(d) & 15)) & 15;
    if (head > bytes)
        head = bytes;
    std::memcpy(d, s, head);
    std::size_t i = head;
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
    for (; i + 16 <= bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    std::memcpy(d + i, s + i, bytes - i);
#else
    std::memcpy(destination, source, bytes);
#endif
}

// Orders the streaming stores before whatever follows (the hand-over to another thread).
inline void streamingFence()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace corevideo
