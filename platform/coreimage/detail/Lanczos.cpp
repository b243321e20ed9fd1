#include "platform/coreimage/detail/Lanczos.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/coreimage/detail/Kernels.h"
#include "platform/coreimage/detail/RenderResources.h"

namespace coreimage::detail {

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

LanczosTaps designLanczosTaps(double inStart, double inEnd, int outStart, int outEnd, int from, int to, int clampMin, int clampMax)
{
    LanczosTaps taps;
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
        taps.start.push_back(lo + static_cast<int>(b));
        taps.count.push_back(static_cast<int>(e - b));
        taps.offset.push_back(static_cast<int>(taps.weights.size()));
        std::size_t largest = b;
        int fixedSum = 0;
        for (std::size_t k = b; k < e; ++k) {
            const double w = local[k] / sum;
            taps.weights.push_back(static_cast<float>(w));
            const auto fixed = static_cast<std::int16_t>(std::lround(w * kFixedOne));
            taps.fixedWeights.push_back(fixed);
            fixedSum += fixed;
            if (std::fabs(local[k]) > std::fabs(local[largest]))
                largest = k;
        }
        // Rounding leaves the sum a few units off; the largest weight takes the difference, where
        // it changes the filter least.
        taps.fixedWeights[taps.fixedWeights.size() - (e - largest)] += static_cast<std::int16_t>(kFixedOne - fixedSum);
        taps.maxCount = std::max(taps.maxCount, static_cast<int>(e - b));
    }
    taps.paddedCount = (taps.maxCount + 1) / 2 * 2;
    taps.paddedWeights.assign(taps.start.size() * static_cast<std::size_t>(taps.paddedCount) + 16, 0.f);
    for (std::size_t i = 0; i < taps.start.size(); ++i)
        for (int k = 0; k < taps.count[i]; ++k)
            taps.paddedWeights[i * static_cast<std::size_t>(taps.paddedCount) + std::size_t(k)] = taps.weights[static_cast<std::size_t>(taps.offset[i] + k)];
    return taps;
}

IRect LanczosAxes::sourceRect(const IRect& region) const
{
    const LanczosTaps& h = *horizontal;
    const LanczosTaps& v = *vertical;
    int cx0 = region.x - horizontalFrom, cx1 = cx0 + region.w; // output columns, relative to the taps
    int ry0 = region.y - verticalFrom, ry1 = ry0 + region.h;
    int sx0 = h.start[cx0], sx1 = sx0;
    for (int i = cx0; i < cx1; ++i) {
        sx0 = std::min(sx0, h.start[i]);
        sx1 = std::max(sx1, h.start[i] + h.count[i]);
    }
    int sy0 = v.start[ry0], sy1 = sy0;
    for (int i = ry0; i < ry1; ++i) {
        sy0 = std::min(sy0, v.start[i]);
        sy1 = std::max(sy1, v.start[i] + v.count[i]);
    }
    return {sx0, sy0, sx1 - sx0, sy1 - sy0};
}

namespace {

// The two passes over rows of whole numbers, whatever makes them: `fill(sy, row, from, to)` writes
// four times the values of source row `sy` (an index of the vertical taps) over the columns
// from…to − 1 of `src` (relative to it), at row + 4 · from.
template<typename Fill>
void resampleRows(const LanczosAxes& axes, const IRect& region, const IRect& src, const Raster& dst, RenderResources& resources,
    const Fill& fill)
{
    const LanczosTaps& hTaps = *axes.horizontal;
    const LanczosTaps& vTaps = *axes.vertical;
    const int cx0 = region.x - axes.horizontalFrom; // output columns and rows, relative to the taps
    const int ry1 = region.y - axes.verticalFrom + region.h;

    // Output rows go from the top down in pairs, and the vertical sums of a pair are made in one
    // sweep over the source rows either reads: most rows are shared, so each is read about half
    // as often. The window of source rows only moves one way; the ring holds the widened rows of
    // the current pair.
    auto taps = [&](int r, int& first, int& end) { // the source rows of output row r (top first)
        const int oy = ry1 - 1 - r;
        first = vTaps.start[oy];
        end = first + vTaps.count[oy];
    };
    int span = 0; // the most source rows a pair reads
    for (int r = 0; r < region.h; r += 2) {
        int f0, e0, f1, e1;
        taps(r, f0, e0);
        if (r + 1 < region.h) {
            taps(r + 1, f1, e1);
            f0 = std::min(f0, f1);
            e0 = std::max(e0, e1);
        }
        span = std::max(span, e0 - f0);
    }
    const int n = src.w * 4;
    const int ring = span + 1;
    // The vertical pass reads and writes whole blocks of 32 values, so rows are that long; its
    // sums go on past their ends by the padded taps, in zeros, for the horizontal pass.
    const std::size_t rowValues = (static_cast<std::size_t>(n) + 31) / 32 * 32;
    const std::size_t accFloats = rowValues + static_cast<std::size_t>(hTaps.paddedCount) * 4;
    RenderResources::Lease ringLease
        = resources.lease(rowValues * static_cast<std::size_t>(ring) * sizeof(std::int16_t) + 2 * accFloats * sizeof(float));
    float* acc[2] = {reinterpret_cast<float*>(ringLease.data()), reinterpret_cast<float*>(ringLease.data()) + accFloats};
    auto* ringRows = reinterpret_cast<std::int16_t*>(acc[1] + accFloats);
    for (float* a : acc)
        std::fill(a + rowValues, a + accFloats, 0.f);
    // Past a row's values, up to its block's end, the sums read values that no output takes: they
    // are zeros, so that every sum is defined.
    for (int k = 0; k < ring; ++k)
        std::fill(ringRows + rowValues * static_cast<std::size_t>(k) + n, ringRows + rowValues * static_cast<std::size_t>(k + 1), std::int16_t(0));
    // Tags, row pointers (whole rows, then a column span of them), the rows to fill and the pair's
    // weights share one lease with the horizontal taps, so no frame allocates. A pair's rows go in
    // twos; an odd count is made even with a row of weight zero.
    const std::size_t count = static_cast<std::size_t>(span + 1);
    const std::size_t pointerBytes = count * sizeof(const std::int16_t*);
    const std::size_t tagBytes = static_cast<std::size_t>(ring) * sizeof(int);
    const std::size_t weightBytes = 2 * count * sizeof(std::int32_t);
    const std::size_t startBytes = static_cast<std::size_t>(region.w) * sizeof(int);
    RenderResources::Lease tableLease = resources.lease(3 * pointerBytes + weightBytes + 2 * tagBytes + startBytes);
    auto** rowPointers = reinterpret_cast<const std::int16_t**>(tableLease.data());
    auto** spanPointers = rowPointers + count;
    auto** fillRows = reinterpret_cast<std::int16_t**>(tableLease.data() + 2 * pointerBytes);
    std::int32_t* pairWeights[2] = {reinterpret_cast<std::int32_t*>(tableLease.data() + 3 * pointerBytes), nullptr};
    pairWeights[1] = pairWeights[0] + count / 2 + 1;
    int* tags = reinterpret_cast<int*>(tableLease.data() + 3 * pointerBytes + weightBytes);
    int* fillIndices = tags + ring;
    int* startRel = fillIndices + ring;
    std::fill(tags, tags + ring, std::numeric_limits<int>::min());
    // Horizontal taps relative to the source rectangle.
    for (int i = 0; i < region.w; ++i)
        startRel[i] = hTaps.start[cx0 + i] - src.x;
    const float* hWeights = hTaps.paddedWeights.data() + static_cast<std::size_t>(cx0) * static_cast<std::size_t>(hTaps.paddedCount);

    // New source rows are widened a span of columns at a time, each span just before the vertical
    // sums read it: the reads of the source then spread over the whole sweep, where the processor
    // overlaps them with the arithmetic, instead of stalling in one burst per row.
    constexpr int kSpan = 64; // source pixels: 256 values, whole blocks of the vertical pass
    for (int r = 0; r < region.h; r += 2) {
        const bool pair = r + 1 < region.h;
        int f0, e0, f1 = 0, e1 = 0;
        taps(r, f0, e0);
        if (pair)
            taps(r + 1, f1, e1);
        const int first = pair ? std::min(f0, f1) : f0, end = pair ? std::max(e0, e1) : e0;
        const int used = end - first;
        int fills = 0;
        for (int k = 0; k < used; ++k) {
            const int sy = first + k;
            const int slot = ((sy % ring) + ring) % ring;
            std::int16_t* slotRow = ringRows + rowValues * static_cast<std::size_t>(slot);
            if (tags[slot] != sy) {
                fillRows[fills] = slotRow;
                fillIndices[fills++] = sy;
                tags[slot] = sy;
            }
            rowPointers[k] = slotRow;
        }
        const int pairs = (used + 1) / 2;
        if (used % 2 != 0)
            rowPointers[used] = rowPointers[used - 1];
        // Each output row's weights over the pair's source rows, zero where the row does not read
        // one (the padding row past an odd count, and every row for the second output row of a
        // lone last row).
        for (int j = 0; j < 2; ++j) {
            auto weightOf = [&](int k) -> std::uint16_t {
                const int f = j == 0 ? f0 : f1, e = j == 0 ? e0 : e1;
                const int sy = first + k;
                if ((j == 1 && !pair) || sy < f || sy >= e)
                    return 0;
                return static_cast<std::uint16_t>(vTaps.fixedWeights[static_cast<std::size_t>(vTaps.offset[ry1 - 1 - (r + j)] + (sy - f))]);
            };
            for (int p = 0; p < pairs; ++p)
                pairWeights[j][p] = static_cast<std::int32_t>(weightOf(2 * p) | (static_cast<std::uint32_t>(weightOf(2 * p + 1)) << 16));
        }
        for (int from = 0; from < src.w; from += kSpan) {
            const int to = std::min(src.w, from + kSpan);
            for (int f = 0; f < fills; ++f)
                fill(fillIndices[f], fillRows[f], from, to);
            for (int k = 0; k < 2 * pairs; ++k)
                spanPointers[k] = rowPointers[k] + 4 * from;
            accumulateFixedRowPair(acc[0] + 4 * from, acc[1] + 4 * from, spanPointers, pairWeights[0], pairWeights[1], pairs, 4 * (to - from));
        }
        if (pair)
            horizontalPassPair(acc[0], acc[1], dst.data + r * dst.stride, dst.data + (r + 1) * dst.stride, startRel, hWeights, hTaps.paddedCount,
                region.w);
        else
            horizontalPass(acc[0], dst.data + r * dst.stride, startRel, hWeights, hTaps.paddedCount, region.w);
    }
}

} // namespace

void lanczosResample(const LanczosAxes& axes, const IRect& region, const ConstRaster& source, const IRect& src, const Raster& dst,
    RenderResources& resources)
{
    resampleRows(axes, region, src, dst, resources, [&](int sy, std::int16_t* row, int from, int to) {
        widenRowFixed(source.data + (src.y + src.h - 1 - sy) * source.stride + 4 * from, row + 4 * from, 4 * (to - from));
    });
}

IRect HalvedGrid::pixelsOf(const IRect& blocks) const
{
    const int x0 = grid.x + 2 * blocks.x, y0 = grid.y + 2 * blocks.y;
    const int x1 = std::min(grid.x + 2 * (blocks.x + blocks.w), grid.x + grid.w);
    const int y1 = std::min(grid.y + 2 * (blocks.y + blocks.h), grid.y + grid.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

void lanczosResampleHalved(const LanczosAxes& axes, const IRect& region, const ConstRaster& source, const HalvedGrid& halved,
    const Raster& dst, RenderResources& resources)
{
    const IRect blocks = axes.sourceRect(region);
    const IRect pixels = halved.pixelsOf(blocks);
    // Whole blocks of two columns; a last block of one column (an odd width) takes it twice.
    const int pairs = pixels.w / 2;
    const bool lone = pixels.w % 2 != 0;
    const std::uint8_t* top = source.data; // the raster's first row is the top of `pixels`
    resampleRows(axes, region, blocks, dst, resources, [&](int by, std::int16_t* row, int from, int to) {
        const int y = halved.grid.y + 2 * by; // the block's lower row, then the one above unless past the top
        const int upper = std::min(y + 1, pixels.y + pixels.h - 1);
        const std::uint8_t* a = top + (pixels.y + pixels.h - 1 - y) * source.stride;
        const std::uint8_t* b = top + (pixels.y + pixels.h - 1 - upper) * source.stride;
        const int end = std::min(to, pairs);
        // The same columns of the block eight further down (later rows in memory) are fetched
        // now, a span at a time. A pair of output rows widens about three blocks one after the
        // other, so the next block's rows would be read before they arrived; eight blocks are
        // about three pairs ahead, time enough for a picture that is not in the cache.
        constexpr int kAhead = 8;
        if (y - 2 * kAhead >= pixels.y)
            for (int o = 8 * from; o < 8 * to; o += 64) {
                __builtin_prefetch(a + (2 * kAhead - 1) * source.stride + o);
                __builtin_prefetch(a + 2 * kAhead * source.stride + o);
            }
        if (from < end)
            halvedRowFixed(a + 8 * from, b + 8 * from, row + 4 * from, end - from);
        if (lone && to > pairs) {
            const std::uint8_t* pa = a + 8 * pairs;
            const std::uint8_t* pb = b + 8 * pairs;
            for (int c = 0; c < 4; ++c)
                row[4 * pairs + c] = static_cast<std::int16_t>(2 * (pa[c] + pb[c]));
        }
    });
}

} // namespace coreimage::detail
