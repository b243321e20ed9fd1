#pragma once
// An image recipe: an immutable, cheap-to-copy description of how to make pixels, with a
// double-precision extent in Core Image coordinates (origin lower left, y up). Nothing is computed
// until a CIContext renders the recipe. Copies share the recipe; every operation returns a new
// image and leaves the receiver unchanged. Safe to share between threads.
//
// Sources: a pixel buffer (the image keeps the buffer alive; its top row is the largest y), a
// decoded asset image (uikit::UIImage), a constant colour (infinite extent). Pixels are
// premultiplied; sampling outside an image's extent gives transparent black.

#include <cstdint>
#include <memory>

#include "platform/coreimage/CGGeometry.h"
#include "platform/corevideo/CVPixelBuffer.h"

namespace uikit {
class UIImage;
}

namespace coreimage {

namespace detail {
struct Node;
}

// A colour of straight (not premultiplied) components, nominally 0…1.
struct CIColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const CIColor&) const = default;
};

class CIImage {
public:
    // The empty image: null extent, renders as transparent.
    CIImage();
    explicit CIImage(corevideo::CVPixelBufferRef buffer);
    explicit CIImage(std::shared_ptr<const uikit::UIImage> image);
    explicit CIImage(const CIColor& color);
    static CIImage empty() { return {}; }

    CGRect extent() const;
    bool isEmpty() const { return extent().isEmpty(); }

    // Affine transform of the image; bilinear sampling, exact for whole-pixel moves, quarter
    // turns and flips.
    CIImage transformed(const CGAffineTransform& transform) const;
    // The part inside `rect`; the extent is the intersection.
    CIImage cropped(const CGRect& rect) const;
    // This image composited over `background` (premultiplied source-over); union extent.
    CIImage composited(const CIImage& background) const;
    // The image turned and mirrored as the orientation says, kept at the extent's origin.
    CIImage oriented(CGImagePropertyOrientation orientation) const;

    // The pixel buffer this image is, when it is one untouched (for tests and renderers).
    corevideo::CVPixelBufferRef pixelBuffer() const;

    const std::shared_ptr<const detail::Node>& node() const { return m_node; }
    explicit CIImage(std::shared_ptr<const detail::Node> node) : m_node(std::move(node)) {}

private:
    // The transform `oriented` applies.
    CGAffineTransform orientationTransform(CGImagePropertyOrientation orientation) const;
    std::shared_ptr<const detail::Node> m_node;
};

} // namespace coreimage
