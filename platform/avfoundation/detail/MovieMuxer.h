#pragma once
// The FFmpeg half of the movie writer: one QuickTime movie written through a file descriptor, with
// one encoder per track (libx264 for video, FFmpeg's AAC for audio). Used only on the writer's own
// thread; nothing here is synchronised.
//
// The movie is fragmented while it is written (a fragment at every key frame and at least every
// half second, each pushed to the file at once), so a file whose writer never finished still plays up
// to its last fragment; finish() flushes the encoders and writes the last fragment and the index.
// Times given here are the source times of the samples; the session start is subtracted, samples
// before it are trimmed (audio to the frame), and audio is kept continuous: a small jitter is
// ignored, a gap is filled with silence, an overlap is cut off.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/avfoundation/AVMetadataItem.h"
#include "platform/avfoundation/CGAffineTransform.h"
#include "platform/avfoundation/detail/FfmpegHandles.h"
#include "platform/avfoundation/detail/WriterSettings.h"
#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/coremedia/CMTime.h"
#include "platform/foundation/NSError.h"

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
    // Opens the encoders and writes the movie header into `fd` (which stays the caller's).
    static std::expected<std::unique_ptr<MovieMuxer>, foundation::NSError> open(int fd, const std::vector<TrackConfig>& tracks,
        const std::vector<AVMetadataItem>& metadata);
    ~MovieMuxer();

    void setSessionStart(coremedia::CMTime sourceTime);
    // Encodes one sample into track `track`. A picture not later than the previous one is dropped.
    std::expected<void, foundation::NSError> append(std::size_t track, const coremedia::CMSampleBuffer& sample);
    // Flushes every encoder and completes the movie.
    std::expected<void, foundation::NSError> finish();

    // Counters for tests and logs.
    std::int64_t framesWritten(std::size_t track) const;

private:
    struct Track;
    struct Output;
    MovieMuxer();

    std::expected<void, foundation::NSError> appendVideo(Track& track, const coremedia::CMSampleBuffer& sample);
    std::expected<void, foundation::NSError> appendAudio(Track& track, const coremedia::CMSampleBuffer& sample);
    std::expected<void, foundation::NSError> encodeFifo(Track& track, bool flushAll);
    std::expected<void, foundation::NSError> sendFrame(Track& track, AVFrame* frame);
    std::expected<void, foundation::NSError> writePacket(Track& track, AVPacket* packet);

    std::unique_ptr<Output> m_output;
    std::vector<std::unique_ptr<Track>> m_tracks;
    coremedia::CMTime m_sessionStart = coremedia::kCMTimeInvalid;
};

} // namespace avfoundation::detail
