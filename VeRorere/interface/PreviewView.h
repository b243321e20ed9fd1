#pragma once
// A view that shows one camera of a capture session live, for screens that show a camera
// directly: it is backed by a video preview layer (AVCaptureVideoPreviewLayer.h) instead of a
// plain one, and its session is the layer's. It keeps no session of its own.
//
// The backing layer is chosen per class: `make<View>` asks the class's static `layerClass` for the
// layer the view is made with and keeps it for the view's life. Every operation takes that layer
// as a preview layer; a subclass that chose a layer of another kind stops the program there.
// Main thread only, as every view.

#include <memory>

#include "platform/avfoundation/AVCaptureMultiCamSession.h"
#include "platform/avfoundation/interface/AVCaptureVideoPreviewLayer.h"
#include "platform/avfoundation/interface/CABackingLayer.h"
#include "platform/uikit/interface/UIView.h"

namespace verorere {

class PreviewView : public uikit::UIView {
public:
    static std::shared_ptr<PreviewView> make(uikit::CGRect frame = {}) { return make<PreviewView>(frame); }
    template <class View>
    static std::shared_ptr<View> make(uikit::CGRect frame)
    {
        auto view = std::make_shared<View>(Private{}, frame);
        view->installBackingLayer(View::layerClass());
        return view;
    }

    // The layer every instance of this class is backed by: a video preview layer.
    static std::shared_ptr<avfoundation::CABackingLayer> layerClass();
    const std::shared_ptr<avfoundation::CABackingLayer>& backingLayer() const { return m_backingLayer; }

    std::shared_ptr<avfoundation::AVCaptureVideoPreviewLayer> videoPreviewLayer() const;
    std::shared_ptr<avfoundation::AVCaptureMultiCamSession> session() const;
    // Connects the layer to the session; none disconnects it.
    void setSession(std::shared_ptr<avfoundation::AVCaptureMultiCamSession> session);

    PreviewView(Private, uikit::CGRect frame) : UIView(Private{}, frame) {}

protected:
    void drawContents(uikit::CGContext& context) override;

private:
    void installBackingLayer(std::shared_ptr<avfoundation::CABackingLayer> layer);

    std::shared_ptr<avfoundation::CABackingLayer> m_backingLayer;
};

} // namespace verorere
