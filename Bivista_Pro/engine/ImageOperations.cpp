/*
 * Core Image helpers that assemble camera frames: cropping, scaling, rotating, placing one image
 * over another, tinting and filter effects. Each helper takes its input by const reference and
 * returns a new image. The geometry works in extent coordinates with y pointing up, which is why a
 * top placement uses height minus height minus margin. Helpers that use a named filter go through
 * `apply`, so a missing filter yields the empty image. The placement offsets are added to the
 * image's current extent, so callers move the image to the origin before placing it.
 */
#include "Bivista_Pro/engine/ImageOperations.h"

#include <algorithm>
#include <string>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/OSLog.h"

namespace bivista {

using coreimage::CGAffineTransform;
using coreimage::CIFilter;
using coreimage::CIFilterValue;

namespace {

// A filter's output, or the empty image when the filter is missing or gives nothing.
CIImage apply(const char* name, std::initializer_list<std::pair<const char*, CIFilterValue>> values)
{
    auto filter = CIFilter::named(name);
    if (!filter)
        return {};
    for (const auto& [key, value] : values)
        filter->setValue(value, key);
    return filter->outputImage().value_or(CIImage {});
}


CIImage translated(const CIImage& image, double x, double y)
{
    return image.transformed(CGAffineTransform::translation(x, y));
}

} // namespace

// The two filters of every composed frame (the Lanczos scale and the mask blend) are called
// directly, so a frame makes no filter objects.
CIImage lanczosScaled(const CIImage& image, float scale)
{
    // An aspect ratio of 1.0 scales both axes by the same factor.
    return coreimage::filters::lanczosScale(image, double(scale), 1.0);
}

// Takes the largest centred square. For a 1920×1080 image at the origin the crop is {420, 0, 1080,
// 1080}, and the shift by −420 moves it back to the origin.
CIImage croppedToCenterSquare(const CIImage& image)
{
    CGRect e = image.extent();
    double w = e.width, h = e.height;
    CGRect square = w > h ? CGRect {(w - h) * 0.5, 0, h, h} : CGRect {0, (h - w) * 0.5, w, w};
    return translated(image.cropped(square), -square.x, -square.y);
}

// Takes fractions of the image's size and keeps the crop where it was. For example, 1000×800 with
// (0.5, 0.25, 0.5, 0.5) gives {500, 200, 500, 400}.
CIImage croppedRelativeInPlace(const CIImage& image, double x, double y, double width, double height)
{
    CGRect e = image.extent();
    return image.cropped({e.width * x, e.height * y, e.width * width, e.height * height});
}

// Makes the same crop, then shifts it by the fractional offset (−500, −200 in that example), so
// the result starts at the origin.
CIImage croppedRelative(const CIImage& image, double x, double y, double width, double height)
{
    CGRect e = image.extent();
    return translated(croppedRelativeInPlace(image, x, y, width, height), -e.width * x, -e.height * y);
}

// Multiplies every pixel by the colour's components, so opaque white leaves the image as it is. A
// missing generator, or one with no output, returns the input rather than the empty image.
CIImage tinted(const CIImage& image, const uikit::UIColor& color)
{
    auto generator = CIFilter::named("CIConstantColorGenerator");
    if (!generator)
        return image;
    generator->setValue(coreimage::CIColor {color.red, color.green, color.blue, color.alpha}, coreimage::kCIInputColorKey);
    auto colour = generator->outputImage();
    if (!colour)
        return image;
    return apply("CIMultiplyCompositing", {{coreimage::kCIInputImageKey, *colour}, {coreimage::kCIInputBackgroundImageKey, image}});
}

// Column 0 sits at the left margin, 1 is centred and any other value is right. Row 0 is at the
// top, 1 is in the middle and any other value is at the bottom. For a 300×400 image on a 1080×1920
// background with margins 40 (vertical) and 20 (horizontal), column 2 and row 0 give (760, 1480).
CIImage placed(const CIImage& image, PipPosition position, const CIImage& background, double verticalMargin, double horizontalMargin)
{
    double wb = background.extent().width, hb = background.extent().height;
    double wo = image.extent().width, ho = image.extent().height;
    double dx = 0, dy = 0;
    switch (pipColumn(position)) {
    case 0: dx = horizontalMargin; break;
    case 1: dx = (wb - wo) * 0.5; break;
    default: dx = wb - wo - horizontalMargin; break;
    }
    switch (pipRow(position)) {
    case 0: dy = hb - ho - verticalMargin; break;
    case 1: dy = (hb - ho) * 0.5; break;
    default: dy = verticalMargin; break;
    }
    return translated(image, dx, dy);
}

// The factor is the other image's width over this one's, for example 1080 / 1920 = 0.5625. Height
// follows at the same ratio.
CIImage scaledToWidth(const CIImage& image, const CIImage& other)
{
    return lanczosScaled(image, static_cast<float>(other.extent().width / image.extent().width));
}

CIImage masked(const CIImage& image, const CIImage& mask)
{
    return coreimage::filters::blendWithMask(image, mask);
}

// The centre is moved to the origin, rotated and moved back, so the result stays centred where the
// input was.
CIImage rotatedAroundCenter(const CIImage& image, double radians)
{
    CGRect e = image.extent();
    CGAffineTransform t = CGAffineTransform::translation(-e.midX(), -e.midY())
                              .concatenating(CGAffineTransform::rotation(radians))
                              .concatenating(CGAffineTransform::translation(e.midX(), e.midY()));
    return apply("CIAffineTransform", {{coreimage::kCIInputImageKey, image}, {coreimage::kCIInputTransformKey, t}});
}

CIImage movedToOrigin(const CIImage& image)
{
    return translated(image, -image.extent().x, -image.extent().y);
}

// The image is vertically centred with its right edge at the margin from the background's right
// edge. The helpers below follow the same pattern for the other edges.
CIImage placedAtMidRight(const CIImage& image, const CIImage& background, double margin)
{
    return translated(image, background.extent().width - image.extent().width - margin, (background.extent().height - image.extent().height) * 0.5);
}

CIImage placedAtMidLeft(const CIImage& image, const CIImage& background, double margin)
{
    return translated(image, margin, (background.extent().height - image.extent().height) * 0.5);
}

CIImage placedAtTopCenter(const CIImage& image, const CIImage& background, double margin)
{
    return translated(image, (background.extent().width - image.extent().width) * 0.5, background.extent().height - image.extent().height - margin);
}

CIImage placedAtBottomCenter(const CIImage& image, const CIImage& background, double margin)
{
    return translated(image, (background.extent().width - image.extent().width) * 0.5, margin);
}

CIImage placedAtTopRight(const CIImage& image, const CIImage& background, double verticalMargin, double horizontalMargin)
{
    return translated(image, background.extent().width - image.extent().width - horizontalMargin,
        background.extent().height - image.extent().height - verticalMargin);
}

CIImage hueAdjusted(const CIImage& image, float angle)
{
    return apply("CIHueAdjust", {{coreimage::kCIInputImageKey, image}, {coreimage::kCIInputAngleKey, double(angle)}});
}

// The centre and scale are set only when given; otherwise the filter's own defaults apply.
CIImage pixellated(const CIImage& image, bool hexagonal, std::optional<coreimage::CIVector> center, std::optional<float> scale)
{
    auto filter = CIFilter::named(hexagonal ? "CIHexagonalPixellate" : "CIPixellate");
    if (!filter)
        return {};
    filter->setValue(image, coreimage::kCIInputImageKey);
    if (center)
        filter->setValue(*center, coreimage::kCIInputCenterKey);
    if (scale)
        filter->setValue(double(*scale), coreimage::kCIInputScaleKey);
    return filter->outputImage().value_or(CIImage {});
}

CIImage highlightShadowAdjusted(const CIImage& image, float highlight, float shadow)
{
    return apply("CIHighlightShadowAdjust",
        {{coreimage::kCIInputImageKey, image}, {"inputHighlightAmount", double(highlight)}, {"inputShadowAmount", double(shadow)}});
}

// A landscape image takes the centred square. Otherwise a full-width square is chosen whose y
// centres the span of all faces, clamped to [0, h − w]. For 1080×1920 with faces spanning
// 1200–1500, y = 1200 − 390 = 810. With no faces, y stays at 420.
CIImage croppedToSquare(const CIImage& image, const std::vector<CGRect>& faceRects)
{
    CGRect e = image.extent();
    double w = e.width, h = e.height;
    if (w > h)
        return croppedToCenterSquare(image);
    double centred = (h - w) * 0.5;
    // The first face replaces both starting values.
    double low = 99999, high = 0;
    for (const auto& face : faceRects) {
        low = std::min(low, face.minY());
        high = std::max(high, face.maxY());
    }
    double y = centred;
    if (!faceRects.empty())
        y = std::max(0.0, std::min(h - w, low - (w - (high - low)) * 0.5));
    foundation::printLine("newY=" + foundation::realTextForm(y) + " oldY=" + foundation::realTextForm(centred) + " [" + foundation::realTextForm(low) + "-"
        + foundation::realTextForm(high) + "]");
    return translated(image.cropped({0, y, w, w}), 0, -y);
}

// The alpha vector (0, 0, 0, alpha) scales the input's alpha, while the colour channels keep the
// filter's identity defaults.
CIImage withAlpha(const CIImage& image, double alpha)
{
    return apply("CIColorMatrix", {{coreimage::kCIInputImageKey, image}, {"inputAVector", coreimage::CIVector {0, 0, 0, alpha}}});
}

} // namespace bivista
