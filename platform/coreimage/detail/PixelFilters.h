#pragma once
// The filters whose output pixel depends on one input pixel (or one pixel of each of two inputs),
// and the pixellations, which copy one input pixel per cell. They work on rasters the renderer has
// already fetched; they allocate nothing and keep no state.

#include "platform/coreimage/detail/Node.h"
#include "platform/coreimage/detail/Raster.h"

namespace coreimage::detail {

// multiply (of `in` by `other`), colorMatrix, hueAdjust and highlightShadow: `in`, `other` (for
// multiply only) and `dst` have the same size. The colour filters work on straight colour and
// premultiply again.
void applyPixelFilter(const Node& node, const ConstRaster& in, const ConstRaster& other, const Raster& dst);

// pixellate and hexagonalPixellate: each output pixel of `region` takes the input pixel at the
// centre of its cell, clamped to `needed`, the rectangle `in` shows.
void pixellate(const Node& node, const ConstRaster& in, const IRect& needed, const IRect& region, const Raster& dst);

} // namespace coreimage::detail
