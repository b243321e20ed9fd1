#pragma once
// A reduction of a composed picture made from the reductions of its parts. The preview shows a
// camera-sized composite (a picture with a scaled, masked and framed window over it) in a view a
// third of its width: rendering the composite whole and sampling it down would make every pixel of
// the large picture for the ninth of them that is shown. Instead the reduction is carried down the
// recipe to its sources: a window over a picture becomes the reduced window over the reduced
// picture, a crop the crop of the reduced input at the reduced rectangle, a move folds into the
// reduction, a Lanczos scale scales by the product straight from its source, and the sources
// themselves (and any part made of constant sources only, which the result cache keeps) are
// sampled down as the whole would have been. Away from the window's edge the picture is the same
// to the last bit; across the window it differs from the whole one sampled down by what a Lanczos
// reduction straight to the size differs from a Lanczos reduction sampled down bilinearly.

#include "platform/coreimage/CGGeometry.h"
#include "platform/coreimage/detail/Node.h"

namespace coreimage::detail {

// Whether `transform` is a reduction along the axes (both factors positive and below one, with
// any move) and `node` a recipe whose parts it pays to reduce one by one: one that changes every
// frame and composites a window over a picture lying under all of it, masks or Lanczos-scales,
// possibly under crops and moves.
bool reducesByParts(const Node& node, const CGAffineTransform& transform);

// `node` seen through `transform` (as reducesByParts says), built from its reduced parts.
NodePtr reducedByParts(const NodePtr& node, const CGAffineTransform& transform);

} // namespace coreimage::detail
