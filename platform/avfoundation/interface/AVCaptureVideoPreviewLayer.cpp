/*
 * Sets up the preview layer's life, session link and drawing. `create` registers the layer under
 * its own address, so `receiverFor` can later turn that address back into a shared pointer.
 * `setSession` swaps sessions through `disconnect`, then connects to the first video port it finds
 * among the session's device inputs. Each picture the pump delivers lands in
 * `displayPreviewPicture`, which keeps the newest one and asks the view to repaint. `paint` then
 * places that picture in the bounds according to the gravity.
 */
#include "platform/avfoundation/interface/AVCaptureVideoPreviewLayer.h"

#include "platform/avfoundation/AVCaptureInput.h"
#include "platform/avfoundation/AVMakeRect.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/interface/CGContext.h"

namespace avfoundation {

std::shared_ptr<AVCaptureVideoPreviewLayer> AVCaptureVideoPreviewLayer::create()
{
    // The constructor is private, so the shared pointer is built here and handed to the registry
    // together with the raw address it is keyed by.
    std::shared_ptr<AVCaptureVideoPreviewLayer> layer(new AVCaptureVideoPreviewLayer());
    AVCapturePreviewReceiver::registerReceiver(layer.get(), layer);
    return layer;
}

AVCaptureVideoPreviewLayer::~AVCaptureVideoPreviewLayer()
{
    // Unregistered before anything else, so `receiverFor` no longer finds a layer that is being
    // destroyed.
    AVCapturePreviewReceiver::unregisterReceiver(this);
    // Nothing to remove when `setSession` found no video port or the session refused the
    // connection. The lambda below captures copies of both pointers, which keeps the session alive
    // until the main queue runs it.
    if (!m_session || !m_connection)
        return;
    // The pump holds the layer while it hands a picture over, so the last reference can go on its
    // thread, inside the session's delivery: the connection then leaves the session from the main
    // queue, which also lets the session go there.
    if (foundation::DispatchQueue::main()->isCurrent())
        m_session->removeConnection(m_connection);
    else
        foundation::DispatchQueue::main()->async(
            [session = m_session, connection = m_connection] { session->removeConnection(connection); });
}

void AVCaptureVideoPreviewLayer::disconnect()
{
    if (m_session && m_connection)
        m_session->removeConnection(m_connection);
    // Reset even without a session, so `connection()` reports none afterwards.
    m_connection.reset();
}

void AVCaptureVideoPreviewLayer::setSessionWithNoConnection(std::shared_ptr<AVCaptureMultiCamSession> session)
{
    if (session == m_session)
        return;
    disconnect();
    m_session = std::move(session);
}

void AVCaptureVideoPreviewLayer::setSession(std::shared_ptr<AVCaptureMultiCamSession> session)
{
    // Setting the same session again keeps the existing connection instead of reconnecting.
    if (session == m_session)
        return;
    setSessionWithNoConnection(std::move(session));
    if (!m_session)
        return;
    for (const auto& input : m_session->inputs()) {
        auto device = std::dynamic_pointer_cast<AVCaptureDeviceInput>(input);
        if (!device)
            continue;
        for (const auto& port : device->ports()) {
            if (port->mediaType() != AVMediaType::video)
                continue;
            // The layer is alive and registered, so the connection finds its receiver.
            auto self = std::static_pointer_cast<AVCaptureVideoPreviewLayer>(
                AVCapturePreviewReceiver::receiverFor(this));
            auto connection = AVCaptureConnection::create(port, self);
            // A refused connection leaves `m_connection` empty and ends the search; no other port
            // is tried.
            if (!m_session->canAddConnection(connection))
                return;
            m_session->addConnection(connection);
            m_connection = std::move(connection);
            return;
        }
    }
}

void AVCaptureVideoPreviewLayer::displayPreviewPicture(const corevideo::CVPixelBufferRef& picture)
{
    m_picture = picture;
    setNeedsDisplay();
}

void AVCaptureVideoPreviewLayer::paint(uikit::CGContext& context, const uikit::CGRect& bounds)
{
    // Nothing is drawn before the first picture arrives or into an empty view.
    if (!m_picture || bounds.width <= 0 || bounds.height <= 0)
        return;
    const coreimage::CGSize size {double(m_picture->width()), double(m_picture->height())};
    coreimage::CGRect target = bounds;
    // `resize` matches neither branch, so `target` stays `bounds` and the picture is stretched.
    if (m_gravity == AVLayerVideoGravity::resizeAspect) {
        target = AVMakeRectWithAspectRatioInsideRect(size, bounds);
    } else if (m_gravity == AVLayerVideoGravity::resizeAspectFill) {
        // For example, a 1920×1080 picture in 400×400 bounds gives scale = max(0.208, 0.370) =
        // 0.370, so target is 711×400 at x −155.6; the clip below cuts off the overflow.
        const double scale = std::max(bounds.width / size.width, bounds.height / size.height);
        target = {bounds.x + (bounds.width - size.width * scale) / 2, bounds.y + (bounds.height - size.height * scale) / 2,
            size.width * scale, size.height * scale};
    }
    context.saveGState();
    context.clip(bounds);
    context.drawPixels(m_picture->baseAddress(), m_picture->width(), m_picture->height(), m_picture->bytesPerRow(), target);
    context.restoreGState();
}

} // namespace avfoundation
