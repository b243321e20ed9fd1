#pragma once
// The separable Lanczos-3 reduction behind the scale filter: the tap design of one axis and the
// two-pass resampling of a region. The weights are those of a Lanczos-3 window stretched by the
// reduction factor (never narrower than the source's pixels), normalised to sum to one, with
// source pixels past the edges clamped to the edge.
//
// For each pair of output rows, top first, the reduction widens the source rows the pair needs to
// 16-bit whole numbers (four times the values: each source row once, kept in a small ring, since
// consecutive output rows share most of their source rows), weighs them with each row's vertical
// taps in fixed point into two float rows in one read of the ring (the sums are exact, so every
// processor gives the same floats), and last weighs each float row's pixels with each output
// column's horizontal taps into premultiplied bytes (colour never above alpha). New source rows are
// widened a span of columns at a time, just before the vertical sums read that span. The inner
// loops are those of Kernels.h.
//
// Taps are plain values, immutable once made and shared between threads through the render
// resources' cache.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/coreimage/detail/Raster.h"

namespace coreimage::detail {

class RenderResources;

// Horizontal or vertical Lanczos-3 taps of one axis, for the output indices from…to − 1: for the
// i-th of them, the weights of source indices start[i] … start[i] + count[i] − 1 (clamped to the
// source, edge pixels repeated).
struct LanczosTaps {
    std::vector<int> start;
    std::vector<int> count;
    std::vector<int> offset; // into weights
    std::vector<float> weights;
    // The same weights in whole sixteen-thousand-three-hundred-eighty-fourths, summing to exactly
    // 16384 for each output (a flat picture stays flat): the vertical pass's.
    std::vector<std::int16_t> fixedWeights;
    int maxCount = 0;
    // maxCount rounded up to an even count, and every output's weights over that many taps (zeros
    // past its count), then 16 zeros: the horizontal pass reads its weights sixteen at a time.
    // Kept once per tap (not once per channel) so that a row's weights stay in the first-level cache.
    int paddedCount = 0;
    std::vector<float> paddedWeights;
};

// The taps that map the source span inStart…inEnd (in source pixels) onto the output indices
// outStart…outEnd − 1, for the output indices from…to − 1, reading source indices clampMin…
// clampMax − 1 only.
LanczosTaps designLanczosTaps(double inStart, double inEnd, int outStart, int outEnd, int from, int to, int clampMin, int clampMax);

// The taps of both axes of one scaled picture; each axis's taps begin at output index `…From`.
struct LanczosAxes {
    std::shared_ptr<const LanczosTaps> horizontal, vertical;
    int horizontalFrom = 0, verticalFrom = 0;

    // The source pixels that the output pixels of `region` read.
    IRect sourceRect(const IRect& region) const;
};

// Fills `dst` (the output over `region`) from `source`, the input's pixels over `sourceRect`, which
// is `axes.sourceRect(region)`. Its float rows are leased from `resources`.
void lanczosResample(const LanczosAxes& axes, const IRect& region, const ConstRaster& source, const IRect& sourceRect,
    const Raster& dst, RenderResources& resources);

// The grid of 2 × 2 blocks over the input's pixels `grid`: block (i, j) is the mean of pixels
// (grid.x + 2i, grid.y + 2j) … (grid.x + 2i + 1, grid.y + 2j + 1); with an odd width or height the
// last column or row stands in for its missing neighbour. Block indices count from 0.
struct HalvedGrid {
    IRect grid;

    int width() const { return (grid.w + 1) / 2; }
    int height() const { return (grid.h + 1) / 2; }
    // The input's pixels that the blocks of `blocks` cover.
    IRect pixelsOf(const IRect& blocks) const;
};

// The same reduction from the block means in place of the pixels: `axes` are designed on the block
// grid (source indices are block indices), `source` shows the input's pixels over
// `halved.pixelsOf(axes.sourceRect(region))`. A quarter of the work of `lanczosResample` for the
// same output, which it matches within one code value where the picture is smooth.
void lanczosResampleHalved(const LanczosAxes& axes, const IRect& region, const ConstRaster& source, const HalvedGrid& halved,
    const Raster& dst, RenderResources& resources);

} // namespace coreimage::detail
