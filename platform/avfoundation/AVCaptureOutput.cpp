/*
 * Keeps each output's list of the connections that feed it and hands captured sample buffers to a
 * delegate on that delegate's dispatch queue. The video output counts pictures waiting on the
 * queue and delegate calls in progress. When late pictures are to be discarded, it uses these
 * counts to drop a picture and report only its timing. Both outputs derive recommended
 * asset-writer settings from the device behind their first connection of their media type.
 */
#include "platform/avfoundation/AVCaptureOutput.h"

#include <tuple>

#include <algorithm>

#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/AVCaptureInput.h"
#include "platform/avfoundation/AVOutputSettings.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/avfoundation/detail/CaptureLog.h"
#include "platform/corevideo/CVPixelBuffer.h"

namespace avfoundation {

namespace {

// Counts a delegate call for as long as it runs, also when the delegate throws.
struct BusyGuard {
    // The shared counter, raised by one for exactly the guard's lifetime.
    std::atomic<int>& count;
    explicit BusyGuard(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
    ~BusyGuard() { count.fetch_sub(1); }
};

// Gives the device behind the connection's first input port, or null when there is no connection,
// no port, or the port's input is not a device input.
std::shared_ptr<AVCaptureDevice> sourceDevice(const std::shared_ptr<AVCaptureConnection>& connection)
{
    if (!connection || connection->inputPorts().empty())
        return nullptr;
    auto input = std::dynamic_pointer_cast<AVCaptureDeviceInput>(connection->inputPorts().front()->input());
    return input ? input->device() : nullptr;
}

} // namespace

std::vector<std::shared_ptr<AVCaptureConnection>> AVCaptureOutput::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

// The first connection of that media type in insertion order wins; null when there is none.
std::shared_ptr<AVCaptureConnection> AVCaptureOutput::connection(AVMediaType mediaType) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& c : m_connections)
        if (c->mediaType() == mediaType)
            return c;
    return nullptr;
}

void AVCaptureOutput::addConnection(const std::shared_ptr<AVCaptureConnection>& connection)
{
    std::lock_guard lock(m_mutex);
    // A connection already in the list is not added again, so each appears once.
    if (std::find(m_connections.begin(), m_connections.end(), connection) == m_connections.end())
        m_connections.push_back(connection);
}

void AVCaptureOutput::removeConnection(const std::shared_ptr<AVCaptureConnection>& connection)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_connections, connection);
}

// Video

std::shared_ptr<AVCaptureVideoDataOutput> AVCaptureVideoDataOutput::create()
{
    return std::shared_ptr<AVCaptureVideoDataOutput>(new AVCaptureVideoDataOutput());
}

void AVCaptureVideoDataOutput::setVideoSettings(const foundation::Dictionary& settings)
{
    // Only the pixel-format key is looked at. A missing key is silently accepted, and a wrong or
    // non-numeric format is logged but changes nothing.
    auto it = settings.find(kCVPixelBufferPixelFormatTypeKey);
    if (it == settings.end())
        return;
    auto n = it->second.number();
    if (!n || static_cast<std::uint32_t>(*n) != corevideo::kCVPixelFormatType_32BGRA)
        detail::captureLog(foundation::OSLogType::error,
            "A video data output delivers 32-bit BGRA pictures only; the pixel format asked for is ignored.");
}

std::optional<foundation::Dictionary> AVCaptureVideoDataOutput::recommendedVideoSettingsForAssetWriter(const std::string& fileType) const
{
    // Only QuickTime movies get a recommendation. A missing video connection, device or active
    // format also yields nullopt.
    if (fileType != AVFileTypeQuickTimeMovie)
        return std::nullopt;
    auto c = connection(AVMediaType::video);
    auto device = sourceDevice(c);
    if (!device)
        return std::nullopt;
    auto format = device->activeFormat();
    if (!format)
        return std::nullopt;
    int w = format->dimensions.width, h = format->dimensions.height;
    auto orientation = c->videoOrientation();
    // The settings follow the delivered orientation, so a 1920×1080 format in portrait gives
    // 1080×1920.
    if (orientation == AVCaptureVideoOrientation::portrait || orientation == AVCaptureVideoOrientation::portraitUpsideDown)
        std::swap(w, h);
    auto duration = device->activeVideoMinFrameDuration();
    // A minimum frame duration of 1/30 s gives 30 fps. A non-numeric or non-positive duration
    // falls back to 30.
    double fps = duration.isNumeric() && duration.value > 0 ? 1.0 / duration.seconds() : 30.0;
    return recommendedVideoSettings(w, h, fps);
}

void AVCaptureVideoDataOutput::deliver(const coremedia::CMSampleBufferRef& sampleBuffer,
    const std::shared_ptr<AVCaptureConnection>& connection)
{
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate;
    std::shared_ptr<foundation::DispatchQueue> queue;
    std::tie(delegate, queue) = m_delegate.get();
    if (!queue || delegate.expired() || !sampleBuffer)
        return;
    auto self = shared_from_this();
    const int waitingNow = m_waiting.load();
    // Example: with one picture waiting and the delegate busy, this one is dropped. With one
    // waiting and the delegate idle, it is queued. At kMaxWaitingVideoFrames waiting, it is
    // dropped regardless.
    if (m_discardLate.load() && ((waitingNow > 0 && m_busy.load() > 0) || waitingNow >= kMaxWaitingVideoFrames)) {
        m_dropped.fetch_add(1);
        // The dropped picture goes back to its pool at once; the delegate learns its time only.
        coremedia::CMSampleBufferRef dropped = sampleBuffer;
        // The copy keeps the timing but is invalidated. If copying fails, the original buffer is
        // reported as dropped instead.
        if (auto copy = sampleBuffer->copyWithNewTiming(sampleBuffer->sampleTimingInfoArray())) {
            dropped = *copy;
            dropped->invalidate();
        }
        queue->async([delegate, self, dropped, connection] {
            if (auto d = delegate.lock())
                d->didDrop(self, dropped, connection);
        });
        return;
    }
    // No longer waiting once the block runs, or once it is thrown away unrun with its queue.
    std::shared_ptr<void> waiting(nullptr, [this, self](void*) { m_waiting.fetch_sub(1); });
    // Counted before the block is queued, so a picture arriving before the block runs already sees
    // this one waiting. The deleter above undoes the count exactly once.
    m_waiting.fetch_add(1);
    // The block is mutable so that it can release its own copy of the waiting token.
    queue->async([this, delegate, self, sampleBuffer, connection, waiting]() mutable {
        // No longer waiting before busy: a picture never counts as both, so one arriving in
        // between is never judged late against itself.
        waiting.reset();
        // Marks the delegate busy until the call returns or throws.
        BusyGuard busy{m_busy};
        if (auto d = delegate.lock()) {
            m_delivered.fetch_add(1);
            d->captureOutput(self, sampleBuffer, connection);
        }
    });
}

// Audio

std::shared_ptr<AVCaptureAudioDataOutput> AVCaptureAudioDataOutput::create()
{
    return std::shared_ptr<AVCaptureAudioDataOutput>(new AVCaptureAudioDataOutput());
}

std::optional<foundation::Dictionary> AVCaptureAudioDataOutput::recommendedAudioSettingsForAssetWriter(const std::string& fileType) const
{
    if (fileType != AVFileTypeQuickTimeMovie)
        return std::nullopt;
    auto device = sourceDevice(connection(AVMediaType::audio));
    // Without a microphone profile on the device, no settings can be derived.
    if (!device || !device->profileMicrophone())
        return std::nullopt;
    const auto* mic = device->profileMicrophone();
    return recommendedAudioSettings(mic->sampleRate, mic->channels);
}

void AVCaptureAudioDataOutput::deliver(const coremedia::CMSampleBufferRef& sampleBuffer,
    const std::shared_ptr<AVCaptureConnection>& connection)
{
    std::weak_ptr<AVCaptureAudioDataOutputSampleBufferDelegate> delegate;
    std::shared_ptr<foundation::DispatchQueue> queue;
    std::tie(delegate, queue) = m_delegate.get();
    if (!queue || delegate.expired() || !sampleBuffer)
        return;
    auto self = shared_from_this();
    // Audio has no late-buffer policy: every buffer is queued. It is counted as delivered only if
    // the delegate still exists when the block runs.
    queue->async([this, delegate, self, sampleBuffer, connection] {
        if (auto d = delegate.lock()) {
            m_delivered.fetch_add(1);
            d->captureOutput(self, sampleBuffer, connection);
        }
    });
}

} // namespace avfoundation
