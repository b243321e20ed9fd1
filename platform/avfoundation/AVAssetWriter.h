#pragma once
// Writes one QuickTime movie from sample buffers: one input per track (video as H.264, audio as
// AAC), file-level metadata in the "mdta" key space, and the video input's transform as its
// track matrix.
//
// Threads: every call may come from any thread (the engine calls from its own queue). Encoding,
// muxing and file I/O run on the writer's own thread, never on the caller's: an append only checks
// the buffer and queues it. Each input's queue is bounded, so `isReadyForMoreMediaData` turns
// false while the encoder is behind, and a real-time caller drops the buffer instead of waiting.
// The completion of `finishWriting` runs on the writer's own thread.
//
// Life cycle: unknown → startWriting → writing → finishWriting → completed (or failed on any
// encoding or file error; `error` says why). Samples earlier than the session's start time are
// trimmed. The movie is written in fragments (at every key frame and at least every half second) so that a writer that never
// finishes (a crash, a kill, a power cut) still leaves a file that plays up to its last fragment.
//
// Ownership: shared_ptr. Dropping the writer without finishing it lets its thread write what was
// already queued and leaves the fragmented file as it is.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/AVMetadataItem.h"
#include "platform/avfoundation/AVOutputSettings.h"
#include "platform/avfoundation/CGAffineTransform.h"
#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/coremedia/CMTime.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

namespace avfoundation {

inline constexpr const char* AVFileTypeQuickTimeMovie = "com.apple.quicktime-movie";

enum class AVMediaType { video, audio };
enum class AVAssetWriterStatus { unknown, writing, completed, failed, cancelled };

namespace detail {
struct WriterState;
class WriterThread;
} // namespace detail

class AVAssetWriter;

class AVAssetWriterInput {
public:
    // An input of the media type with its output settings (see AVOutputSettings.h). Settings are
    // checked when the input is added to a writer.
    static std::shared_ptr<AVAssetWriterInput> create(AVMediaType mediaType, foundation::Dictionary outputSettings);

    AVMediaType mediaType() const { return m_mediaType; }
    const foundation::Dictionary& outputSettings() const { return m_outputSettings; }

    // Real-time inputs keep a short queue (a few pictures, a fraction of a second of sound);
    // others a longer one. Set before writing starts.
    bool expectsMediaDataInRealTime() const { return m_realTime; }
    void setExpectsMediaDataInRealTime(bool realTime) { m_realTime = realTime; }
    // The video track's display matrix. Set before writing starts.
    CGAffineTransform transform() const { return m_transform; }
    void setTransform(CGAffineTransform transform) { m_transform = transform; }

    // True while the writer is writing, the session has started or may start, the input is not
    // finished and its queue has room.
    bool isReadyForMoreMediaData() const;
    // Queues the sample for encoding. False (and nothing queued) when the input is not ready, the
    // sample is not of this input's kind or holds nothing (an invalidated buffer), its time is not
    // later than the previous sample's, or no session has started.
    bool append(const coremedia::CMSampleBufferRef& sample);
    // No more samples for this input.
    void markAsFinished();

private:
    friend class AVAssetWriter;
    AVAssetWriterInput(AVMediaType mediaType, foundation::Dictionary outputSettings);
    std::size_t capacity() const;

    AVMediaType m_mediaType;
    foundation::Dictionary m_outputSettings;
    bool m_realTime = false;
    CGAffineTransform m_transform;

    // Set by AVAssetWriter::add.
    std::shared_ptr<detail::WriterState> m_state;
    std::shared_ptr<detail::WriterThread> m_thread;
    std::size_t m_track = 0;
    std::shared_ptr<std::atomic<int>> m_pending = std::make_shared<std::atomic<int>>(0);
    mutable std::mutex m_mutex; // guards the two below (appends may come from more than one thread)
    coremedia::CMTime m_lastTime = coremedia::kCMTimeInvalid;
    bool m_finished = false;
};

class AVAssetWriter {
public:
    // A writer of a movie at the file URL. Fails for a URL that is not a file URL, a file type
    // other than AVFileTypeQuickTimeMovie, or a folder that does not exist. The file itself is
    // opened by startWriting (an existing regular file is replaced; a symbolic link is refused).
    static std::expected<std::shared_ptr<AVAssetWriter>, foundation::NSError> create(const foundation::URL& outputURL,
        const std::string& fileType = AVFileTypeQuickTimeMovie);
    ~AVAssetWriter();
    AVAssetWriter(const AVAssetWriter&) = delete;
    AVAssetWriter& operator=(const AVAssetWriter&) = delete;

    const foundation::URL& outputURL() const { return m_url; }
    AVAssetWriterStatus status() const;
    std::optional<foundation::NSError> error() const;

    // File-level metadata; only items of the "mdta" key space can be written. Set before writing.
    const std::vector<AVMetadataItem>& metadata() const { return m_metadata; }
    void setMetadata(std::vector<AVMetadataItem> metadata) { m_metadata = std::move(metadata); }

    // Whether the input's settings are usable and it can still be added (before writing starts).
    bool canAdd(const AVAssetWriterInput& input) const;
    // Adds the input as the next track; false (and nothing added) when canAdd is false.
    bool add(const std::shared_ptr<AVAssetWriterInput>& input);
    const std::vector<std::shared_ptr<AVAssetWriterInput>>& inputs() const { return m_inputs; }

    // Opens the file and starts the encoders (on the writer's thread). False, with status failed
    // and the error set, when the file cannot be opened or writing cannot start; later failures
    // of the encoders set status failed too.
    bool startWriting();
    // The source time at which the movie starts; earlier samples are trimmed. Once, after
    // startWriting.
    void startSession(coremedia::CMTime sourceTime);
    // Encodes what is queued, completes the file and calls `completion` on the writer's thread,
    // after which status is completed or failed. Without writing (unknown, failed) the status is
    // left as it is and the completion is still called.
    void finishWriting(std::function<void()> completion);

private:
    AVAssetWriter(foundation::URL url, std::string path);

    foundation::URL m_url;
    std::string m_path;
    std::vector<AVMetadataItem> m_metadata;
    std::vector<std::shared_ptr<AVAssetWriterInput>> m_inputs;
    std::shared_ptr<detail::WriterState> m_state;
    std::shared_ptr<detail::WriterThread> m_thread;
};

} // namespace avfoundation
