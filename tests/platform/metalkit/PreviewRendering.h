#pragma once
// What the camera screen's preview does with each composed picture, for the tests: fit it into the
// view's drawable keeping its proportions, centred, render it straight into the drawable's texture
// with the shared image context, present and commit, then end the view's frame.

#include "platform/avfoundation/AVMakeRect.h"
#include "platform/coreimage/CIContext.h"
#include "platform/metalkit/MTKView.h"
#include "platform/metalkit/MTLCommandQueue.h"

namespace metalkit_testing {

// False when the frame was dropped (no drawable or no command buffer).
inline bool renderAspectFit(metalkit::MTKView& view, metalkit::MTLCommandQueue& queue, coreimage::CIContext& context,
    const coreimage::CIImage& image)
{
    auto drawable = view.currentDrawable();
    if (!drawable)
        return false;
    auto buffer = queue.makeCommandBuffer();
    if (!buffer)
        return false;
    const coreimage::CGSize size = view.drawableSize();
    const coreimage::CGRect extent = image.extent();
    const coreimage::CGRect fit = avfoundation::AVMakeRectWithAspectRatioInsideRect({extent.width, extent.height},
        {0, 0, size.width, size.height});
    const auto scaled = image.transformed(coreimage::CGAffineTransform::scale(fit.width / extent.width, fit.height / extent.height));
    context.render(scaled, drawable->texture().rasterSurface(), {-fit.x, -fit.y, size.width, size.height});
    buffer->present(drawable);
    buffer->commit();
    view.draw();
    return true;
}

} // namespace metalkit_testing
