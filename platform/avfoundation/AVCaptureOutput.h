#pragma once
// The data outputs of a capture session and their sample-buffer delegates.
//
// A data output hands every buffer its connection delivers to its delegate, on the dispatch queue
// given with the delegate (`setSampleBufferDelegate`), one call at a time and in capture order.
// The delegate is held weakly: once it is gone, buffers are dropped without a call.
//
// Late frames: while `alwaysDiscardsLateVideoFrames` is true (the default), a picture captured while
// the delegate is still inside its callback for an earlier one and another picture already waits
// behind that one is not queued: the delegate gets `didDrop` for it instead, on the same queue. One
// picture may wait behind a busy delegate because on a shared machine a callback that does
// almost nothing can still be inside itself for a frame period: a delegate that posts its work
// to another queue wakes that queue's thread, which may take the processor from it there and
// then (measured on two cores beside another busy process: a 10 µs callback 8.5 ms long, begun
// 35 ms late, so the next picture found it busy and was lost from every movie). A delegate
// slower than the camera still gets every other picture, at most one picture late. A picture
// that merely waits for its queue to get a thread is not late either: a machine that stalls every
// thread at once (a loaded or virtual one) hands the camera's pictures over in a short burst, and
// a delegate that returns at once takes them all. So that a queue that never runs cannot hoard
// the camera's buffers, a picture is also late when kMaxWaitingVideoFrames earlier ones (about
// 0.27 s of pictures) still wait. With the switch off every picture is queued. Audio is never
// dropped.
//
// The session calls `deliver` from its pump thread; tests may call it too.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/AVCaptureConnection.h"
#include "platform/avfoundation/AVCaptureTypes.h"
#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"

namespace avfoundation {

class AVCaptureOutput;

// Receives a video data output's pictures. Both calls are optional.
class AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    virtual ~AVCaptureVideoDataOutputSampleBufferDelegate() = default;
    virtual void captureOutput(const std::shared_ptr<AVCaptureOutput>& output,
        const coremedia::CMSampleBufferRef& sampleBuffer, const std::shared_ptr<AVCaptureConnection>& connection)
    {
        (void)output, (void)sampleBuffer, (void)connection;
    }
    // A picture that was discarded because the delegate was late. The buffer carries the timing
    // of the lost picture but no image.
    virtual void didDrop(const std::shared_ptr<AVCaptureOutput>& output,
        const coremedia::CMSampleBufferRef& sampleBuffer, const std::shared_ptr<AVCaptureConnection>& connection)
    {
        (void)output, (void)sampleBuffer, (void)connection;
    }
};

// Receives an audio data output's sound. The same call as the video delegate's, so one class can
// serve both kinds; sound is never dropped, so there is no `didDrop`.
class AVCaptureAudioDataOutputSampleBufferDelegate {
public:
    virtual ~AVCaptureAudioDataOutputSampleBufferDelegate() = default;
    virtual void captureOutput(const std::shared_ptr<AVCaptureOutput>& output,
        const coremedia::CMSampleBufferRef& sampleBuffer, const std::shared_ptr<AVCaptureConnection>& connection)
    {
        (void)output, (void)sampleBuffer, (void)connection;
    }
};

namespace detail {

// A data output's delegate (held weakly) and the queue it is called on, set and read together.
template <class Delegate>
class DelegateSlot {
public:
    void set(std::weak_ptr<Delegate> delegate, std::shared_ptr<foundation::DispatchQueue> queue)
    {
        std::lock_guard lock(m_mutex);
        m_delegate = std::move(delegate);
        m_queue = std::move(queue);
    }
    std::pair<std::weak_ptr<Delegate>, std::shared_ptr<foundation::DispatchQueue>> get() const
    {
        std::lock_guard lock(m_mutex);
        return {m_delegate, m_queue};
    }

private:
    mutable std::mutex m_mutex;
    std::weak_ptr<Delegate> m_delegate;
    std::shared_ptr<foundation::DispatchQueue> m_queue;
};

} // namespace detail

class AVCaptureOutput : public std::enable_shared_from_this<AVCaptureOutput> {
public:
    virtual ~AVCaptureOutput() = default;
    AVCaptureOutput(const AVCaptureOutput&) = delete;
    AVCaptureOutput& operator=(const AVCaptureOutput&) = delete;

    // The kind of media the output takes.
    AVMediaType mediaType() const { return m_mediaType; }

    // The connections that feed this output (those added to a session).
    std::vector<std::shared_ptr<AVCaptureConnection>> connections() const;
    // The first connection of that media type, or null.
    std::shared_ptr<AVCaptureConnection> connection(AVMediaType mediaType) const;

    // Session side: the connections that feed the output.
    void addConnection(const std::shared_ptr<AVCaptureConnection>& connection);
    void removeConnection(const std::shared_ptr<AVCaptureConnection>& connection);

    // Hands one buffer that came through `connection` to the delegate (see the top of the file).
    virtual void deliver(const coremedia::CMSampleBufferRef& sampleBuffer,
        const std::shared_ptr<AVCaptureConnection>& connection) = 0;

protected:
    explicit AVCaptureOutput(AVMediaType mediaType) : m_mediaType(mediaType) {}

private:
    AVMediaType m_mediaType;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<AVCaptureConnection>> m_connections;
};

class AVCaptureVideoDataOutput final : public AVCaptureOutput {
public:
    static std::shared_ptr<AVCaptureVideoDataOutput> create();

    void setSampleBufferDelegate(std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate,
        std::shared_ptr<foundation::DispatchQueue> queue)
    {
        m_delegate.set(std::move(delegate), std::move(queue));
    }
    std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const
    {
        return m_delegate.get().first.lock();
    }
    std::shared_ptr<foundation::DispatchQueue> sampleBufferCallbackQueue() const { return m_delegate.get().second; }

    // Pictures that may wait for the delegate's queue (see the top of the file).
    static constexpr int kMaxWaitingVideoFrames = 8;

    bool alwaysDiscardsLateVideoFrames() const { return m_discardLate.load(); }
    void setAlwaysDiscardsLateVideoFrames(bool discard) { m_discardLate.store(discard); }

    // Only 32-bit BGRA is produced; settings asking for another pixel format are ignored, with a
    // warning in the log. Empty settings mean BGRA.
    void setVideoSettings(const foundation::Dictionary& settings);

    // The writer settings for a movie of this output's pictures: the size as delivered (turned by
    // the connection) and the source camera's frame rate. None when the file type is not a
    // QuickTime movie or the output has no video connection.
    std::optional<foundation::Dictionary> recommendedVideoSettingsForAssetWriter(const std::string& fileType) const;

    // Pictures handed to the delegate and discarded as late, since creation.
    std::uint64_t deliveredCount() const { return m_delivered.load(); }
    std::uint64_t droppedCount() const { return m_dropped.load(); }

    void deliver(const coremedia::CMSampleBufferRef& sampleBuffer,
        const std::shared_ptr<AVCaptureConnection>& connection) override;

private:
    AVCaptureVideoDataOutput() : AVCaptureOutput(AVMediaType::video) {}

    detail::DelegateSlot<AVCaptureVideoDataOutputSampleBufferDelegate> m_delegate;
    std::atomic<bool> m_discardLate{true};
    std::atomic<int> m_waiting{0}; // queued, the delegate not yet called
    std::atomic<int> m_busy{0};    // the delegate inside its callback
    std::atomic<std::uint64_t> m_delivered{0};
    std::atomic<std::uint64_t> m_dropped{0};
};

class AVCaptureAudioDataOutput final : public AVCaptureOutput {
public:
    static std::shared_ptr<AVCaptureAudioDataOutput> create();

    void setSampleBufferDelegate(std::weak_ptr<AVCaptureAudioDataOutputSampleBufferDelegate> delegate,
        std::shared_ptr<foundation::DispatchQueue> queue)
    {
        m_delegate.set(std::move(delegate), std::move(queue));
    }
    std::shared_ptr<AVCaptureAudioDataOutputSampleBufferDelegate> sampleBufferDelegate() const
    {
        return m_delegate.get().first.lock();
    }
    std::shared_ptr<foundation::DispatchQueue> sampleBufferCallbackQueue() const { return m_delegate.get().second; }

    // AAC at the source's sample rate and channel count. None when the file type is not a
    // QuickTime movie or the output has no audio connection.
    std::optional<foundation::Dictionary> recommendedAudioSettingsForAssetWriter(const std::string& fileType) const;

    std::uint64_t deliveredCount() const { return m_delivered.load(); }

    void deliver(const coremedia::CMSampleBufferRef& sampleBuffer,
        const std::shared_ptr<AVCaptureConnection>& connection) override;

private:
    AVCaptureAudioDataOutput() : AVCaptureOutput(AVMediaType::audio) {}

    detail::DelegateSlot<AVCaptureAudioDataOutputSampleBufferDelegate> m_delegate;
    std::atomic<std::uint64_t> m_delivered{0};
};

} // namespace avfoundation
