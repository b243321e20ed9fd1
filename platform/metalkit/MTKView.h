#pragma once
// A view that shows what the software device draws. Its drawables are BGRA textures of the
// view's bounds times its window's pixel ratio (`drawableSize`; none while the view has no size),
// at most three (detail/DrawableChain.h). Presenting a drawable puts it first in line and asks for
// a paint; the paint shows the newest presented frame, copied pixel for pixel (the drawable has
// the window's own pixel size, so nothing is scaled while painting), and a frame presented while
// another still waits replaces it. An opaque view shows black where no frame is yet; it paints every
// pixel of its bounds, so a frame it shows repaints nothing beneath it (an opaque view made
// translucent shows undefined content, as on the phone).
//
// Drawing: `currentDrawable` lends a drawable for the frame being drawn (the same one until
// `draw` ends, then it is given back unless it was presented). The view never draws by itself:
// its owner draws a frame when it has something to show and calls `draw` (a paint only shows the
// newest frame, it never asks for one).
// setFramebufferOnly is kept for callers; every texture here is plain memory that anything may
// write.
//
// Main thread only, as every view. Make one with `make`; a subclass calls the protected
// constructor through its own factory.

#include <cstdint>
#include <memory>

#include "platform/metalkit/CAMetalDrawable.h"
#include "platform/metalkit/MTLDevice.h"
#include "platform/uikit/interface/UIView.h"

namespace metalkit {

namespace detail {
class DrawableChain;
struct ViewPainting;
} // namespace detail

class MTKView : public uikit::UIView {
public:
    static std::shared_ptr<MTKView> make(coreimage::CGRect frame, std::shared_ptr<MTLDevice> device);
    ~MTKView() override;

    std::shared_ptr<MTLDevice> device() const { return m_device; }

    void setFramebufferOnly(bool only) { m_framebufferOnly = only; }
    void setOpaque(bool opaque);

    // Pixels per point: the window's pixel ratio (1 outside a window).
    double contentScaleFactor() const;
    // The bounds times contentScaleFactor, rounded.
    coreimage::CGSize drawableSize();

    // The drawable of the frame being drawn; none at size zero or while every texture is busy.
    std::shared_ptr<CAMetalDrawable> currentDrawable();
    // Ends the frame being drawn: the current drawable goes back.
    void draw();

    // Frames presented, shown by a paint, and dropped because a newer one replaced them before
    // the paint; frames waiting for the paint now (0 or 1).
    std::uint64_t presentedFrameCount() const;
    std::uint64_t shownFrameCount() const;
    std::uint64_t replacedFrameCount() const;
    int pendingFrameCount() const;

    MTKView(Private, coreimage::CGRect frame, std::shared_ptr<MTLDevice> device);

protected:
    void drawContents(uikit::CGContext& context) override;
    void sizeDidChange() override;
    void didMoveToWindow() override;

private:
    void updateDrawableSize();

    std::shared_ptr<MTLDevice> m_device;
    std::shared_ptr<detail::DrawableChain> m_chain;
    std::unique_ptr<detail::ViewPainting> m_painting;
    std::shared_ptr<CAMetalDrawable> m_currentDrawable;
    bool m_framebufferOnly = true;
    bool m_opaque = true;
    coreimage::CGSize m_drawableSize;
};

} // namespace metalkit
