#pragma once
// The FFmpeg half of the movie writer: one QuickTime movie written through a file descriptor, with
// one encoder per track (libx264 for video, FFmpeg's AAC for audio). Used only on the writer's
// queue; nothing here is synchronised.
//
// The movie is fragmented while it is written (a fragment at every key frame and at least every
// half second, each handed to the file at once), so a file whose writer never finished still plays
// up to its last fragment; finish() flushes the encoders, writes the last fragment and the index,
// and waits until they are in the file. The file itself is written by the file thread from the
// movie's backlog (detail/FileBacklog.h), so the encoder never waits for the disk.
// A write that fails (a full disk, a file-size limit) is reported with the system's reason at the
// next append or finish, as is a disk that fell so far behind that the backlog's bound was
// reached; closeAtLastWholeFragment() then removes the part of a fragment the file may have.
// Times given here are the source times of the samples; the session start is subtracted, samples
// before it are trimmed (audio to the frame), and audio is kept continuous: a small jitter is
// ignored, a gap is filled with silence, an overlap is cut off.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/avfoundation/AVMetadataItem.h"
#include "platform/avfoundation/CGAffineTransform.h"
#include "platform/avfoundation/detail/FfmpegHandles.h"
#include "platform/avfoundation/detail/PendingSamples.h"
#include "platform/avfoundation/detail/WriterError.h"
#include "platform/avfoundation/detail/WriterSettings.h"
#include "platform/avfoundation/detail/WriterWaits.h"
#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/coremedia/CMTime.h"

namespace avfoundation::detail {

struct VideoTrackConfig {
    VideoEncoderSettings settings;
    CGAffineTransform transform;
};
struct AudioTrackConfig {
    AudioEncoderSettings settings;
};
using TrackConfig = std::variant<VideoTrackConfig, AudioTrackConfig>;

class MovieMuxer {
public:
    // Opens the encoders and writes the movie header into `fd` (which stays the caller's). The
    // encodes and writes are timed into `waits` when given.
    static WriterResult<std::unique_ptr<MovieMuxer>> open(int fd, const std::vector<TrackConfig>& tracks,
        const std::vector<AVMetadataItem>& metadata, std::shared_ptr<WriterWaits> waits = nullptr);
    ~MovieMuxer();

    void setSessionStart(coremedia::CMTime sourceTime);
    // Encodes one sample into track `track`. A picture not later than the previous one is dropped.
    WriterResult<> append(std::size_t track, const QueuedSample& sample);
    // Flushes every encoder and completes the movie.
    WriterResult<> finish();
    // After a failure: cuts the file back to the end of its last whole fragment written, so that
    // it plays up to there, and writes nothing more. True when the movie holds at least one
    // fragment. What still waits for the disk is dropped; a write under way is waited for by
    // waitForFile, not here.
    bool closeAtLastWholeFragment();
    // Waits until the file is as the muxer left it: every byte handed over written, or the file
    // cut back after a failure. Before the file is handed on.
    void waitForFile();

    // Encoders opened ahead of a recording, so that its writers find them ready: opening an
    // encoder and touching its buffers for the first time costs several pictures' worth of time,
    // which would otherwise fall on the recording's first second, when every writer starts at
    // once. Leaves `count` video encoders of `video` and as many audio encoders of `audio` (none
    // without), dropping what was prepared for other settings or beyond the count. A movie opened
    // later takes a prepared encoder of its settings when there is one and opens its own
    // otherwise, which ends the preparation under way: what it would still open comes too late
    // for that recording. Any thread; it opens on the caller's. `round` is the preparation's
    // (preparationRound, taken when it is asked for): a later one, or a writer that opened its
    // own, ends this one.
    static std::uint64_t preparationRound();
    static WriterResult<> prepareEncoders(const VideoEncoderSettings& video, const std::optional<AudioEncoderSettings>& audio,
        std::size_t count, std::uint64_t round);
    static std::size_t preparedEncoderCount();

    // While the movie is written its file is synced to the disk about once a second, on a queue
    // of its own, after the data of a whole fragment is written (see FileBacklog.h). Tests
    // replace the sync and its interval; nullptr puts both defaults back.
    using FileSync = void (*)(int fd);
    static void setFileSyncForTesting(FileSync sync, std::chrono::steady_clock::duration interval);


private:
    struct Track;
    struct Output;
    struct Prepared;
    MovieMuxer();

    static Prepared& prepared();
    // A prepared encoder of these settings when there is one, otherwise one opened here, with its
    // stream in the movie.
    template <typename Settings>
    static WriterResult<std::unique_ptr<Track>> preparedOrOpened(AVFormatContext& format, const Settings& settings);
    // One per kind of track: the encoder, prepared or opened here, and its stream in the movie.
    static WriterResult<std::unique_ptr<Track>> openVideoTrack(AVFormatContext& format, const VideoTrackConfig& config);
    static WriterResult<std::unique_ptr<Track>> openAudioTrack(AVFormatContext& format, const AudioTrackConfig& config);
    static WriterResult<std::unique_ptr<Track>> openVideoEncoder(const VideoEncoderSettings& settings);
    static WriterResult<std::unique_ptr<Track>> openAudioEncoder(const AudioEncoderSettings& settings);
    static WriterResult<> addStream(AVFormatContext& format, Track& track);

    WriterResult<> appendVideo(Track& track, const QueuedSample& sample);
    WriterResult<> appendAudio(Track& track, const QueuedSample& sample);
    enum class Drain { wholeFrames, everything };
    WriterResult<> encodeFifo(Track& track, Drain drain);
    WriterResult<> sendFrame(Track& track, AVFrame* frame);
    WriterResult<> writePacket(Track& track, AVPacket* packet);

    std::unique_ptr<Output> m_output;
    std::vector<std::unique_ptr<Track>> m_tracks;
    std::shared_ptr<WriterWaits> m_waits;
    coremedia::CMTime m_sessionStart = coremedia::kCMTimeInvalid;
};

} // namespace avfoundation::detail
