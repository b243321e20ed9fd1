// The movie writer's encoders opened ahead of a recording (MovieMuxer::prepareEncoders), warmed
// up, kept until a movie takes them, and the time shift a warmed-up encoder's pictures go through.

#include "platform/avfoundation/detail/MovieMuxer.h"
#include "platform/avfoundation/detail/MovieMuxerTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/foundation/NoDestructor.h"

namespace avfoundation::detail {

bool MovieMuxer::Track::warmUp()
{
    AVCodecContext* c = codec.get();
    AVFrame* black = frame.get();
    if (av_frame_make_writable(black) < 0)
        return false;
    const int chromaRows = (c->height + 1) / 2;
    std::memset(black->data[0], 16, std::size_t(black->linesize[0]) * std::size_t(c->height));
    std::memset(black->data[1], 128, std::size_t(black->linesize[1]) * std::size_t(chromaRows));
    std::memset(black->data[2], 128, std::size_t(black->linesize[2]) * std::size_t(chromaRows));
    const std::int64_t step = std::max<std::int64_t>(1, std::llround(kVideoTimeScale / av_q2d(c->framerate)));
    constexpr int kPictures = 3;
    for (int i = 0; i < kPictures; ++i) {
        black->pts = i * step;
        if (avcodec_send_frame(c, black) < 0)
            return false;
        while (avcodec_receive_packet(c, packet.get()) >= 0)
            av_packet_unref(packet.get());
    }
    warmUpTicks = kPictures * step;
    restartStream = true;
    return true;
}

void MovieMuxer::Track::shiftIntoEncoder(AVFrame& picture)
{
    picture.pts += warmUpTicks;
    picture.pict_type = std::exchange(restartStream, false) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
}

bool MovieMuxer::Track::shiftOutOfEncoder(AVPacket& packet) const
{
    if (warmUpTicks == 0)
        return true;
    if (packet.pts < warmUpTicks)
        return false;
    packet.pts -= warmUpTicks;
    packet.dts -= warmUpTicks;
    return true;
}

// What prepareEncoders left for the movies to come, taken one encoder at a time.
struct MovieMuxer::Prepared {
    std::mutex mutex;
    // The preparation asked for last. A writer that found nothing to take ends it too: its
    // encoders would come too late for that recording and only compete with the writers'.
    std::uint64_t round = 0;
    std::optional<VideoEncoderSettings> videoSettings;
    std::optional<AudioEncoderSettings> audioSettings;
    std::vector<std::unique_ptr<Track>> video;
    std::vector<std::unique_ptr<Track>> audio;
};

MovieMuxer::Prepared& MovieMuxer::prepared()
{
    static foundation::NoDestructor<Prepared> store;
    return *store;
}

std::uint64_t MovieMuxer::preparationRound()
{
    Prepared& store = prepared();
    std::lock_guard lock(store.mutex);
    return ++store.round;
}

template <typename Settings>
WriterResult<std::unique_ptr<MovieMuxer::Track>> MovieMuxer::preparedOrOpened(AVFormatContext& format, const Settings& settings)
{
    constexpr bool isVideo = std::is_same_v<Settings, VideoEncoderSettings>;
    Prepared& store = prepared();
    std::unique_ptr<Track> track;
    {
        std::lock_guard lock(store.mutex);
        auto& encoders = isVideo ? store.video : store.audio;
        bool ready = false;
        if constexpr (isVideo)
            ready = store.videoSettings == settings && !encoders.empty();
        else
            ready = store.audioSettings == settings && !encoders.empty();
        if (ready) {
            track = std::move(encoders.back());
            encoders.pop_back();
        } else {
            ++store.round; // the preparation under way comes too late for this movie: it ends
        }
    }
    if (!track) {
        auto opened = [&] {
            if constexpr (isVideo)
                return openVideoEncoder(settings);
            else
                return openAudioEncoder(settings);
        }();
        if (!opened)
            return opened;
        track = std::move(*opened);
    }
    if (auto added = addStream(format, *track); !added)
        return std::unexpected(std::move(added.error()));
    return track;
}

WriterResult<> MovieMuxer::prepareEncoders(const VideoEncoderSettings& video, const std::optional<AudioEncoderSettings>& audio,
    std::size_t count, std::uint64_t round)
{
    quietenFfmpeg();
    Prepared& store = prepared();
    std::vector<std::unique_ptr<Track>> dropped; // closed with no lock held
    std::size_t videoWanted = 0;
    std::size_t audioWanted = 0;
    {
        std::lock_guard lock(store.mutex);
        if (store.round != round)
            return {};
        // What was prepared for other settings, or beyond the count, goes.
        auto settle = [&](auto& preparedFor, const auto& wanted, std::vector<std::unique_ptr<Track>>& encoders) {
            const std::size_t kept = preparedFor == wanted ? std::min(count, encoders.size()) : 0;
            std::move(encoders.begin() + std::ptrdiff_t(kept), encoders.end(), std::back_inserter(dropped));
            encoders.resize(kept);
            preparedFor = wanted;
        };
        settle(store.videoSettings, std::optional(video), store.video);
        settle(store.audioSettings, audio, store.audio);
        videoWanted = count - store.video.size();
        audioWanted = audio ? count - store.audio.size() : 0;
    }
    dropped.clear();
    auto current = [&] {
        std::lock_guard lock(store.mutex);
        return store.round == round;
    };
    // Each is kept only while this is still the preparation asked for last.
    auto keep = [&](std::unique_ptr<Track> track, bool isVideo) {
        std::lock_guard lock(store.mutex);
        auto& encoders = isVideo ? store.video : store.audio;
        if (store.round == round && encoders.size() < count)
            encoders.push_back(std::move(track));
        else
            dropped.push_back(std::move(track));
    };
    // A movie's picture and sound encoders in turn, so that the first writer finds its pair early.
    for (std::size_t i = 0; i < std::max(videoWanted, audioWanted) && current(); ++i) {
        if (i < videoWanted) {
            auto track = openVideoEncoder(video);
            if (!track)
                return std::unexpected(std::move(track.error()));
            if (!(*track)->warmUp())
                return std::unexpected(WriterError::operation("Could not warm up the H.264 encoder."));
            keep(std::move(*track), true);
        }
        if (i < audioWanted && current()) {
            auto track = openAudioEncoder(*audio);
            if (!track)
                return std::unexpected(std::move(track.error()));
            keep(std::move(*track), false);
        }
    }
    return {};
}

std::size_t MovieMuxer::preparedEncoderCount()
{
    Prepared& store = prepared();
    std::lock_guard lock(store.mutex);
    return store.video.size() + store.audio.size();
}

template WriterResult<std::unique_ptr<MovieMuxer::Track>> MovieMuxer::preparedOrOpened(AVFormatContext&, const VideoEncoderSettings&);
template WriterResult<std::unique_ptr<MovieMuxer::Track>> MovieMuxer::preparedOrOpened(AVFormatContext&, const AudioEncoderSettings&);

} // namespace avfoundation::detail
