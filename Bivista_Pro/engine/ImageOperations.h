#pragma once
// The image operations the composition is built from, as free functions on image recipes. Each
// returns a new recipe and leaves its argument unchanged; nothing is rendered here. Coordinates are
// the image library's (origin lower left, y up); "top" is the largest y. Operations that crop move
// their result back to the origin, except croppedRelativeInPlace.
//
// Pure functions of their arguments; safe from any thread.

#include <optional>
#include <vector>

#include "Bivista_Pro/engine/PipPosition.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/coreimage/CIImage.h"
#include "platform/uikit/UIColor.h"

namespace bivista {

using coreimage::CGRect;
using coreimage::CIImage;

// The Lanczos scale (coreimage::filters::lanczosScale) with the scale and aspect ratio 1.
CIImage lanczosScaled(const CIImage& image, float scale);
// The largest centred square of the extent, moved to the origin.
CIImage croppedToCenterSquare(const CIImage& image);
// The rectangle (W·x, H·y, W·width, H·height) of the extent's size, moved to the origin.
CIImage croppedRelative(const CIImage& image, double x, double y, double width, double height);
// The same crop, left where it is.
CIImage croppedRelativeInPlace(const CIImage& image, double x, double y, double width, double height);
// "CIMultiplyCompositing" of a "CIConstantColorGenerator" of the colour over the image; the image
// itself when the generator gives nothing.
CIImage tinted(const CIImage& image, const uikit::UIColor& color);
// Moved into the cell of the 3 × 3 grid over `background`, margins in pixels from the edges.
CIImage placed(const CIImage& image, PipPosition position, const CIImage& background, double verticalMargin,
    double horizontalMargin);

// Kept for the engine, not used by the composition.
CIImage scaledToWidth(const CIImage& image, const CIImage& other);
CIImage masked(const CIImage& image, const CIImage& mask);
CIImage rotatedAroundCenter(const CIImage& image, double radians);
CIImage movedToOrigin(const CIImage& image);
CIImage placedAtMidRight(const CIImage& image, const CIImage& background, double margin);
CIImage placedAtMidLeft(const CIImage& image, const CIImage& background, double margin);
CIImage placedAtTopCenter(const CIImage& image, const CIImage& background, double margin);
CIImage placedAtBottomCenter(const CIImage& image, const CIImage& background, double margin);
CIImage placedAtTopRight(const CIImage& image, const CIImage& background, double verticalMargin, double horizontalMargin);
CIImage hueAdjusted(const CIImage& image, float angle);
CIImage pixellated(const CIImage& image, bool hexagonal, std::optional<coreimage::CIVector> center = std::nullopt,
    std::optional<float> scale = std::nullopt);
CIImage highlightShadowAdjusted(const CIImage& image, float highlight, float shadow);
// A square crop that follows the faces of a portrait picture (centred for a landscape one); prints
// one line "newY=… oldY=… [low-high]" with the chosen and the centred start.
CIImage croppedToSquare(const CIImage& image, const std::vector<CGRect>& faceRects);
// "CIColorMatrix" with the alpha vector (0, 0, 0, alpha).
CIImage withAlpha(const CIImage& image, double alpha);

} // namespace bivista
