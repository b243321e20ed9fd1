/*
 * Coalesces the pump's pictures into at most one pending main-queue hop per receiver, and maps
 * preview layers to weakly held receivers. A receiver must be registered before pictures arrive,
 * since the hop reaches it only through the weak self pointer set at registration.
 */
#include "platform/avfoundation/AVCapturePreviewReceiver.h"

#include <map>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NoDestructor.h"

namespace avfoundation {

namespace {

// Layer addresses serve only as keys and are never dereferenced here; the mutex guards the map.
struct Registry {
    std::mutex mutex;
    std::map<const AVCaptureVideoPreviewLayer*, std::weak_ptr<AVCapturePreviewReceiver>> receivers;
};

Registry& registry()
{
    // Never destroyed: layers may go after static teardown.
    static foundation::NoDestructor<Registry> shared;
    return *shared;
}

} // namespace

AVCapturePreviewReceiver::~AVCapturePreviewReceiver() = default;

void AVCapturePreviewReceiver::enqueuePreviewPicture(corevideo::CVPixelBufferRef picture)
{
    std::weak_ptr<AVCapturePreviewReceiver> self;
    {
        std::lock_guard lock(m_mutex);
        // Replacing an undisplayed picture is how a slow main thread skips pictures.
        m_newest = std::move(picture);
        // The hop already queued will pick up this newer picture.
        if (m_hopPending)
            return;
        m_hopPending = true;
        // Weak, so a queued hop never keeps the receiver alive; if it is gone by then, the picture
        // is dropped.
        self = m_self;
    }
    foundation::DispatchQueue::main()->async([self] {
        auto receiver = self.lock();
        if (!receiver)
            return;
        corevideo::CVPixelBufferRef newest;
        {
            std::lock_guard lock(receiver->m_mutex);
            newest = std::move(receiver->m_newest);
            // Clearing the flag under the same lock that takes the picture means any later picture
            // posts a fresh hop.
            receiver->m_hopPending = false;
        }
        // Drawing happens outside the lock, so the pump is never held up by the display.
        if (newest)
            receiver->displayPreviewPicture(newest);
    });
}

void AVCapturePreviewReceiver::registerReceiver(const AVCaptureVideoPreviewLayer* layer,
    const std::shared_ptr<AVCapturePreviewReceiver>& receiver)
{
    {
        std::lock_guard lock(receiver->m_mutex);
        receiver->m_self = receiver;
    }
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Registering a layer again replaces its earlier receiver.
    r.receivers[layer] = receiver;
}

void AVCapturePreviewReceiver::unregisterReceiver(const AVCaptureVideoPreviewLayer* layer)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.receivers.erase(layer);
}

std::shared_ptr<AVCapturePreviewReceiver> AVCapturePreviewReceiver::receiverFor(const AVCaptureVideoPreviewLayer* layer)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.receivers.find(layer);
    // Null when the layer is absent or its receiver is gone; expired entries stay in the map until
    // unregistered.
    return it == r.receivers.end() ? nullptr : it->second.lock();
}

} // namespace avfoundation
