#pragma once
// The camera screen's preview surface: draws each composed picture of the two cameras into its
// drawable, scaled to fit while keeping its proportions and centred, in device pixels, through the
// image context it was given (the screen's one shared context, so composition and preview share its
// caches). What lies outside the picture stays black: the view is opaque and the context leaves
// the bands without content.
//
// The render runs on the view's own serial queue, never on the main thread: a composition recipe
// costs a full composition, which would hold the main thread for a frame's time. The main thread
// lends a drawable to the queue, the queue renders into its texture (nothing else touches that
// texture while it is lent) and the main thread, on the reply, presents it; so the main thread only
// hands pictures over and shows finished ones.
//
// Pictures arrive faster than the window may paint. At most one picture is rendered at a time and
// at most one waits: while a render runs or a rendered frame still waits for its paint, a new
// picture replaces the waiting one (the older is let go at once, and with it the camera buffers its
// recipe holds); the waiting picture is rendered once that paint is done. So the newest picture is
// rendered, at most one per paint, nothing queues up and the capture pool never waits for the
// interface. A view made without an image context draws nothing.
//
// `cancelPendingImages` (the screen going away) lets the waiting picture go and keeps a render
// under way from being shown. A view destroyed while its queue renders waits for that render.
//
// Main thread only, as every view; the render queue only runs the renders. Made with `make`; held
// by its screen.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/coreimage/CIImage.h"
#include "platform/metalkit/MTKView.h"
#include "platform/metalkit/MTLCommandQueue.h"

namespace coreimage {
class CIContext;
}

namespace foundation {
class DispatchQueue;
}

namespace bivista {

class MetalImageView : public metalkit::MTKView {
public:
    // `ciContext` may be null: such a view never draws.
    static std::shared_ptr<MetalImageView> make(std::shared_ptr<coreimage::CIContext> ciContext,
        std::shared_ptr<metalkit::MTLDevice> device);
    ~MetalImageView() override;

    const std::shared_ptr<coreimage::CIContext>& ciContext() const { return m_ciContext; }
    const std::shared_ptr<metalkit::MTLCommandQueue>& commandQueue() const { return m_commandQueue; }
    // Where the pictures are rendered (tests drain it).
    const std::shared_ptr<foundation::DispatchQueue>& renderQueue() const { return m_renderQueue; }

    // Starts rendering the picture now, or, while a render runs or the last frame still waits for
    // its paint, keeps it as the one waiting (replacing any picture already waiting).
    void renderImage(const coreimage::CIImage& image);
    // Lets the waiting picture go; a render under way finishes but is not shown.
    void cancelPendingImages();

    // The largest rectangle with the proportions of `imageSize` that fits, centred, in a drawable of
    // `drawableSize` pixels; origin at the bottom left, as the image context counts.
    static coreimage::CGRect targetRect(coreimage::CGSize imageSize, coreimage::CGSize drawableSize);

    // Pictures rendered and presented, and pictures let go unrendered because a newer one came
    // while they waited.
    std::uint64_t renderedImageCount() const { return m_renderedImages; }
    std::uint64_t skippedImageCount() const { return m_skippedImages; }
    bool hasWaitingImage() const { return m_waiting.has_value(); }
    bool isRendering() const { return m_rendering; }

    MetalImageView(Private, std::shared_ptr<coreimage::CIContext> ciContext, std::shared_ptr<metalkit::MTLDevice> device);

protected:
    void drawContents(uikit::CGContext& context) override;

private:
    // Lends the current drawable to the render queue; false when there is nothing to draw into.
    bool startRender(const coreimage::CIImage& image);
    void finishRender(std::uint64_t generation);
    void renderWaitingImage();

    std::shared_ptr<metalkit::MTLCommandQueue> m_commandQueue;
    std::shared_ptr<coreimage::CIContext> m_ciContext;
    std::shared_ptr<foundation::DispatchQueue> m_renderQueue;
    std::optional<coreimage::CIImage> m_waiting;
    bool m_rendering = false;
    bool m_renderScheduled = false;
    // Counts cancellations: a render started before the last one is not shown.
    std::uint64_t m_generation = 0;
    std::uint64_t m_renderedImages = 0;
    std::uint64_t m_skippedImages = 0;
};

} // namespace bivista
