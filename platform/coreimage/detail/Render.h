#pragma once
// The renderer behind CIContext. It evaluates a recipe for a rectangle of whole pixels in Core
// Image coordinates into a raster of premultiplied 8-bit BGRA whose first row is the rectangle's
// top (largest y), as a pixel buffer's is.
//
// Rendering walks the recipe from the output back to its sources and asks each node only for the
// pixels it can cover. What a node shows outside its coverage is transparent and is cleared
// rather than computed. An input is fetched as a view: the pixels of a source (a pixel buffer or
// an image), or of a crop or a whole-pixel move of one, are read in place; a recipe built from
// constant sources only is read from the result cache, or rendered into it the first time; any
// other input is rendered into a scratch buffer leased for as long as the view is used. The node
// then writes its own pixels: composited over, scaled (Lanczos.h), moved, blended with a mask or
// filtered pixel by pixel (PixelFilters.h). A composite seen through a reduction along the axes (a
// picture fitted into a smaller view) is rendered from its reduced parts (ReducedParts.h).
//
// The scratch buffers and caches are the context's RenderResources, so a warmed-up frame
// allocates no pixel memory; the renderer itself keeps nothing between calls and may run on
// several threads at once with the same resources.

#include "platform/coreimage/detail/Node.h"
#include "platform/coreimage/detail/Raster.h"
#include "platform/coreimage/detail/RenderResources.h"

namespace coreimage::detail {

// Fills every pixel of `dst` (the picture of `node` over `region`; transparent outside its extent).
void renderNode(RenderResources& resources, const Node& node, const IRect& region, const Raster& dst);

} // namespace coreimage::detail
