#pragma once
// The renderer behind CIContext. It evaluates a recipe for a rectangle of whole pixels in Core
// Image coordinates into a raster of premultiplied 8-bit BGRA whose first row is the rectangle's
// top (largest y), as a pixel buffer's is.
//
// Intermediate pictures live in scratch buffers leased from a pool that the context owns, so a
// warmed-up frame allocates no pixel memory. Results of recipes built from constant sources only
// (scaled and tinted masks and frames) are kept in a small cache keyed by the recipe's structure
// and the rectangle, and read in place on later frames. Lanczos coefficients are computed once per
// size. All of it is safe to use from several threads at once.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/coreimage/detail/Node.h"

namespace coreimage::detail {

struct IRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    IRect intersect(const IRect& o) const;
    bool contains(const IRect& o) const { return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h; }
    bool operator==(const IRect&) const = default;
    auto operator<=>(const IRect&) const = default;
};

// The whole pixels an extent touches (an infinite extent gives a very large rectangle).
IRect pixelRect(const CGRect& rect);

struct Raster {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0, height = 0;
};

struct ConstRaster {
    const std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0, height = 0;
};

// Horizontal or vertical Lanczos-3 taps of one axis, for the output indices from…to − 1: for the
// i-th of them, the weights of source indices start[i] … start[i] + count[i] − 1 (clamped to the
// source, edge pixels repeated).
struct LanczosTaps {
    std::vector<int> start;
    std::vector<int> count;
    std::vector<int> offset; // into weights
    std::vector<float> weights;
    std::vector<float> weightsTimesFour; // each weight four times, once per channel of a pixel
    int maxCount = 0;
};

class RenderResources {
public:
    // A scratch buffer of at least `bytes`, 64-byte aligned, returned to the pool by the lease.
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

    std::shared_ptr<const LanczosTaps> taps(double inStart, double inEnd, int outStart, int outEnd, int from, int to, int clampMin, int clampMax);

    std::shared_ptr<const std::vector<std::uint8_t>> cached(std::uint64_t key, const IRect& rect);
    void storeCached(std::uint64_t key, const IRect& rect, std::shared_ptr<const std::vector<std::uint8_t>> pixels);

    // How many scratch buffers were ever allocated, and how many results are cached.
    std::size_t scratchAllocations() const;
    std::size_t cachedResults() const;
    void clearCaches();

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

// Fills every pixel of `dst` (the picture of `node` over `region`; transparent outside its extent).
void renderNode(RenderResources& resources, const Node& node, const IRect& region, const Raster& dst);

} // namespace coreimage::detail
