#pragma once
// What the renderer keeps between frames, owned by a CIContext: a pool of scratch buffers, a cache
// of rendered constant recipes and a cache of Lanczos taps. All of it is safe to use from several
// threads at once; one mutex guards it, and nothing is called out with it held.
//
// Scratch buffers are leased and come back to the pool when the lease ends, so a warmed-up frame
// allocates no pixel memory. The result cache keeps the pixels of recipes built from constant
// sources only (scaled and tinted masks and frames), keyed by the recipe's structure and the
// rectangle, most recently used first, within a bound on entries and bytes; a reader holds the
// pixels it reads, so eviction never pulls them from under it. Lanczos taps are designed once per
// size and position.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/coreimage/detail/Raster.h"

namespace coreimage::detail {

struct LanczosTaps;

class RenderResources {
public:
    // A scratch buffer of at least `bytes`, 64-byte aligned, returned to the pool by the lease; or
    // a hold on cached pixels, kept while the lease lives.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept { *this = std::move(other); }
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();
        std::uint8_t* data() const { return m_data; }
        void holdCached(std::shared_ptr<const std::vector<std::uint8_t>> cached) { m_cached = std::move(cached); }

    private:
        friend class RenderResources;
        RenderResources* m_owner = nullptr;
        std::uint8_t* m_data = nullptr;
        std::size_t m_capacity = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> m_cached;
    };

    RenderResources() = default;
    ~RenderResources();
    RenderResources(const RenderResources&) = delete;
    RenderResources& operator=(const RenderResources&) = delete;

    Lease lease(std::size_t bytes);

    // The taps of designLanczosTaps for these arguments, designed on the first request.
    std::shared_ptr<const LanczosTaps> taps(double inStart, double inEnd, int outStart, int outEnd, int from, int to, int clampMin, int clampMax);

    std::shared_ptr<const std::vector<std::uint8_t>> cached(std::uint64_t key, const IRect& rect);
    void storeCached(std::uint64_t key, const IRect& rect, std::shared_ptr<const std::vector<std::uint8_t>> pixels);

    // How many scratch buffers were ever allocated, and how many results are cached.
    std::size_t scratchAllocations() const;
    std::size_t cachedResults() const;

private:
    void giveBack(std::uint8_t* data, std::size_t capacity);

    mutable std::mutex m_mutex;
    std::vector<std::pair<std::uint8_t*, std::size_t>> m_idle;
    std::size_t m_allocations = 0;
    std::map<std::tuple<double, double, int, int, int, int, int, int>, std::shared_ptr<const LanczosTaps>> m_taps;
    struct CacheEntry {
        std::uint64_t key;
        IRect rect;
        std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    };
    std::list<CacheEntry> m_cache; // most recently used first
    std::size_t m_cacheBytes = 0;
};

} // namespace coreimage::detail
