#pragma once
// A layer that shows the live picture of a capture session's first camera. Setting a session
// keeps it and connects the layer to the video port of the session's first camera input (set the
// session once its inputs are in); setting another session, or none, takes the connection out of
// the old one. The pump delivers each picture through the preview connection
// (AVCapturePreviewReceiver.h) and the layer shows the newest at its view's next paint, placed
// aspect fit (the bands left to the view's background).
//
// Main thread only, but for its end: the pump may hold the last reference for a moment, so the
// layer may be destroyed on the pump's thread (it then leaves its session from the main queue).
// Make one with `create`, which enters the layer in the receivers' registry so that connections
// made for it, by it or by the engine, reach it.

#include <memory>

#include "platform/avfoundation/AVCaptureConnection.h"
#include "platform/avfoundation/AVCaptureMultiCamSession.h"
#include "platform/avfoundation/AVCapturePreviewReceiver.h"
#include "platform/avfoundation/interface/CABackingLayer.h"
#include "platform/corevideo/CVPixelBuffer.h"

namespace avfoundation {

enum class AVLayerVideoGravity { resizeAspect, resizeAspectFill, resize };

class AVCaptureVideoPreviewLayer : public CABackingLayer, public AVCapturePreviewReceiver {
public:
    static std::shared_ptr<AVCaptureVideoPreviewLayer> create();
    ~AVCaptureVideoPreviewLayer() override;

    std::shared_ptr<AVCaptureMultiCamSession> session() const { return m_session; }
    void setSession(std::shared_ptr<AVCaptureMultiCamSession> session);
    // The connection the layer made to its session; none when it made none.
    std::shared_ptr<AVCaptureConnection> connection() const { return m_connection; }

    // The picture shown now; none before the first.
    const corevideo::CVPixelBufferRef& picture() const { return m_picture; }

    void paint(uikit::CGContext& context, const uikit::CGRect& bounds) override;

protected:
    void displayPreviewPicture(const corevideo::CVPixelBufferRef& picture) override;

private:
    AVCaptureVideoPreviewLayer() = default;
    void disconnect();
    // Keeps the session without connecting to it.
    void setSessionWithNoConnection(std::shared_ptr<AVCaptureMultiCamSession> session);

    std::shared_ptr<AVCaptureMultiCamSession> m_session;
    std::shared_ptr<AVCaptureConnection> m_connection;
    corevideo::CVPixelBufferRef m_picture;
    AVLayerVideoGravity m_gravity = AVLayerVideoGravity::resizeAspect;
};

} // namespace avfoundation
