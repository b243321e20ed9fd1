#include "platform/coreimage/detail/Render.h"

#include "platform/coreimage/detail/Kernels.h"
#include "platform/corevideo/StreamingCopy.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#include "platform/uikit/UIImage.h"

namespace coreimage::detail {

IRect IRect::intersect(const IRect& o) const
{
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
    if (x1 <= x0 || y1 <= y0)
        return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

IRect pixelRect(const CGRect& rect)
{
    constexpr double kLimit = 1 << 28;
    if (rect.isEmpty())
        return {};
    if (rect.isInfinite())
        return {int(-kLimit), int(-kLimit), int(2 * kLimit), int(2 * kLimit)};
    CGRect r = rect.integral();
    double x0 = std::clamp(r.minX(), -kLimit, kLimit), x1 = std::clamp(r.maxX(), -kLimit, kLimit);
    double y0 = std::clamp(r.minY(), -kLimit, kLimit), y1 = std::clamp(r.maxY(), -kLimit, kLimit);
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

// ---- resources ------------------------------------------------------------------------------

RenderResources::Lease& RenderResources::Lease::operator=(Lease&& other) noexcept
{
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

RenderResources::~RenderResources()
{
    for (auto& [data, capacity] : m_idle)
        std::free(data);
}

RenderResources::Lease RenderResources::lease(std::size_t bytes)
{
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

void RenderResources::clearCaches()
{
    std::lock_guard lock(m_mutex);
    m_cache.clear();
    m_cacheBytes = 0;
    m_taps.clear();
}

std::shared_ptr<const std::vector<std::uint8_t>> RenderResources::cached(std::uint64_t key, const IRect& rect)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->key == key && it->rect == rect) {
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
    while (m_cache.size() > 1 && (m_cache.size() > kMaxEntries || m_cacheBytes > kMaxBytes)) {
        m_cacheBytes -= m_cache.back().pixels->size();
        m_cache.pop_back();
    }
}

namespace {

double lanczos3(double x)
{
    x = std::fabs(x);
    if (x < 1e-9)
        return 1;
    if (x >= 3)
        return 0;
    double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

} // namespace

std::shared_ptr<const LanczosTaps> RenderResources::taps(double inStart, double inEnd, int outStart, int outEnd, int from, int to,
    int clampMin, int clampMax)
{
    auto key = std::make_tuple(inStart, inEnd, outStart, outEnd, from, to, clampMin, clampMax);
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_taps.find(key); it != m_taps.end())
            return it->second;
    }
    auto taps = std::make_shared<LanczosTaps>();
    int outCount = outEnd - outStart;
    double step = (inEnd - inStart) / outCount; // source pixels per output pixel
    double filterScale = std::max(1.0, step);
    double support = 3 * filterScale;
    std::vector<double> local;
    for (int i = from - outStart; i < to - outStart; ++i) {
        double u = inStart + (i + 0.5) * step;
        int first = static_cast<int>(std::floor(u - support));
        int last = static_cast<int>(std::ceil(u + support));
        int lo = std::clamp(first, clampMin, clampMax - 1);
        int hi = std::clamp(last, clampMin, clampMax - 1);
        local.assign(static_cast<std::size_t>(hi - lo + 1), 0.0);
        double sum = 0;
        for (int j = first; j <= last; ++j) {
            double w = lanczos3((j + 0.5 - u) / filterScale);
            if (w == 0)
                continue;
            local[static_cast<std::size_t>(std::clamp(j, clampMin, clampMax - 1) - lo)] += w;
            sum += w;
        }
        // Trim zero weights at both ends so the inner loops do no useless work.
        std::size_t b = 0, e = local.size();
        while (b < e && local[b] == 0)
            ++b;
        while (e > b && local[e - 1] == 0)
            --e;
        if (b == e) { // cannot happen for a non-empty source, but keep the output defined
            b = 0;
            e = 1;
            local[0] = sum = 1;
        }
        taps->start.push_back(lo + static_cast<int>(b));
        taps->count.push_back(static_cast<int>(e - b));
        taps->offset.push_back(static_cast<int>(taps->weights.size()));
        for (std::size_t k = b; k < e; ++k) {
            float w = static_cast<float>(local[k] / sum);
            taps->weights.push_back(w);
            taps->weightsTimesFour.insert(taps->weightsTimesFour.end(), {w, w, w, w});
        }
        taps->maxCount = std::max(taps->maxCount, static_cast<int>(e - b));
    }
    std::lock_guard lock(m_mutex);
    if (m_taps.size() >= 256) // sizes come and go rarely; a bound keeps odd uses from piling up
        m_taps.clear();
    m_taps.emplace(key, taps);
    return taps;
}

// ---- helpers -----------------------------------------------------------------------------------

namespace {

Raster subRaster(const Raster& dst, const IRect& region, const IRect& inner)
{
    int dx = inner.x - region.x;
    int dy = (region.y + region.h) - (inner.y + inner.h);
    return {dst.data + dy * dst.stride + dx * 4, dst.stride, inner.w, inner.h};
}

ConstRaster subRaster(const ConstRaster& src, const IRect& region, const IRect& inner)
{
    int dx = inner.x - region.x;
    int dy = (region.y + region.h) - (inner.y + inner.h);
    return {src.data + dy * src.stride + dx * 4, src.stride, inner.w, inner.h};
}

constexpr std::size_t kStreamingCopyBytes = 4u << 20;

void clear(const Raster& dst)
{
    for (int r = 0; r < dst.height; ++r)
        std::memset(dst.data + r * dst.stride, 0, static_cast<std::size_t>(dst.width) * 4);
}

void copy(const ConstRaster& src, const Raster& dst)
{
    const std::size_t rowBytes = static_cast<std::size_t>(dst.width) * 4;
    // A whole picture (the main camera's, under a window) bypasses the cache; a small region is
    // usually read again at once.
    if (rowBytes * static_cast<std::size_t>(dst.height) >= kStreamingCopyBytes) {
        for (int r = 0; r < dst.height; ++r)
            corevideo::streamingCopy(dst.data + r * dst.stride, src.data + r * src.stride, rowBytes);
        corevideo::streamingFence();
        return;
    }
    for (int r = 0; r < dst.height; ++r)
        std::memcpy(dst.data + r * dst.stride, src.data + r * src.stride, rowBytes);
}

using PixelQuad = std::uint32_t __attribute__((vector_size(16)));

PixelQuad reversed(PixelQuad quad)
{
#if defined(__clang__)
    return __builtin_shufflevector(quad, quad, 3, 2, 1, 0);
#else
    return __builtin_shuffle(quad, PixelQuad {3, 2, 1, 0});
#endif
}

bool nearInteger(double v)
{
    return std::fabs(v - std::round(v)) < 1e-6;
}

bool isWholePixelTranslation(const CGAffineTransform& t)
{
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && nearInteger(t.tx) && nearInteger(t.ty);
}

// The pixels a crop keeps: those whose centre lies inside the rectangle.
IRect cropPixels(const CGRect& rect)
{
    if (rect.isInfinite())
        return pixelRect(rect);
    double x0 = std::ceil(rect.minX() - 0.5 - 1e-6), x1 = std::ceil(rect.maxX() - 0.5 - 1e-6);
    double y0 = std::ceil(rect.minY() - 0.5 - 1e-6), y1 = std::ceil(rect.maxY() - 0.5 - 1e-6);
    constexpr double kLimit = 1 << 28;
    x0 = std::clamp(x0, -kLimit, kLimit);
    x1 = std::clamp(x1, -kLimit, kLimit);
    y0 = std::clamp(y0, -kLimit, kLimit);
    y1 = std::clamp(y1, -kLimit, kLimit);
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

// Where a node can have non-transparent pixels, in whole pixels.
IRect coverage(const Node& node)
{
    if (node.kind == NodeKind::crop)
        return cropPixels(node.rect).intersect(coverage(*node.inputs[0]));
    if (node.kind == NodeKind::affine && isWholePixelTranslation(node.transform)) {
        IRect in = coverage(*node.inputs[0]);
        return {in.x + int(std::round(node.transform.tx)), in.y + int(std::round(node.transform.ty)), in.w, in.h};
    }
    return pixelRect(node.extent);
}

std::uint8_t clampByte(float v)
{
    return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.f, 255.f));
}

void blendOver(const ConstRaster& src, const Raster& dst)
{
    // pixman's a8r8g8b8 is BGRA in memory on a little-endian machine; it never writes the source.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, src.width, src.height,
        reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(src.data)), static_cast<int>(src.stride));
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, dst.width, dst.height,
        reinterpret_cast<std::uint32_t*>(dst.data), static_cast<int>(dst.stride));
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, dst.width, dst.height);
    pixman_image_unref(s);
    pixman_image_unref(d);
}

class Renderer {
public:
    explicit Renderer(RenderResources& resources) : m_res(resources) { }

    void render(const Node& node, const IRect& region, const Raster& dst);
    // The node's pixels over `region`, read in place where possible, else rendered into `lease`.
    ConstRaster view(const Node& node, const IRect& region, RenderResources::Lease& lease);

private:
    void renderInside(const Node& node, const IRect& region, const Raster& dst);
    void renderAffine(const Node& node, const IRect& region, const Raster& dst);
    void renderFractionalTranslation(const Node& input, double tx, double ty, const IRect& region, const Raster& dst);
    void renderLanczos(const Node& node, const IRect& region, const Raster& dst);
    void renderBlendWithMask(const Node& node, const IRect& region, const Raster& dst);
    void renderPerPixel(const Node& node, const IRect& region, const Raster& dst);
    void renderPixellate(const Node& node, const IRect& region, const Raster& dst);

    RenderResources& m_res;
};

ConstRaster sourceRaster(const Node& node)
{
    if (node.kind == NodeKind::pixelBuffer)
        return {node.buffer->baseAddress(), static_cast<std::ptrdiff_t>(node.buffer->bytesPerRow()), node.buffer->width(), node.buffer->height()};
    const auto& image = *node.bitmap;
    return {image.pixels().data(), static_cast<std::ptrdiff_t>(image.pixelWidth()) * 4, image.pixelWidth(), image.pixelHeight()};
}

ConstRaster sourceRegion(const Node& node, const IRect& region)
{
    ConstRaster whole = sourceRaster(node);
    IRect bounds {0, 0, whole.width, whole.height};
    return subRaster(whole, bounds, region);
}

void Renderer::render(const Node& node, const IRect& region, const Raster& dst)
{
    if (region.empty())
        return;
    IRect inside = coverage(node).intersect(region);
    if (inside.empty()) {
        clear(dst);
        return;
    }
    if (!(inside == region))
        clear(dst);
    Raster target = subRaster(dst, region, inside);
    if (node.constantKey && node.kind != NodeKind::bitmap && node.kind != NodeKind::color && node.kind != NodeKind::empty) {
        RenderResources::Lease lease;
        copy(view(node, inside, lease), target);
        return;
    }
    renderInside(node, inside, target);
}

ConstRaster Renderer::view(const Node& node, const IRect& region, RenderResources::Lease& lease)
{
    IRect cover = coverage(node);
    if (cover.contains(region)) {
        switch (node.kind) {
        case NodeKind::pixelBuffer:
        case NodeKind::bitmap:
            return sourceRegion(node, region);
        case NodeKind::crop:
            return view(*node.inputs[0], region, lease);
        case NodeKind::affine:
            if (isWholePixelTranslation(node.transform)) {
                IRect shifted {region.x - int(std::round(node.transform.tx)), region.y - int(std::round(node.transform.ty)), region.w, region.h};
                return view(*node.inputs[0], shifted, lease);
            }
            break;
        default:
            break;
        }
    }
    std::size_t stride = static_cast<std::size_t>(region.w) * 4;
    if (node.constantKey && node.kind != NodeKind::empty) {
        auto pixels = m_res.cached(*node.constantKey, region);
        if (!pixels) {
            auto made = std::make_shared<std::vector<std::uint8_t>>(stride * static_cast<std::size_t>(region.h));
            Raster target {made->data(), static_cast<std::ptrdiff_t>(stride), region.w, region.h};
            IRect inside = cover.intersect(region);
            if (!inside.empty())
                renderInside(node, inside, subRaster(target, region, inside));
            m_res.storeCached(*node.constantKey, region, made);
            pixels = made;
        }
        ConstRaster result {pixels->data(), static_cast<std::ptrdiff_t>(stride), region.w, region.h};
        lease.holdCached(std::move(pixels));
        return result;
    }
    lease = m_res.lease(stride * static_cast<std::size_t>(region.h));
    Raster target {lease.data(), static_cast<std::ptrdiff_t>(stride), region.w, region.h};
    render(node, region, target);
    return {target.data, target.stride, target.width, target.height};
}

void Renderer::renderInside(const Node& node, const IRect& region, const Raster& dst)
{
    switch (node.kind) {
    case NodeKind::empty:
        clear(dst);
        return;
    case NodeKind::pixelBuffer:
    case NodeKind::bitmap:
        copy(sourceRegion(node, region), dst);
        return;
    case NodeKind::color: {
        std::uint8_t px[4];
        for (int i = 0; i < 4; ++i)
            px[i] = clampByte(node.premultipliedBGRA[i]);
        std::uint32_t value;
        std::memcpy(&value, px, 4);
        for (int r = 0; r < dst.height; ++r) {
            auto* row = reinterpret_cast<std::uint32_t*>(dst.data + r * dst.stride);
            std::fill(row, row + dst.width, value);
        }
        return;
    }
    case NodeKind::crop:
        render(*node.inputs[0], region, dst);
        return;
    case NodeKind::affine:
        renderAffine(node, region, dst);
        return;
    case NodeKind::over: {
        render(*node.inputs[1], region, dst);
        IRect front = coverage(*node.inputs[0]).intersect(region);
        if (front.empty())
            return;
        RenderResources::Lease lease;
        ConstRaster src = view(*node.inputs[0], front, lease);
        blendOver(src, subRaster(dst, region, front));
        return;
    }
    case NodeKind::lanczos:
        renderLanczos(node, region, dst);
        return;
    case NodeKind::blendWithMask:
        renderBlendWithMask(node, region, dst);
        return;
    case NodeKind::multiply:
    case NodeKind::colorMatrix:
    case NodeKind::hueAdjust:
    case NodeKind::highlightShadow:
        renderPerPixel(node, region, dst);
        return;
    case NodeKind::pixellate:
    case NodeKind::hexagonalPixellate:
        renderPixellate(node, region, dst);
        return;
    }
}

void Renderer::renderAffine(const Node& node, const IRect& region, const Raster& dst)
{
    const Node& input = *node.inputs[0];
    const CGAffineTransform& t = node.transform;
    if (isWholePixelTranslation(t)) {
        IRect shifted {region.x - int(std::round(t.tx)), region.y - int(std::round(t.ty)), region.w, region.h};
        render(input, shifted, dst);
        return;
    }
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1) {
        renderFractionalTranslation(input, t.tx, t.ty, region, dst);
        return;
    }
    CGAffineTransform inv = t.inverted();
    CGRect needed = inv.apply(CGRect {double(region.x), double(region.y), double(region.w), double(region.h)});
    IRect src = pixelRect(CGRect {needed.x - 1, needed.y - 1, needed.width + 2, needed.height + 2}).intersect(coverage(input));
    if (src.empty()) {
        clear(dst);
        return;
    }
    RenderResources::Lease lease;
    ConstRaster in = view(input, src, lease);
    auto pixel = [&](int x, int y) -> const std::uint8_t* { // CI coordinates; null outside
        if (x < src.x || y < src.y || x >= src.x + src.w || y >= src.y + src.h)
            return nullptr;
        return in.data + (src.y + src.h - 1 - y) * in.stride + (x - src.x) * 4;
    };
    // Quarter turns, flips and whole-pixel moves land on pixel centres: take them exactly.
    auto unit = [](double v) { return v == 0 || v == 1 || v == -1; };
    bool exact = unit(t.a) && unit(t.b) && unit(t.c) && unit(t.d) && nearInteger(t.tx) && nearInteger(t.ty);
    if (exact) {
        // Along an output row the source moves by (inv.a, inv.b), one whole pixel or none each
        // way, so a row is a strided copy between the columns where the source is inside.
        const int stepX = int(inv.a), stepY = int(inv.b);
        const std::ptrdiff_t step = std::ptrdiff_t(stepX) * 4 - std::ptrdiff_t(stepY) * in.stride;
        // The columns c of [0, width) where first + delta·c stays in [low, high).
        auto inside = [width = region.w](int first, int delta, int low, int high, int& begin, int& end) {
            if (delta == 0) {
                bool in = first >= low && first < high;
                begin = 0;
                end = in ? width : 0;
                return;
            }
            int a = delta > 0 ? low - first : first - (high - 1);
            int b = delta > 0 ? high - first : first - low + 1;
            begin = std::clamp(a, 0, width);
            end = std::clamp(b, 0, width);
        };
        for (int r = 0; r < region.h; ++r) {
            int y = region.y + region.h - 1 - r;
            std::uint8_t* out = dst.data + r * dst.stride;
            CGPoint p = inv.apply(CGPoint {region.x + 0.5, y + 0.5});
            const int x0 = int(std::floor(p.x)), y0 = int(std::floor(p.y));
            int bx = 0, ex = 0, by = 0, ey = 0;
            inside(x0, stepX, src.x, src.x + src.w, bx, ex);
            inside(y0, stepY, src.y, src.y + src.h, by, ey);
            const int begin = std::max(bx, by), end = std::max(begin, std::min(ex, ey));
            std::memset(out, 0, std::size_t(begin) * 4);
            std::memset(out + std::size_t(end) * 4, 0, std::size_t(region.w - end) * 4);
            if (begin == end)
                continue;
            const std::uint8_t* s = pixel(x0 + stepX * begin, y0 + stepY * begin);
            std::uint8_t* o = out + std::size_t(begin) * 4;
            const int count = end - begin;
            if (step == 4) {
                std::memcpy(o, s, std::size_t(count) * 4);
                continue;
            }
            if (step == -4) {
                // A mirrored row (the front camera's picture each frame): four pixels at a time.
                int i = 0;
                for (; i + 4 <= count; i += 4) {
                    PixelQuad quad;
                    std::memcpy(&quad, s - std::ptrdiff_t(i + 3) * 4, sizeof quad);
                    quad = reversed(quad);
                    std::memcpy(o + std::ptrdiff_t(i) * 4, &quad, sizeof quad);
                }
                for (; i < count; ++i)
                    std::memcpy(o + std::ptrdiff_t(i) * 4, s - std::ptrdiff_t(i) * 4, 4);
                continue;
            }
            for (int i = 0; i < count; ++i, o += 4, s += step)
                std::memcpy(o, s, 4);
        }
        return;
    }
    for (int r = 0; r < region.h; ++r) {
        int y = region.y + region.h - 1 - r;
        std::uint8_t* out = dst.data + r * dst.stride;
        for (int c = 0; c < region.w; ++c, out += 4) {
            CGPoint p = inv.apply(CGPoint {region.x + c + 0.5, y + 0.5});
            double fx = p.x - 0.5, fy = p.y - 0.5;
            int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
            double ax = fx - x0, ay = fy - y0;
            const std::uint8_t* q[4] = {pixel(x0, y0), pixel(x0 + 1, y0), pixel(x0, y0 + 1), pixel(x0 + 1, y0 + 1)};
            double w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
            for (int ch = 0; ch < 4; ++ch) {
                double v = 0;
                for (int k = 0; k < 4; ++k)
                    if (q[k])
                        v += w[k] * q[k][ch];
                out[ch] = clampByte(static_cast<float>(v));
            }
        }
    }
}

// A move by a fraction of a pixel: every output pixel mixes the same four neighbours with the same
// weights, so it is two row blends (vertical, then horizontal) with 8-bit weights.
void Renderer::renderFractionalTranslation(const Node& input, double tx, double ty, const IRect& region, const Raster& dst)
{
    // Output pixel X samples source columns X + ix (weight 1 − ax) and X + ix + 1 (weight ax).
    double fx = std::floor(-tx), fy = std::floor(-ty);
    int ix = int(fx), iy = int(fy);
    unsigned wx = unsigned(std::lround((-tx - fx) * 256)), wy = unsigned(std::lround((-ty - fy) * 256));
    const int spanX = region.x + ix;
    const int spanW = region.w + (wx ? 1 : 0);
    IRect need {spanX, region.y + iy, spanW, region.h + (wy ? 1 : 0)};
    IRect src = need.intersect(coverage(input));
    if (src.empty()) {
        clear(dst);
        return;
    }
    RenderResources::Lease lease;
    ConstRaster in = view(input, src, lease);
    const std::size_t spanBytes = static_cast<std::size_t>(spanW) * 4;
    const bool fullWidth = src.x == spanX && src.w == spanW;
    // Three padded rows: the two sources when they need padding, and the vertical blend.
    RenderResources::Lease rowsLease = m_res.lease(spanBytes * 3);
    std::uint8_t* padA = rowsLease.data();
    std::uint8_t* padB = padA + spanBytes;
    std::uint8_t* mixed = padB + spanBytes;
    auto sourceRow = [&](int y, std::uint8_t* pad) -> const std::uint8_t* {
        if (y < src.y || y >= src.y + src.h) {
            std::memset(pad, 0, spanBytes);
            return pad;
        }
        const std::uint8_t* row = in.data + (src.y + src.h - 1 - y) * in.stride;
        if (fullWidth)
            return row;
        std::memset(pad, 0, spanBytes);
        std::memcpy(pad + (src.x - spanX) * 4, row, static_cast<std::size_t>(src.w) * 4);
        return pad;
    };
    const int rowBytes = region.w * 4;
    for (int r = 0; r < region.h; ++r) {
        int y = region.y + region.h - 1 - r + iy;
        std::uint8_t* out = dst.data + r * dst.stride;
        const std::uint8_t* a = sourceRow(y, padA);
        const std::uint8_t* vertical = a;
        if (wy) {
            const std::uint8_t* b = sourceRow(y + 1, padB);
            std::uint8_t* target = wx ? mixed : out;
            blendRows(a, b, target, 256 - wy, wy, wx ? spanW * 4 : rowBytes);
            vertical = target;
        }
        if (wx)
            blendRows(vertical, vertical + 4, out, 256 - wx, wx, rowBytes);
        else if (vertical != out)
            std::memcpy(out, vertical, static_cast<std::size_t>(rowBytes));
    }
}

void Renderer::renderLanczos(const Node& node, const IRect& region, const Raster& dst)
{
    const Node& input = *node.inputs[0];
    IRect out = pixelRect(node.extent);
    IRect in = coverage(input);
    if (in.empty()) {
        clear(dst);
        return;
    }
    CGRect e = input.extent;
    // Taps for the whole axis, kept for the next frames; for a huge enlargement only the region's.
    constexpr int kWholeAxisLimit = 16384;
    int hFrom = out.w <= kWholeAxisLimit ? out.x : region.x, hTo = out.w <= kWholeAxisLimit ? out.x + out.w : region.x + region.w;
    int vFrom = out.h <= kWholeAxisLimit ? out.y : region.y, vTo = out.h <= kWholeAxisLimit ? out.y + out.h : region.y + region.h;
    auto hTaps = m_res.taps(e.minX(), e.maxX(), out.x, out.x + out.w, hFrom, hTo, in.x, in.x + in.w);
    auto vTaps = m_res.taps(e.minY(), e.maxY(), out.y, out.y + out.h, vFrom, vTo, in.y, in.y + in.h);

    // The source rectangle the region needs.
    int cx0 = region.x - hFrom, cx1 = cx0 + region.w; // output columns, relative to the taps
    int ry0 = region.y - vFrom, ry1 = ry0 + region.h;
    int sx0 = hTaps->start[cx0], sx1 = sx0;
    for (int i = cx0; i < cx1; ++i) {
        sx0 = std::min(sx0, hTaps->start[i]);
        sx1 = std::max(sx1, hTaps->start[i] + hTaps->count[i]);
    }
    int sy0 = vTaps->start[ry0], sy1 = sy0;
    for (int i = ry0; i < ry1; ++i) {
        sy0 = std::min(sy0, vTaps->start[i]);
        sy1 = std::max(sy1, vTaps->start[i] + vTaps->count[i]);
    }
    IRect src {sx0, sy0, sx1 - sx0, sy1 - sy0};
    RenderResources::Lease srcLease;
    ConstRaster source = view(input, src, srcLease);

    // Source rows are widened to float once each, into a ring that holds the rows the current
    // output row needs; output rows go from the top down, so the window only moves one way.
    const int n = src.w * 4;
    const int ring = vTaps->maxCount + 1;
    const std::size_t rowFloats = (static_cast<std::size_t>(n) + 15) / 16 * 16;
    RenderResources::Lease ringLease = m_res.lease(rowFloats * sizeof(float) * static_cast<std::size_t>(ring + 1));
    float* ringRows = reinterpret_cast<float*>(ringLease.data());
    float* acc = ringRows + rowFloats * static_cast<std::size_t>(ring);
    int tagsStorage[64];
    std::vector<int> tagsFallback;
    int* tags = tagsStorage;
    if (ring > 64) {
        tagsFallback.resize(static_cast<std::size_t>(ring));
        tags = tagsFallback.data();
    }
    std::fill(tags, tags + ring, std::numeric_limits<int>::min());
    const float* rowPointersStorage[64];
    std::vector<const float*> rowPointersFallback;
    const float** rowPointers = rowPointersStorage;
    if (vTaps->maxCount > 64) {
        rowPointersFallback.resize(static_cast<std::size_t>(vTaps->maxCount));
        rowPointers = rowPointersFallback.data();
    }
    // Horizontal taps relative to the source rectangle.
    RenderResources::Lease startLease = m_res.lease(static_cast<std::size_t>(region.w) * sizeof(int));
    int* startRel = reinterpret_cast<int*>(startLease.data());
    for (int i = 0; i < region.w; ++i)
        startRel[i] = hTaps->start[cx0 + i] - src.x;

    for (int r = 0; r < region.h; ++r) {
        int oy = ry1 - 1 - r; // output row relative to the extent, top first
        int first = vTaps->start[oy], count = vTaps->count[oy];
        for (int k = 0; k < count; ++k) {
            int sy = first + k;
            int slot = ((sy % ring) + ring) % ring;
            float* slotRow = ringRows + rowFloats * static_cast<std::size_t>(slot);
            if (tags[slot] != sy) {
                const std::uint8_t* srow = source.data + (src.y + src.h - 1 - sy) * source.stride;
                widenRow(srow, slotRow, n);
                tags[slot] = sy;
            }
            rowPointers[k] = slotRow;
        }
        accumulateRows(acc, rowPointers, vTaps->weights.data() + vTaps->offset[oy], count, n);
        horizontalPass(acc, dst.data + r * dst.stride, startRel, hTaps->count.data() + cx0, hTaps->offset.data() + cx0,
            hTaps->weightsTimesFour.data(), region.w);
    }
}

void Renderer::renderBlendWithMask(const Node& node, const IRect& region, const Raster& dst)
{
    const Node& image = *node.inputs[0];
    const Node& mask = *node.inputs[1];
    const Node& background = *node.inputs[2];
    render(background, region, dst);
    IRect both = coverage(image).intersect(coverage(mask)).intersect(region);
    if (both.empty())
        return;
    RenderResources::Lease imageLease, maskLease;
    ConstRaster img = view(image, both, imageLease);
    ConstRaster m = view(mask, both, maskLease);
    Raster out = subRaster(dst, region, both);
    const bool hasBackground = background.kind != NodeKind::empty;
    for (int r = 0; r < both.h; ++r)
        blendWithMaskRow(img.data + r * img.stride, m.data + r * m.stride, out.data + r * out.stride, hasBackground, both.w);
}

// Straight colour of a premultiplied pixel, 0…1 (BGRA order kept).
void unpremultiply(const std::uint8_t* p, float out[4])
{
    float a = p[3] / 255.f;
    for (int i = 0; i < 3; ++i)
        out[i] = a > 0 ? std::min(1.f, p[i] / 255.f / a) : 0.f;
    out[3] = a;
}

void premultiply(const float in[4], std::uint8_t* p)
{
    float a = std::clamp(in[3], 0.f, 1.f);
    for (int i = 0; i < 3; ++i)
        p[i] = clampByte(std::clamp(in[i], 0.f, 1.f) * a * 255.f);
    p[3] = clampByte(a * 255.f);
}

void Renderer::renderPerPixel(const Node& node, const IRect& region, const Raster& dst)
{
    RenderResources::Lease lease, second;
    ConstRaster in = view(*node.inputs[0], region, lease);
    ConstRaster other {};
    if (node.kind == NodeKind::multiply)
        other = view(*node.inputs[1], region, second);

    // Hue rotation about the grey axis in YIQ.
    float hue[9] {};
    if (node.kind == NodeKind::hueAdjust) {
        float c = std::cos(float(node.angle)), s = std::sin(float(node.angle));
        // rgb → yiq, rotate i/q, yiq → rgb, folded into one matrix (rows r, g, b over r, g, b).
        const float toYiq[9] = {0.299f, 0.587f, 0.114f, 0.596f, -0.274f, -0.322f, 0.211f, -0.523f, 0.312f};
        const float toRgb[9] = {1.f, 0.956f, 0.621f, 1.f, -0.272f, -0.647f, 1.f, -1.106f, 1.703f};
        // The sign makes a positive angle turn red towards green, as a hue wheel goes.
        const float rot[9] = {1, 0, 0, 0, c, s, 0, -s, c};
        float tmp[9] {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    tmp[i * 3 + j] += rot[i * 3 + k] * toYiq[k * 3 + j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    hue[i * 3 + j] += toRgb[i * 3 + k] * tmp[k * 3 + j];
    }

    for (int r = 0; r < region.h; ++r) {
        const std::uint8_t* ip = in.data + r * in.stride;
        std::uint8_t* op = dst.data + r * dst.stride;
        for (int c = 0; c < region.w; ++c) {
            const std::uint8_t* p = ip + 4 * c;
            std::uint8_t* o = op + 4 * c;
            if (node.kind == NodeKind::multiply) {
                const std::uint8_t* q = other.data + r * other.stride + 4 * c;
                for (int i = 0; i < 4; ++i)
                    o[i] = static_cast<std::uint8_t>((p[i] * q[i] + 127) / 255);
                continue;
            }
            float bgra[4];
            unpremultiply(p, bgra);
            float rgba[4] = {bgra[2], bgra[1], bgra[0], bgra[3]};
            float res[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
            if (node.kind == NodeKind::colorMatrix) {
                for (int row = 0; row < 4; ++row) {
                    float v = node.matrix[16 + row];
                    for (int k = 0; k < 4; ++k)
                        v += node.matrix[row * 4 + k] * rgba[k];
                    res[row] = v;
                }
            } else if (node.kind == NodeKind::hueAdjust) {
                for (int row = 0; row < 3; ++row)
                    res[row] = hue[row * 3] * rgba[0] + hue[row * 3 + 1] * rgba[1] + hue[row * 3 + 2] * rgba[2];
            } else { // highlightShadow
                float l = 0.2126f * rgba[0] + 0.7152f * rgba[1] + 0.0722f * rgba[2];
                float sh = float(node.shadow), hi = float(node.highlight);
                float adjusted = std::clamp(l + sh * l * (1 - l) * (1 - l) - (1 - hi) * l * l * (1 - l), 0.f, 1.f);
                float k = l > 0 ? adjusted / l : 1.f;
                for (int i = 0; i < 3; ++i)
                    res[i] = rgba[i] * k;
            }
            float outBgra[4] = {res[2], res[1], res[0], res[3]};
            premultiply(outBgra, o);
        }
    }
}

void Renderer::renderPixellate(const Node& node, const IRect& region, const Raster& dst)
{
    const Node& input = *node.inputs[0];
    IRect cover = coverage(input);
    const double s = node.scale;
    IRect needed = pixelRect(CGRect {region.x - s, region.y - s, region.w + 2 * s, region.h + 2 * s}).intersect(cover);
    if (needed.empty()) {
        clear(dst);
        return;
    }
    RenderResources::Lease lease;
    ConstRaster in = view(input, needed, lease);
    const bool hex = node.kind == NodeKind::hexagonalPixellate;
    const double rowHeight = s * std::sqrt(3.0) / 2;
    for (int r = 0; r < region.h; ++r) {
        int y = region.y + region.h - 1 - r;
        std::uint8_t* op = dst.data + r * dst.stride;
        for (int c = 0; c < region.w; ++c) {
            double px = region.x + c + 0.5, py = y + 0.5;
            double cx, cy;
            if (!hex) {
                cx = node.center.x + (std::floor((px - node.center.x) / s) + 0.5) * s;
                cy = node.center.y + (std::floor((py - node.center.y) / s) + 0.5) * s;
            } else {
                // The nearest centre of a lattice of rows `rowHeight` apart, every other row shifted
                // by half a cell: check the two nearest rows.
                double best = 1e300;
                cx = px;
                cy = py;
                double rowIndex = std::floor((py - node.center.y) / rowHeight);
                for (double ri : {rowIndex, rowIndex + 1}) {
                    double rowY = node.center.y + ri * rowHeight;
                    double shift = std::fmod(std::fabs(ri), 2.0) == 1 ? s / 2 : 0;
                    double colX = node.center.x + shift + std::round((px - node.center.x - shift) / s) * s;
                    double d = (colX - px) * (colX - px) + (rowY - py) * (rowY - py);
                    if (d < best) {
                        best = d;
                        cx = colX;
                        cy = rowY;
                    }
                }
            }
            int sx = std::clamp(int(std::floor(cx)), needed.x, needed.x + needed.w - 1);
            int sy = std::clamp(int(std::floor(cy)), needed.y, needed.y + needed.h - 1);
            std::memcpy(op + 4 * c, in.data + (needed.y + needed.h - 1 - sy) * in.stride + (sx - needed.x) * 4, 4);
        }
    }
}

} // namespace

void renderNode(RenderResources& resources, const Node& node, const IRect& region, const Raster& dst)
{
    Renderer(resources).render(node, region, dst);
}

} // namespace coreimage::detail
