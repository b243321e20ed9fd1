/*
 * Backs the view with whatever layer its class's layerClass supplies and hands the view itself to
 * that layer. Session reads and writes go through the layer, cast to a video preview layer, and
 * drawing paints the stored layer over the view's bounds.
 */
#include "VeRorere/interface/PreviewView.h"

#include "platform/foundation/NSError.h"

namespace verorere {

std::shared_ptr<avfoundation::CABackingLayer> PreviewView::layerClass()
{
    return avfoundation::AVCaptureVideoPreviewLayer::create();
}

void PreviewView::installBackingLayer(std::shared_ptr<avfoundation::CABackingLayer> layer)
{
    m_backingLayer = std::move(layer);
    // shared_from_this needs the view to be owned by a shared_ptr already, which make ensures by
    // calling this only after make_shared. A null layer is stored without attaching, and then any
    // session call stops the program in videoPreviewLayer.
    if (m_backingLayer)
        m_backingLayer->attach(shared_from_this());
}

std::shared_ptr<avfoundation::AVCaptureVideoPreviewLayer> PreviewView::videoPreviewLayer() const
{
    auto layer = std::dynamic_pointer_cast<avfoundation::AVCaptureVideoPreviewLayer>(m_backingLayer);
    if (!layer)
        foundation::fatalError("Expected `AVCaptureVideoPreviewLayer` type for layer");
    return layer;
}

std::shared_ptr<avfoundation::AVCaptureMultiCamSession> PreviewView::session() const
{
    return videoPreviewLayer()->session();
}

void PreviewView::setSession(std::shared_ptr<avfoundation::AVCaptureMultiCamSession> session)
{
    videoPreviewLayer()->setSession(std::move(session));
}

void PreviewView::drawContents(uikit::CGContext& context)
{
    if (m_backingLayer)
        m_backingLayer->paint(context, bounds());
}

} // namespace verorere
