#include "platform/coreimage/detail/Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/coreimage/detail/Kernels.h"
#include "platform/coreimage/detail/Lanczos.h"
#include "platform/coreimage/detail/PixelFilters.h"
#include "platform/coreimage/detail/ReducedParts.h"
#include "platform/corevideo/StreamingCopy.h"
#include "platform/uikit/UIImage.h"

namespace coreimage::detail {

namespace {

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

void blendOver(const ConstRaster& src, const Raster& dst)
{
    for (int r = 0; r < dst.height; ++r)
        blendOverRow(src.data + r * src.stride, dst.data + r * dst.stride, dst.data + r * dst.stride, dst.width);
}

// Whether `view` shows the node's pixels over `region` where they are, without rendering them.
bool viewsInPlace(const Node& node, const IRect& region)
{
    if (!coverage(node).contains(region))
        return false;
    switch (node.kind) {
    case NodeKind::pixelBuffer:
    case NodeKind::bitmap:
        return true;
    case NodeKind::crop:
        return viewsInPlace(*node.inputs[0], region);
    case NodeKind::affine:
        return isWholePixelTranslation(node.transform)
            && viewsInPlace(*node.inputs[0],
                {region.x - int(std::round(node.transform.tx)), region.y - int(std::round(node.transform.ty)), region.w, region.h});
    default:
        return false;
    }
}

// `over` (the pixels over `front`, inside `region`) composited over `under` (over `region`) into
// `dst`, in one pass: the rows and columns outside `front` are copied, the rest blended, so the
// background is never written first and read back. A large result (a whole picture) is written
// with streaming stores, the rows `front` crosses too: each is made in `rowScratch` (a row's
// bytes) and copied out whole, so no part of the picture is read from memory before it is written.
void composeOver(const ConstRaster& under, const ConstRaster& over, const IRect& region, const IRect& front, const Raster& dst,
    std::uint8_t* rowScratch)
{
    constexpr std::size_t kStreamingCopyBytes = 4u << 20;
    const std::size_t rowBytes = static_cast<std::size_t>(region.w) * 4;
    const bool streaming = rowBytes * static_cast<std::size_t>(region.h) >= kStreamingCopyBytes;
    const int firstRow = (region.y + region.h) - (front.y + front.h), endRow = firstRow + front.h;
    const std::size_t left = static_cast<std::size_t>(front.x - region.x) * 4, middle = static_cast<std::size_t>(front.w) * 4;
    for (int r = 0; r < region.h; ++r) {
        const std::uint8_t* in = under.data + r * under.stride;
        std::uint8_t* out = dst.data + r * dst.stride;
        if (r < firstRow || r >= endRow) {
            if (streaming)
                corevideo::streamingCopy(out, in, rowBytes);
            else
                std::memcpy(out, in, rowBytes);
            continue;
        }
        std::uint8_t* row = streaming ? rowScratch : out;
        std::memcpy(row, in, left);
        blendOverRow(over.data + (r - firstRow) * over.stride, in + left, row + left, front.w);
        std::memcpy(row + left + middle, in + left + middle, rowBytes - left - middle);
        if (streaming)
            corevideo::streamingCopy(out, row, rowBytes);
    }
    if (streaming)
        corevideo::streamingFence();
}

// One walk over a recipe. `render` clears what the node cannot cover and has the rest drawn (a
// constant recipe by way of the result cache); `view` fetches an input's pixels for a node to read;
// `renderInside` draws a node's own pixels by its kind.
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
    void renderAxisScale(const Node& input, const CGAffineTransform& inv, const IRect& src, const IRect& region, const Raster& dst);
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
        clearRaster(dst);
        return;
    }
    // Only what the picture leaves uncovered (the bands beside a letterboxed preview): the rest is
    // written next.
    if (!(inside == region))
        clearOutside(dst, region, inside);
    Raster target = subRaster(dst, region, inside);
    if (node.constantKey && node.kind != NodeKind::bitmap && node.kind != NodeKind::color && node.kind != NodeKind::empty) {
        RenderResources::Lease lease;
        copyRaster(view(node, inside, lease), target);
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
        clearRaster(dst);
        return;
    case NodeKind::pixelBuffer:
    case NodeKind::bitmap:
        copyRaster(sourceRegion(node, region), dst);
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
        IRect front = coverage(*node.inputs[0]).intersect(region);
        // A background read in place (a camera picture under a window) is copied and blended in
        // one pass.
        if (!front.empty() && viewsInPlace(*node.inputs[1], region)) {
            RenderResources::Lease underLease, overLease;
            ConstRaster under = view(*node.inputs[1], region, underLease);
            ConstRaster over = view(*node.inputs[0], front, overLease);
            RenderResources::Lease rowLease = m_res.lease(static_cast<std::size_t>(region.w) * 4);
            composeOver(under, over, region, front, dst, rowLease.data());
            return;
        }
        render(*node.inputs[1], region, dst);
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
    // A composite shown smaller (the preview) is composed from its reduced parts, so the whole
    // picture is never made at its own size only to be sampled down.
    if (reducesByParts(input, t)) {
        const NodePtr parts = reducedByParts(node.inputs[0], t);
        render(*parts, region, dst);
        return;
    }
    CGAffineTransform inv = t.inverted();
    CGRect needed = inv.apply(CGRect {double(region.x), double(region.y), double(region.w), double(region.h)});
    IRect src = pixelRect(CGRect {needed.x - 1, needed.y - 1, needed.width + 2, needed.height + 2}).intersect(coverage(input));
    if (src.empty()) {
        clearRaster(dst);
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
    // A scale along the axes (the preview's aspect fit, every frame) samples the same columns on
    // every row: a separable pass with tables instead of a transform per pixel.
    if (!exact && t.b == 0 && t.c == 0 && t.a > 0 && t.d > 0) {
        renderAxisScale(input, inv, src, region, dst);
        return;
    }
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

// Bilinear sampling under a scale along the axes with positive factors, with 8-bit weights: each
// output pixel mixes the two source rows it falls between at the two columns it falls between
// (bilinearRow), vertically first, each mix rounded. Rows and columns outside the source are
// transparent, so the neighbours that lie outside the input add nothing, as in the per-pixel path;
// the few output columns that reach past the source's sides are mixed here with those zeros.
void Renderer::renderAxisScale(const Node& input, const CGAffineTransform& inv, const IRect& src, const IRect& region, const Raster& dst)
{
    RenderResources::Lease inLease;
    ConstRaster in = view(input, src, inLease);
    const std::size_t rowBytes = static_cast<std::size_t>(src.w) * 4;
    // A transparent row (a missing neighbour row), then the column tables: byte offsets of the
    // two columns in a source row (a column outside the source at -4 or rowBytes) and the weight.
    const int width = region.w;
    const std::size_t tableBytes = static_cast<std::size_t>(width) * (2 * sizeof(std::int32_t) + sizeof(std::uint16_t));
    RenderResources::Lease work = m_res.lease(rowBytes + tableBytes + 64);
    std::uint8_t* zero = work.data();
    std::memset(zero, 0, rowBytes);
    auto* left = reinterpret_cast<std::int32_t*>(zero + rowBytes);
    auto* right = left + width;
    auto* weight = reinterpret_cast<std::uint16_t*>(right + width);
    // The columns [insideBegin, insideEnd) read two columns inside the source; the offsets grow
    // with the column, so they are one run.
    int insideBegin = width, insideEnd = 0;
    for (int c = 0; c < width; ++c) {
        const double fx = inv.a * (region.x + c + 0.5) + inv.tx - 0.5;
        double x0 = std::floor(fx);
        long w = std::lround((fx - x0) * 256);
        if (w == 256) {
            x0 += 1;
            w = 0;
        }
        const int first = int(std::clamp(x0 - src.x, -1.0, double(src.w)));
        const int second = int(std::clamp(x0 + 1 - src.x, -1.0, double(src.w)));
        left[c] = first * 4;
        right[c] = second * 4;
        weight[c] = static_cast<std::uint16_t>(w);
        if (first >= 0 && second < src.w) {
            insideBegin = std::min(insideBegin, c);
            insideEnd = c + 1;
        }
    }
    if (insideEnd <= insideBegin)
        insideBegin = insideEnd = 0;
    auto sourceRow = [&](double y) -> const std::uint8_t* {
        if (y < src.y || y >= src.y + src.h)
            return zero;
        return in.data + (src.y + src.h - 1 - int(y)) * in.stride;
    };
    const std::int32_t outside = static_cast<std::int32_t>(rowBytes);
    struct Rows {
        const std::uint8_t* a;
        const std::uint8_t* b;
        long wy;
    };
    auto rowsOf = [&](int r) {
        const double fy = inv.d * (region.y + region.h - 1 - r + 0.5) + inv.ty - 0.5;
        double y0 = std::floor(fy);
        long wy = std::lround((fy - y0) * 256);
        if (wy == 256) {
            y0 += 1;
            wy = 0;
        }
        return Rows {sourceRow(y0), sourceRow(y0 + 1), wy};
    };
    // A reduction reads source rows far apart, each once, from memory the camera has just written
    // past the cache: the next row's are asked for while this one is mixed, so each row does not
    // start by waiting for memory.
    const std::size_t readFrom = insideEnd > insideBegin ? static_cast<std::size_t>(left[insideBegin]) : 0;
    const std::size_t readTo = insideEnd > insideBegin ? static_cast<std::size_t>(left[insideEnd - 1]) + 8 : 0;
    Rows next = rowsOf(0);
    for (int r = 0; r < region.h; ++r) {
        const Rows current = next;
        if (r + 1 < region.h) {
            next = rowsOf(r + 1);
            for (std::size_t offset = readFrom; offset < readTo; offset += 64) {
                __builtin_prefetch(next.a + offset);
                __builtin_prefetch(next.b + offset);
            }
        }
        const std::uint8_t* a = current.a;
        const std::uint8_t* b = current.b;
        const long wy = current.wy;
        std::uint8_t* out = dst.data + r * dst.stride;
        const std::uint32_t y1 = static_cast<std::uint32_t>(wy), y0Weight = 256 - y1;
        auto edgeColumn = [&](int c) {
            auto column = [&](std::int32_t offset) -> std::uint32_t {
                if (offset < 0 || offset >= outside)
                    return 0;
                std::uint32_t pa, pb;
                std::memcpy(&pa, a + offset, 4);
                std::memcpy(&pb, b + offset, 4);
                return blendPixels(pa, pb, y0Weight, y1);
            };
            const std::uint32_t w1 = weight[c];
            const std::uint32_t pixel = blendPixels(column(left[c]), column(right[c]), 256 - w1, w1);
            std::memcpy(out + std::size_t(c) * 4, &pixel, 4);
        };
        for (int c = 0; c < insideBegin; ++c)
            edgeColumn(c);
        bilinearRow(a, b, unsigned(wy), left + insideBegin, weight + insideBegin, out + std::size_t(insideBegin) * 4,
            insideEnd - insideBegin);
        for (int c = std::max(insideEnd, insideBegin); c < width; ++c)
            edgeColumn(c);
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
        clearRaster(dst);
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
        clearRaster(dst);
        return;
    }
    CGRect e = input.extent;
    // Taps for the whole axis, kept for the next frames; for a huge enlargement only the region's.
    constexpr int kWholeAxisLimit = 16384;
    LanczosAxes axes;
    axes.horizontalFrom = out.w <= kWholeAxisLimit ? out.x : region.x;
    axes.verticalFrom = out.h <= kWholeAxisLimit ? out.y : region.y;
    int hTo = out.w <= kWholeAxisLimit ? out.x + out.w : region.x + region.w;
    int vTo = out.h <= kWholeAxisLimit ? out.y + out.h : region.y + region.h;
    // A picture that changes every frame (a camera's), reduced to half or less, is filtered from
    // the means of its 2 × 2 blocks: a quarter of the work, the same within one code value where
    // the picture is smooth. Constant pictures are rendered once and cached, so they keep the
    // direct filter.
    if (!node.constantKey && e.width >= 2 * out.w && e.height >= 2 * out.h) {
        HalvedGrid halved {in};
        axes.horizontal = m_res.taps((e.minX() - in.x) / 2, (e.maxX() - in.x) / 2, out.x, out.x + out.w, axes.horizontalFrom, hTo, 0,
            halved.width());
        axes.vertical = m_res.taps((e.minY() - in.y) / 2, (e.maxY() - in.y) / 2, out.y, out.y + out.h, axes.verticalFrom, vTo, 0,
            halved.height());
        RenderResources::Lease srcLease;
        ConstRaster source = view(input, halved.pixelsOf(axes.sourceRect(region)), srcLease);
        lanczosResampleHalved(axes, region, source, halved, dst, m_res);
        return;
    }
    axes.horizontal = m_res.taps(e.minX(), e.maxX(), out.x, out.x + out.w, axes.horizontalFrom, hTo, in.x, in.x + in.w);
    axes.vertical = m_res.taps(e.minY(), e.maxY(), out.y, out.y + out.h, axes.verticalFrom, vTo, in.y, in.y + in.h);

    IRect src = axes.sourceRect(region);
    RenderResources::Lease srcLease;
    ConstRaster source = view(input, src, srcLease);
    lanczosResample(axes, region, source, src, dst, m_res);
}

void Renderer::renderBlendWithMask(const Node& node, const IRect& region, const Raster& dst)
{
    const Node& image = *node.inputs[0];
    const Node& mask = *node.inputs[1];
    IRect both = coverage(image).intersect(coverage(mask)).intersect(region);
    if (!(both == region))
        clearRaster(dst);
    if (both.empty())
        return;
    Raster out = subRaster(dst, region, both);
    RenderResources::Lease maskLease;
    ConstRaster m = view(mask, both, maskLease);
    // The image (a masked camera window) is drawn where the result goes and masked there, so no
    // copy of it is written and read back.
    render(image, both, out);
    for (int r = 0; r < both.h; ++r)
        maskRow(out.data + r * out.stride, m.data + r * m.stride, both.w);
}

void Renderer::renderPerPixel(const Node& node, const IRect& region, const Raster& dst)
{
    RenderResources::Lease lease, second;
    ConstRaster in = view(*node.inputs[0], region, lease);
    ConstRaster other {};
    if (node.kind == NodeKind::multiply)
        other = view(*node.inputs[1], region, second);
    applyPixelFilter(node, in, other, dst);
}

void Renderer::renderPixellate(const Node& node, const IRect& region, const Raster& dst)
{
    const Node& input = *node.inputs[0];
    IRect cover = coverage(input);
    const double s = node.scale;
    IRect needed = pixelRect(CGRect {region.x - s, region.y - s, region.w + 2 * s, region.h + 2 * s}).intersect(cover);
    if (needed.empty()) {
        clearRaster(dst);
        return;
    }
    RenderResources::Lease lease;
    ConstRaster in = view(input, needed, lease);
    pixellate(node, in, needed, region, dst);
}

} // namespace

void renderNode(RenderResources& resources, const Node& node, const IRect& region, const Raster& dst)
{
    Renderer(resources).render(node, region, dst);
}

} // namespace coreimage::detail
