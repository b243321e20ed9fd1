#pragma once
// What a video preview layer is to a capture session: the far end of a preview connection. The
// session's pump hands it each picture of its camera (turned and mirrored as the connection says);
// the receiver keeps the newest only and hops to the main queue with it, so a main thread that
// falls behind skips pictures instead of queuing them, and `displayPreviewPicture` runs on the main
// queue with the newest picture at that moment.
//
// A connection is made for a layer knowing only the layer (AVCaptureConnection::create); it finds
// the layer's receiver through the registry below, where a layer enters itself when it is made and
// leaves when it goes. Receivers are shared; the registry and the connections hold them weakly.

#include <memory>
#include <mutex>

#include "platform/corevideo/CVPixelBuffer.h"

namespace avfoundation {

class AVCaptureConnection;
class AVCaptureVideoPreviewLayer;

class AVCapturePreviewReceiver {
public:
    virtual ~AVCapturePreviewReceiver();

    // Any thread (the pump's): keeps the picture as the newest and, unless a hop is on its way
    // already, posts one to the main queue.
    void enqueuePreviewPicture(corevideo::CVPixelBufferRef picture);

    // The registry (any thread).
    static void registerReceiver(const AVCaptureVideoPreviewLayer* layer, const std::shared_ptr<AVCapturePreviewReceiver>& receiver);
    static void unregisterReceiver(const AVCaptureVideoPreviewLayer* layer);
    static std::shared_ptr<AVCapturePreviewReceiver> receiverFor(const AVCaptureVideoPreviewLayer* layer);

protected:
    // Main queue: the newest picture.
    virtual void displayPreviewPicture(const corevideo::CVPixelBufferRef& picture) = 0;

private:
    std::mutex m_mutex; // guards the two below
    corevideo::CVPixelBufferRef m_newest;
    bool m_hopPending = false;
    std::weak_ptr<AVCapturePreviewReceiver> m_self;
};

} // namespace avfoundation
