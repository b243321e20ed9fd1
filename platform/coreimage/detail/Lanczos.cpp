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
        for (std::size_t k = b; k < e; ++k) {
            float w = static_cast<float>(local[k] / sum);
            taps.weights.push_back(w);
            taps.weightsTimesFour.insert(taps.weightsTimesFour.end(), {w, w, w, w});
        }
        taps.maxCount = std::max(taps.maxCount, static_cast<int>(e - b));
    }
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

void lanczosResample(const LanczosAxes& axes, const IRect& region, const ConstRaster& source, const IRect& src, const Raster& dst,
    RenderResources& resources)
{
    const LanczosTaps& hTaps = *axes.horizontal;
    const LanczosTaps& vTaps = *axes.vertical;
    const int cx0 = region.x - axes.horizontalFrom; // output columns and rows, relative to the taps
    const int ry1 = region.y - axes.verticalFrom + region.h;

    // The ring holds the widened source rows the current output row needs; output rows go from
    // the top down, so the window only moves one way.
    const int n = src.w * 4;
    const int ring = vTaps.maxCount + 1;
    const std::size_t rowFloats = (static_cast<std::size_t>(n) + 15) / 16 * 16;
    RenderResources::Lease ringLease = resources.lease(rowFloats * sizeof(float) * static_cast<std::size_t>(ring + 1));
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
    if (vTaps.maxCount > 64) {
        rowPointersFallback.resize(static_cast<std::size_t>(vTaps.maxCount));
        rowPointers = rowPointersFallback.data();
    }
    // Horizontal taps relative to the source rectangle.
    RenderResources::Lease startLease = resources.lease(static_cast<std::size_t>(region.w) * sizeof(int));
    int* startRel = reinterpret_cast<int*>(startLease.data());
    for (int i = 0; i < region.w; ++i)
        startRel[i] = hTaps.start[cx0 + i] - src.x;

    for (int r = 0; r < region.h; ++r) {
        int oy = ry1 - 1 - r; // output row relative to the extent, top first
        int first = vTaps.start[oy], count = vTaps.count[oy];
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
        accumulateRows(acc, rowPointers, vTaps.weights.data() + vTaps.offset[oy], count, n);
        horizontalPass(acc, dst.data + r * dst.stride, startRel, hTaps.count.data() + cx0, hTaps.offset.data() + cx0,
            hTaps.weightsTimesFour.data(), region.w);
    }
}

} // namespace coreimage::detail
