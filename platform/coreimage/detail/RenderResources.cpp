/*
 * Keeps the renderer's reusable memory behind one mutex: a pool of 64-byte-aligned scratch buffers
 * that leases hand back on release, a most-recently-used list of cached result pixels bounded by
 * entry count and total bytes, and a map of Lanczos taps keyed by every argument of their design.
 * Allocation and tap design run outside the lock, so only list and map edits are serialised.
 */
#include "platform/coreimage/detail/RenderResources.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/coreimage/detail/Lanczos.h"

namespace coreimage::detail {

RenderResources::Lease& RenderResources::Lease::operator=(Lease&& other) noexcept
{
    // The buffer this lease already holds goes back to the pool before the other's is taken; the
    // exchanges null the source so its destructor returns nothing.
    if (this != &other) {
        if (m_owner && m_data)
            m_owner->giveBack(m_data, m_capacity);
        m_owner = std::exchange(other.m_owner, nullptr);
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_cached = std::move(other.m_cached);
    }
    return *this;
}

RenderResources::Lease::~Lease()
{
    if (m_owner && m_data)
        m_owner->giveBack(m_data, m_capacity);
}

// Only idle buffers are freed here, so every lease must end before its resources are destroyed.
RenderResources::~RenderResources()
{
    for (auto& [data, capacity] : m_idle)
        std::free(data);
}

RenderResources::Lease RenderResources::lease(std::size_t bytes)
{
    // Rounds up to a multiple of 64, as aligned_alloc needs the size to be a multiple of the
    // alignment: 100 becomes 128, and 0 becomes 64.
    bytes = std::max<std::size_t>(64, (bytes + 63) / 64 * 64);
    Lease lease;
    lease.m_owner = this;
    {
        std::lock_guard lock(m_mutex);
        // The smallest idle buffer that fits, so that large buffers stay for large requests.
        auto best = m_idle.end();
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it)
            if (it->second >= bytes && (best == m_idle.end() || it->second < best->second))
                best = it;
        if (best != m_idle.end()) {
            lease.m_data = best->first;
            lease.m_capacity = best->second;
            m_idle.erase(best);
            return lease;
        }
        ++m_allocations;
    }
    // Allocated after the lock is released, so other threads are not held up.
    lease.m_data = static_cast<std::uint8_t*>(std::aligned_alloc(64, bytes));
    if (!lease.m_data)
        throw std::bad_alloc();
    lease.m_capacity = bytes;
    return lease;
}

void RenderResources::giveBack(std::uint8_t* data, std::size_t capacity)
{
    std::lock_guard lock(m_mutex);
    m_idle.emplace_back(data, capacity);
}

std::size_t RenderResources::scratchAllocations() const
{
    std::lock_guard lock(m_mutex);
    return m_allocations;
}

std::size_t RenderResources::cachedResults() const
{
    std::lock_guard lock(m_mutex);
    return m_cache.size();
}

std::shared_ptr<const std::vector<std::uint8_t>> RenderResources::cached(std::uint64_t key, const IRect& rect)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->key == key && it->rect == rect) {
            // Splicing moves the hit to the front without copying; the returned shared pointer
            // keeps the pixels alive even if they are evicted later.
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front().pixels;
        }
    }
    return nullptr;
}

void RenderResources::storeCached(std::uint64_t key, const IRect& rect, std::shared_ptr<const std::vector<std::uint8_t>> pixels)
{
    constexpr std::size_t kMaxEntries = 32;
    constexpr std::size_t kMaxBytes = 64u << 20;
    std::lock_guard lock(m_mutex);
    m_cacheBytes += pixels->size();
    m_cache.push_front({key, rect, std::move(pixels)});
    // The entry just stored always stays, even when it alone exceeds the byte bound; older entries
    // are dropped from the back.
    while (m_cache.size() > 1 && (m_cache.size() > kMaxEntries || m_cacheBytes > kMaxBytes)) {
        m_cacheBytes -= m_cache.back().pixels->size();
        m_cache.pop_back();
    }
}

std::shared_ptr<const LanczosTaps> RenderResources::taps(double inStart, double inEnd, int outStart, int outEnd, int from, int to,
    int clampMin, int clampMax)
{
    auto key = std::make_tuple(inStart, inEnd, outStart, outEnd, from, to, clampMin, clampMax);
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_taps.find(key); it != m_taps.end())
            return it->second;
    }
    // Designed without the lock: another thread may design the same taps meanwhile, and either
    // result serves.
    auto taps = std::make_shared<const LanczosTaps>(designLanczosTaps(inStart, inEnd, outStart, outEnd, from, to, clampMin, clampMax));
    std::lock_guard lock(m_mutex);
    // The whole map is dropped at once; taps already handed out stay valid through their shared
    // pointers.
    if (m_taps.size() >= 256) // sizes come and go rarely; a bound keeps odd uses from piling up
        m_taps.clear();
    m_taps.emplace(key, taps);
    return taps;
}

} // namespace coreimage::detail
