#pragma once
// The camera screen's preview surface: draws each composed picture of the two cameras into its
// drawable, scaled to fit while keeping its proportions and centred, in device pixels, through the
// image context it was given (the screen's one shared context, so composition and preview share its
// caches). What lies outside the picture stays black: the view is opaque and the context leaves
// the bands without content.
//
// Pictures arrive faster than the window may paint. The view keeps at most one picture waiting:
// while a drawn frame still waits for its paint, a new picture replaces the waiting one (the older
// is let go at once, and with it the camera buffers its recipe holds), and it is drawn right after
// that paint. So at most one picture is rendered per paint, the newest, and the capture pool never
// waits for the interface. A view made without an image context draws nothing.
//
// Main thread only, as every view. Made with `make`; held by its screen.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/coreimage/CIImage.h"
#include "platform/metalkit/MTKView.h"
#include "platform/metalkit/MTLCommandQueue.h"

namespace coreimage {
class CIContext;
}

namespace bivista {

class MetalImageView : public metalkit::MTKView {
public:
    // `ciContext` may be null: such a view never draws.
    static std::shared_ptr<MetalImageView> make(std::shared_ptr<coreimage::CIContext> ciContext,
        std::shared_ptr<metalkit::MTLDevice> device);

    const std::shared_ptr<coreimage::CIContext>& ciContext() const { return m_ciContext; }
    const std::shared_ptr<metalkit::MTLCommandQueue>& commandQueue() const { return m_commandQueue; }

    // Draws the picture now, or, while the last drawn one still waits for its paint, right after
    // that paint (replacing any picture already waiting).
    void renderImage(const coreimage::CIImage& image);

    // The largest rectangle with the proportions of `imageSize` that fits, centred, in a drawable of
    // `drawableSize` pixels; origin at the bottom left, as the image context counts.
    static coreimage::CGRect targetRect(coreimage::CGSize imageSize, coreimage::CGSize drawableSize);

    // Pictures rendered into a drawable, and pictures let go unrendered because a newer one came
    // while they waited.
    std::uint64_t renderedImageCount() const { return m_renderedImages; }
    std::uint64_t skippedImageCount() const { return m_skippedImages; }
    bool hasWaitingImage() const { return m_waiting.has_value(); }

    MetalImageView(Private, std::shared_ptr<coreimage::CIContext> ciContext, std::shared_ptr<metalkit::MTLDevice> device);

protected:
    void drawContents(uikit::CGContext& context) override;

private:
    // One render into the current drawable, presented; false when there was nothing to draw into.
    bool renderNow(const coreimage::CIImage& image);
    void drawWaitingImage();

    std::shared_ptr<metalkit::MTLCommandQueue> m_commandQueue;
    std::shared_ptr<coreimage::CIContext> m_ciContext;
    std::optional<coreimage::CIImage> m_waiting;
    bool m_drawScheduled = false;
    std::uint64_t m_renderedImages = 0;
    std::uint64_t m_skippedImages = 0;
};

} // namespace bivista
