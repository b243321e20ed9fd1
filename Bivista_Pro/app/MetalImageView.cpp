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
    // What the user looks at: as urgent as the main thread.
    , m_renderQueue(foundation::DispatchQueue::create("MetalImageView render", foundation::QualityOfService::userInteractive))
{
    setOpaque(true);
    // The image context writes straight into the drawables' textures.
    setFramebufferOnly(false);
    // Drawn when a picture comes (a platform view never draws by itself): nothing but this view's
    // renders takes the current drawable, which stays lent to the render queue until its reply.
}

// The render queue's destructor lets a render under way finish (its texture, picture and context
// are its own) and joins the thread; the reply finds the view gone.
MetalImageView::~MetalImageView() = default;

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
    if (!m_ciContext)
        return;
    if (m_rendering || pendingFrameCount() > 0) {
        // A render runs, or the window has not shown the last frame yet: this picture waits.
        if (std::exchange(m_waiting, image))
            ++m_skippedImages;
        return;
    }
    startRender(image);
}

void MetalImageView::cancelPendingImages()
{
    foundation::DispatchQueue::main()->assertCurrent();
    m_waiting.reset();
    ++m_generation;
}

bool MetalImageView::startRender(const coreimage::CIImage& image)
{
    auto drawable = currentDrawable();
    if (!drawable || !m_commandQueue)
        return false;
    m_rendering = true;
    const coreimage::CGSize size = drawableSize();
    auto render = [context = m_ciContext, texture = drawable->sharedTexture(), image, size] {
        const coreimage::CGRect extent = image.extent();
        const coreimage::CGRect fit = targetRect({extent.width, extent.height}, size);
        // The scale moves the extent's origin with it; the composer's pictures start at the origin.
        const coreimage::CIImage scaled = image.transformed(
            coreimage::CGAffineTransform::scale(fit.width / extent.width, fit.height / extent.height));
        context->render(scaled, texture->rasterSurface(), {-fit.x, -fit.y, size.width, size.height});
    };
    auto weak = std::weak_ptr<MetalImageView>(std::static_pointer_cast<MetalImageView>(shared_from_this()));
    foundation::DispatchQueue::main()->asyncAndReply(m_renderQueue, std::move(render), [weak, generation = m_generation] {
        if (auto self = weak.lock())
            self->finishRender(generation);
    });
    return true;
}

void MetalImageView::finishRender(std::uint64_t generation)
{
    m_rendering = false;
    if (generation == m_generation) {
        if (auto commandBuffer = m_commandQueue->makeCommandBuffer()) {
            commandBuffer->present(currentDrawable());
            commandBuffer->commit();
            ++m_renderedImages;
        }
    }
    // The drawable goes back: presented, it waits for the paint; cancelled, it is free again.
    MTKView::draw();
    // Nothing waits for a paint when the frame was not shown (cancelled, or drawn for a size the
    // view no longer has): the waiting picture goes at once.
    if (m_waiting && pendingFrameCount() == 0)
        renderWaitingImage();
}

void MetalImageView::drawContents(uikit::CGContext& context)
{
    MTKView::drawContents(context);
    if (!m_waiting || m_rendering || m_renderScheduled)
        return;
    // Not inside the paint: the waiting picture is started on the main queue's next turn.
    m_renderScheduled = true;
    foundation::DispatchQueue::main()->async([weak = std::weak_ptr<MetalImageView>(
                                                  std::static_pointer_cast<MetalImageView>(shared_from_this()))] {
        if (auto self = weak.lock()) {
            self->m_renderScheduled = false;
            self->renderWaitingImage();
        }
    });
}

void MetalImageView::renderWaitingImage()
{
    if (auto image = std::exchange(m_waiting, std::nullopt))
        renderImage(*image);
}

} // namespace bivista
