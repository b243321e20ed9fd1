#include "Bivista_Pro/app/MetalImageView.h"

#include <algorithm>
#include <utility>

#include "platform/coreimage/CIContext.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/metalkit/MTLCommandBuffer.h"
#include "platform/metalkit/MTLTexture.h"

namespace bivista {

std::shared_ptr<MetalImageView> MetalImageView::make(std::shared_ptr<coreimage::CIContext> ciContext,
    std::shared_ptr<metalkit::MTLDevice> device)
{
    return std::make_shared<MetalImageView>(Private{}, std::move(ciContext), std::move(device));
}

MetalImageView::MetalImageView(Private, std::shared_ptr<coreimage::CIContext> ciContext, std::shared_ptr<metalkit::MTLDevice> device)
    // No frame: the screen's constraints give the size.
    : MTKView(Private{}, {}, device)
    , m_commandQueue(device ? device->makeCommandQueue() : nullptr)
    , m_ciContext(std::move(ciContext))
{
    setOpaque(true);
    // The image context writes straight into the drawables' textures.
    setFramebufferOnly(false);
    // Drawn when a picture comes, never by a display link of its own.
    setPaused(true);
}

coreimage::CGRect MetalImageView::targetRect(coreimage::CGSize imageSize, coreimage::CGSize drawableSize)
{
    if (imageSize.width <= 0 || imageSize.height <= 0 || drawableSize.width <= 0 || drawableSize.height <= 0)
        return {0, 0, drawableSize.width, drawableSize.height};
    const double scale = std::min(drawableSize.width / imageSize.width, drawableSize.height / imageSize.height);
    const double width = imageSize.width * scale, height = imageSize.height * scale;
    return {(drawableSize.width - width) / 2, (drawableSize.height - height) / 2, width, height};
}

void MetalImageView::renderImage(const coreimage::CIImage& image)
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (pendingFrameCount() > 0) {
        // The window has not shown the last frame yet: this picture waits for that paint.
        if (std::exchange(m_waiting, image))
            ++m_skippedImages;
        return;
    }
    renderNow(image);
}

bool MetalImageView::renderNow(const coreimage::CIImage& image)
{
    if (!m_ciContext)
        return false;
    auto drawable = currentDrawable();
    if (!drawable || !m_commandQueue)
        return false;
    auto commandBuffer = m_commandQueue->makeCommandBuffer();
    if (!commandBuffer)
        return false;
    const coreimage::CGSize size = drawableSize();
    const coreimage::CGRect extent = image.extent();
    const coreimage::CGRect fit = targetRect({extent.width, extent.height}, size);
    // The scale moves the extent's origin with it; the composer's pictures start at the origin.
    const coreimage::CIImage scaled = image.transformed(
        coreimage::CGAffineTransform::scale(fit.width / extent.width, fit.height / extent.height));
    m_ciContext->render(scaled, drawable->texture().rasterSurface(), {-fit.x, -fit.y, size.width, size.height});
    commandBuffer->present(drawable);
    commandBuffer->commit();
    MTKView::draw();
    ++m_renderedImages;
    return true;
}

void MetalImageView::drawContents(uikit::CGContext& context)
{
    MTKView::drawContents(context);
    if (!m_waiting || m_drawScheduled)
        return;
    // Not inside the paint: the waiting picture is drawn on the main queue's next turn, and its
    // present asks for the next paint.
    m_drawScheduled = true;
    foundation::DispatchQueue::main()->async([weak = std::weak_ptr<MetalImageView>(
                                                  std::static_pointer_cast<MetalImageView>(shared_from_this()))] {
        if (auto self = weak.lock())
            self->drawWaitingImage();
    });
}

void MetalImageView::drawWaitingImage()
{
    m_drawScheduled = false;
    if (auto image = std::exchange(m_waiting, std::nullopt))
        renderImage(*image);
}

} // namespace bivista
