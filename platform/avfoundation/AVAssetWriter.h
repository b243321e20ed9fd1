#pragma once
// Writes one QuickTime movie from sample buffers: one input per track (video as H.264, audio as
// AAC), file-level metadata in the "mdta" key space, and the video input's transform as its
// track matrix.
//
// Threads: every call may come from any thread (the engine configures and appends from its own
// queue, and reads the status from a completion); a small lock guards the configuration, so an
// input added while another thread starts the writer is either written or refused. Encoding and
// muxing run on the writer's own serial queue (at the priority of the rest of the program: a
// recording competes with other processes, not with itself), never on the caller's, and the file
// is written by a thread of the movie's own from its backlog (detail/FileBacklog.h), so that the
// encoder never waits for the disk:
// an append only checks the buffer and queues it. Each input's queue is bounded, so
// `isReadyForMoreMediaData` turns false while the encoder is behind, and a real-time caller drops
// the buffer instead of waiting. A real-time video input spreads its losses out: once its queue
// is full it may take back a queued picture in place of the new one, so that pictures are lost
// one here and one there rather than in a long run (see detail/PendingSamples.h); sound is never
// taken back. The completion of `finishWriting` runs on the writer's queue.
//
// Life cycle: unknown → startWriting → writing → finishWriting → completed (or failed on any
// encoding or file error; `error` says why). Samples earlier than the session's start time are
// trimmed. The movie is written in fragments (at every key frame and at least every half second)
// so that a writer that never finishes (a crash, a kill, a power cut) still leaves a file that
// plays up to its last fragment (a kill also loses what still waited for the disk, in practice
// the last fraction of a second). A writer that fails while writing (a full disk, a file-size
// limit: the error names the system's reason; or a disk so far behind that 256 MiB of movies
// waited for it) fails with the next sample it writes, cuts its file back to the end of its last
// fragment written whole and writes nothing more; its error then carries
// AVErrorRecordingSuccessfullyFinishedKey = true when that file holds a playable movie. Status
// observers hear of the failure as it happens on the writer's queue, so that a caller need not
// wait for its next append to learn of it. A completion of finishWriting runs once the file is
// written whole or cut back.
//
// Ownership: shared_ptr. Dropping the writer without finishing it lets its queue write what was
// already queued and leaves the fragmented file as it is. The last reference may go on the
// writer's own queue (a completion that holds the writer): the queue then ends by itself.

#include <atomic>
#include <cstdint>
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
#include "platform/avfoundation/NSKeyValueObservation.h"
#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/coremedia/CMTime.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

namespace foundation {
class DispatchQueue;
}

namespace avfoundation {

inline constexpr const char* AVFileTypeQuickTimeMovie = "com.apple.quicktime-movie";

enum class AVMediaType { video, audio };
enum class AVAssetWriterStatus { unknown, writing, completed, failed, cancelled };

// In the user information of a writer's error: true when, despite the failure, the file holds a
// movie that plays (up to its last whole fragment).
inline constexpr const char* AVErrorRecordingSuccessfullyFinishedKey = "AVErrorRecordingSuccessfullyFinishedKey";

namespace detail {
struct WriterState;
struct InputFeed;
} // namespace detail

class AVAssetWriter;

// What a writer waited on while it wrote, for logs and benchmarks: the longest encode of a picture
// or a sound frame, the longest write of the movie's data on the writer's queue and into the file,
// and the longest job of one sample (converted, encoded, written), each with where it fell in the
// movie (seconds; -1 for none yet), and what the writer's inputs turned away.
struct AVAssetWriterWaits {
    struct Longest {
        double seconds = 0;
        double movieTime = -1;
    };
    Longest encode;
    Longest write;
    Longest fileWrite;
    Longest job;
    std::int64_t jobs = 0;
    double writeSeconds = 0;           // on the writer's queue, in all
    std::int64_t backlogPeakBytes = 0; // the most of the movie that waited for the file at once
    std::int64_t picturesRefused = 0;  // turned away at a full queue, or taken back from it
    std::int64_t soundRefused = 0;
    double firstRefusedAt = -1; // seconds of the movie
    std::int64_t deepestQueue = 0; // the most pictures waiting for the encoder at once
    double deepestQueueAt = -1;    // seconds of the movie
};

class AVAssetWriterInput {
public:
    // An input of the media type with its output settings (see AVOutputSettings.h). Settings are
    // checked when the input is added to a writer.
    static std::shared_ptr<AVAssetWriterInput> create(AVMediaType mediaType, foundation::Dictionary outputSettings);

    AVMediaType mediaType() const { return m_mediaType; }

    // Real-time inputs keep a short queue (a few pictures, a fraction of a second of sound);
    // others a longer one. Set before writing starts.
    void setExpectsMediaDataInRealTime(bool realTime);
    // The video track's display matrix. Set before the writer starts; later changes are not written.
    CGAffineTransform transform() const;
    void setTransform(CGAffineTransform transform);

    // True while the writer is writing, the session has started or may start, the input is not
    // finished and its queue has room.
    bool isReadyForMoreMediaData() const;
    // Queues the sample for encoding. False (and nothing queued) when the input is not ready, the
    // sample is not of this input's kind or holds nothing (an invalidated buffer), its time is not
    // later than the previous sample's, or no session has started.
    bool append(const coremedia::CMSampleBufferRef& sample);

private:
    friend class AVAssetWriter;
    AVAssetWriterInput(AVMediaType mediaType, foundation::Dictionary outputSettings);
    // Under m_mutex.
    std::size_t capacity() const;
    // A sample of a real-time input turned away (refused, or a picture taken back) at about
    // `time`, told to the writer's account of its waits.
    void noteRefused(coremedia::CMTime time) const;
    // Under m_mutex: the queue and its jobs, made at the first append (the real-time choice is
    // fixed by then).
    std::shared_ptr<detail::InputFeed> feed();
    // Joins the writer as track `track`; false when already part of one.
    bool attach(std::shared_ptr<detail::WriterState> state, std::size_t track);
    bool isAttached() const;

    const AVMediaType m_mediaType;
    const foundation::Dictionary m_outputSettings;
    mutable std::mutex m_mutex; // guards the rest: settings, attachment and append order may come from any thread
    bool m_realTime = false;
    CGAffineTransform m_transform;
    std::shared_ptr<detail::WriterState> m_state; // set once, by AVAssetWriter::add
    std::size_t m_track = 0;
    coremedia::CMTime m_lastTime = coremedia::kCMTimeInvalid;
    bool m_finished = false;
    std::shared_ptr<detail::InputFeed> m_feed; // kept alive by itself while it has jobs on the writer's queue
};

class AVAssetWriter {
public:
    // A writer of a movie at the file URL. Fails for a URL that is not a file URL, a file type
    // other than AVFileTypeQuickTimeMovie, or a folder that does not exist. The file itself is
    // opened by startWriting (an existing regular file is replaced; a symbolic link is refused).
    static std::expected<std::shared_ptr<AVAssetWriter>, foundation::NSError> create(const foundation::URL& outputURL,
        const std::string& fileType = AVFileTypeQuickTimeMovie);
    // A writer into a regular file that the caller has open for writing (`file`, which needs to
    // stay open only for this call), named by `outputURL` in messages: the writer writes through a
    // duplicate of its own, so that the movie goes into that very file whatever becomes of its name
    // meanwhile (the file is emptied by startWriting). The duplicate shares the caller's open file
    // description, and with it any lock held on it, until the writer closes it (when finishing,
    // or when it goes).
    static std::expected<std::shared_ptr<AVAssetWriter>, foundation::NSError> create(const foundation::URL& outputURL, int file,
        const std::string& fileType = AVFileTypeQuickTimeMovie);
    ~AVAssetWriter();
    AVAssetWriter(const AVAssetWriter&) = delete;
    AVAssetWriter& operator=(const AVAssetWriter&) = delete;

    const foundation::URL& outputURL() const { return m_url; }
    AVAssetWriterStatus status() const;
    std::optional<foundation::NSError> error() const;
    // What the writer waited on so far (complete once finishWriting's completion has run). Any
    // thread. A refused picture is logged (category "AVAssetWriter", at most once a second a
    // writer) with these waits, and a finished writer logs them once.
    AVAssetWriterWaits waits() const;
    // Tells the observer each time the status becomes failed or completed, on the thread that
    // changes it: the writer's queue, or the caller of a startWriting that fails. `error` is set
    // by then. The observation ends with its token.
    [[nodiscard]] NSKeyValueObservation observeStatus(std::function<void(const AVAssetWriterStatus&)> observer);

    // File-level metadata; only items of the "mdta" key space can be written. Set before
    // startWriting; later changes are not written.
    void setMetadata(std::vector<AVMetadataItem> metadata);

    // Why the input cannot be added (its settings' fault, or the writer's state: writing has
    // started, or the input belongs to a writer); none when its settings are usable and it can
    // still be added.
    std::optional<foundation::NSError> addRefusal(const AVAssetWriterInput& input) const;
    // Adds the input as the next track; false (and nothing added) when addRefusal gives a reason.
    bool add(const std::shared_ptr<AVAssetWriterInput>& input);
    std::vector<std::shared_ptr<AVAssetWriterInput>> inputs() const;

    // Opens the file (or empties the one given) and starts the encoders (on the writer's queue).
    // False, with status failed and the error set, when the file cannot be opened or writing
    // cannot start; later failures of the encoders set status failed too.
    bool startWriting();
    // The source time at which the movie starts; earlier samples are trimmed. Once, after
    // startWriting.
    void startSession(coremedia::CMTime sourceTime);
    // Encodes what is queued, completes the file and calls `completion` on the writer's queue,
    // after which status is completed or failed. Without writing (unknown, failed) the status is
    // left as it is and the completion is still called. The file is closed before the completion.
    void finishWriting(std::function<void()> completion);

    // The writer's serial queue, where the encoding, the muxing and the completion run: once it
    // has run what was posted to it, everything appended or finished before has been written
    // (tests settle a writer so instead of waiting for time). Closed when the writer goes away.
    const std::shared_ptr<foundation::DispatchQueue>& queue() const;

    // Opens encoders ahead of a recording, on a queue of its own ("Encoder preparation"), so that
    // writers started later with these output settings take them ready instead of opening their
    // own as their first pictures arrive: `count` for the video settings, and as many for the
    // audio settings when given. What was prepared for other settings is let go of; a writer that
    // finds none prepared for it (the recording started before they were ready) ends the
    // preparation, whose encoders would only compete with the writers' own. False, with
    // nothing asked, for settings that add() would refuse; an encoder that cannot be opened is
    // logged, and the writers then open their own (and report why they cannot).
    static bool prepareEncoders(const foundation::Dictionary& videoSettings,
        const std::optional<foundation::Dictionary>& audioSettings, std::size_t count);
    // How many prepared encoders wait to be taken, and the queue that prepares them (tests wait
    // on it).
    static std::size_t preparedEncoderCount();
    static const std::shared_ptr<foundation::DispatchQueue>& preparationQueue();
    // Posts `block` to `queue` once every preparation asked for so far has ended, and at once when
    // none is under way. A recording set up so takes the encoders being prepared for it instead
    // of opening its own beside them: a recording started just as the camera starts (by a link
    // that records at launch, say) otherwise opens twice the encoders, on memory touched for the
    // first time, just when its writers must keep up with their first pictures.
    static void afterPreparations(const std::shared_ptr<foundation::DispatchQueue>& queue, std::function<void()> block);

private:
    AVAssetWriter(foundation::URL url, std::string path, int file);

    const foundation::URL m_url;
    const std::string m_path;
    int m_file; // the duplicate of the file given, until startWriting hands it on (under m_mutex); -1: open m_path
    // Shared with the inputs and the jobs on the writer's queue (which it owns).
    const std::shared_ptr<detail::WriterState> m_state;
    // Guards the configuration, and orders add against startWriting.
    mutable std::mutex m_mutex;
    std::vector<AVMetadataItem> m_metadata;
    std::vector<std::shared_ptr<AVAssetWriterInput>> m_inputs;
};

} // namespace avfoundation
