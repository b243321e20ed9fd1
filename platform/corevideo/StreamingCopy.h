#pragma once
// Copies for whole pictures that another thread reads next (a camera picture, a rendered output):
// on x86 the stores bypass the cache, so writing a picture costs no read of its old contents and
// does not push the writer's own working data out of the cache. A picture of 1080×1920 is 8 MB,
// larger than a core's cache, so the reader finds it in memory either way.
//
// The stores are as wide as the processor has, a whole 64-byte line at a time where it can: with
// narrower ones a line is written a quarter at a time, and while other cores read memory the
// quarters wait for each other (a window's synthetic cameras spent half again as long on their
// pictures).

#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corevideo {

void streamingCopy(void* destination, const void* source, std::size_t bytes);

// The store widths this machine runs, narrowest first, and a copy with each, so that tests hold
// them all to the same result.
enum class StreamingStores { sse2, avx, avx512 };
std::vector<StreamingStores> streamingStoresThisMachineRuns();
void streamingCopyWith(StreamingStores stores, void* destination, const void* source, std::size_t bytes);

// Orders the streaming stores before whatever follows (the hand-over to another thread).
inline void streamingFence()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace corevideo
