#include "platform/avfoundation/detail/MovieMuxer.h"
#include "platform/avfoundation/detail/MovieMuxerTrack.h"

#include "platform/avfoundation/PictureConversion.h"
#include "platform/avfoundation/detail/ColorConversion.h"
#include "platform/avfoundation/detail/FfmpegLog.h"
#include "platform/avfoundation/detail/FileBacklog.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

namespace avfoundation::detail {

using coremedia::CMTime;

namespace {

constexpr int kIoBufferSize = 64 * 1024;

// Ticks of `timebase` (1/scale) in a media time, rounded to nearest.
std::int64_t ticks(CMTime t, int scale)
{
    CMTime converted = coremedia::CMTimeConvertScale(t, scale);
    return converted.value;
}

// The platform's transform as a track display matrix: the tkhd layout (a b u / c d v / tx ty w),
// 16.16 fixed point except u, v, w in 2.30.
void fillDisplayMatrix(const CGAffineTransform& t, std::int32_t matrix[9])
{
    auto fixed16 = [](double v) { return static_cast<std::int32_t>(std::lround(v * 65536.0)); };
    matrix[0] = fixed16(t.a);
    matrix[1] = fixed16(t.b);
    matrix[2] = 0;
    matrix[3] = fixed16(t.c);
    matrix[4] = fixed16(t.d);
    matrix[5] = 0;
    matrix[6] = fixed16(t.tx);
    matrix[7] = fixed16(t.ty);
    matrix[8] = 1 << 30;
}

// The FFmpeg sample format of a linear PCM stream description; planar when non-interleaved.
AVSampleFormat sampleFormatOf(const coremedia::AudioStreamBasicDescription& d)
{
    bool planar = d.mFormatFlags & coremedia::kAudioFormatFlagIsNonInterleaved;
    if (d.mFormatFlags & coremedia::kAudioFormatFlagIsFloat)
        return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
}

} // namespace

void MovieMuxer::setFileSyncForTesting(FileSync sync, std::chrono::steady_clock::duration interval)
{
    FileBacklog::setSyncForTesting(sync, interval);
}

// The file and the muxer. The muxer's writes go to the movie's backlog (FileBacklog), which the
// file thread writes into the file, so that the encoder never waits for the disk; the muxer's
// position and the file's size are kept here, as the file will have them once the backlog is
// written.
//
// The muxer keeps a fragment's samples in memory and hands the file a whole fragment at a time, so
// once a push has handed everything over the file will end after a whole fragment (or the header):
// each push marks that offset in the backlog, and a file whose later write failed is cut back to
// the last mark written whole.
struct MovieMuxer::Output {
    int fd = -1;
    AvIoContextPtr io;
    AvFormatOutputPtr format;
    std::shared_ptr<FileBacklog> backlog;
    bool ioFailed = false;
    bool closed = false;      // cut back after a failure: nothing more is written
    bool backlogFull = false; // the failure: more waited for the disk than the bound lets wait
    int ioErrno = 0;          // the first failed write's
    std::int64_t position = 0;
    std::int64_t end = 0;
    std::int64_t headerEnd = -1;
    WriterWaits* waits = nullptr;

    static int write(void* opaque, std::uint8_t* data, int size)
    {
        auto* self = static_cast<Output*>(opaque);
        // After a failed write the file has a gap: what would follow it is never written.
        if (self->ioFailed || self->closed)
            return AVERROR(EIO);
        const auto started = std::chrono::steady_clock::now();
        const auto appended = self->backlog->append(data, static_cast<std::size_t>(size), self->position);
        if (self->waits) {
            const auto took = std::chrono::steady_clock::now() - started;
            self->waits->write.note(took, self->waits->now());
            self->waits->writeNanoseconds.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(),
                std::memory_order_relaxed);
        }
        if (appended != FileBacklog::Appended::queued) {
            self->ioFailed = true;
            self->backlogFull = appended == FileBacklog::Appended::overBound;
            self->ioErrno = self->backlogFull ? ENOSPC : (self->backlog->error() != 0 ? self->backlog->error() : EIO);
            return AVERROR(self->ioErrno);
        }
        self->position += size;
        self->end = std::max(self->end, self->position);
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<Output*>(opaque);
        if (whence == AVSEEK_SIZE)
            return self->end;
        std::int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = self->position;
            break;
        case SEEK_END:
            base = self->end;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (base + offset < 0)
            return AVERROR(EINVAL);
        self->position = base + offset;
        return self->position;
    }

    void push()
    {
        avio_flush(format->pb);
        if (ioFailed || closed)
            return;
        if (const int error = backlog->error(); error != 0) {
            ioFailed = true;
            ioErrno = error;
            return;
        }
        backlog->markWholeEnd(position);
    }

    // The error of a failed write, naming the system's reason ("No space left on device"), or
    // saying that the disk did not keep up.
    WriterError writeError(const char* what) const
    {
        if (backlogFull)
            return WriterError::operation(std::string(what) + ": the disk did not keep up with the recording (more than "
                + std::to_string(FileBacklog::bound() >> 20) + " MiB of movie waited to be written), so the movie ends here.");
        return WriterError::file(what, ioErrno != 0 ? ioErrno : EIO);
    }
};

void quietenFfmpeg()
{
    routeFfmpegLog();
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() > AV_LOG_WARNING)
            av_log_set_level(AV_LOG_WARNING);
    });
}

MovieMuxer::MovieMuxer() = default;

MovieMuxer::~MovieMuxer() = default;

WriterResult<std::unique_ptr<MovieMuxer>> MovieMuxer::open(int fd, const std::vector<TrackConfig>& configs,
    const std::vector<AVMetadataItem>& metadata, std::shared_ptr<WriterWaits> waits)
{
    quietenFfmpeg();
    std::unique_ptr<MovieMuxer> muxer(new MovieMuxer());
    muxer->m_waits = waits;
    auto output = std::make_unique<Output>();
    output->fd = fd;
    output->waits = waits.get();
    output->backlog = FileBacklog::create(fd, waits);
    if (!output->backlog)
        return std::unexpected(WriterError::file("Could not take the movie file", errno));
    // Where the file stands: emptied and at its start, for a writer's movie.
    if (const off_t here = ::lseek(fd, 0, SEEK_CUR); here > 0)
        output->position = here;
    if (struct stat info {}; ::fstat(fd, &info) == 0)
        output->end = std::max<std::int64_t>(info.st_size, output->position);
    AVFormatContext* rawFormat = nullptr;
    int status = avformat_alloc_output_context2(&rawFormat, nullptr, "mov", nullptr);
    if (status < 0)
        return std::unexpected(WriterError::ffmpeg("Could not create the movie muxer", status));
    output->format.reset(rawFormat);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    output->io.reset(avio_alloc_context(buffer, kIoBufferSize, 1, output.get(), nullptr, &Output::write, &Output::seek));
    if (!output->io) {
        av_free(buffer);
        return std::unexpected(WriterError::operation("Could not create the movie output."));
    }
    rawFormat->pb = output->io.get();
    rawFormat->flags |= AVFMT_FLAG_CUSTOM_IO;

    for (const auto& config : configs) {
        const auto* video = std::get_if<VideoTrackConfig>(&config);
        auto track = video ? openVideoTrack(*rawFormat, *video) : openAudioTrack(*rawFormat, std::get<AudioTrackConfig>(config));
        if (!track)
            return std::unexpected(std::move(track.error()));
        muxer->m_tracks.push_back(std::move(*track));
    }

    for (const auto& item : metadata) {
        if (item.keySpace != AVMetadataKeySpaceQuickTimeMetadata)
            return std::unexpected(WriterError::operation("Only QuickTime metadata items (\"mdta\") can be written: " + item.identifier));
        av_dict_set(&rawFormat->metadata, item.key.c_str(), item.stringValue().c_str(), 0);
    }

    AVDictionary* options = nullptr;
    // Fragments at every key frame and at most half a second apart, each written out when it is
    // cut, so a writer that dies loses well under a second;
    // the file-level metadata goes into the "mdta" key space under its own keys.
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof+use_metadata_tags", 0);
    av_dict_set(&options, "frag_duration", "500000", 0);
    status = avformat_init_output(rawFormat, &options);
    if (status < 0) {
        av_dict_free(&options);
        return std::unexpected(WriterError::ffmpeg("Could not start the movie", status));
    }
    // The muxer adds its own "encoder" entry; the movie carries only the caller's items.
    av_dict_set(&rawFormat->metadata, "encoder", nullptr, 0);
    status = avformat_write_header(rawFormat, &options);
    av_dict_free(&options);
    if (status < 0)
        return std::unexpected(WriterError::ffmpeg("Could not write the movie header", status));
    muxer->m_output = std::move(output);
    muxer->m_output->push();
    if (muxer->m_output->ioFailed)
        return std::unexpected(muxer->m_output->writeError("Could not write the movie header"));
    muxer->m_output->headerEnd = muxer->m_output->position;
    return muxer;
}

WriterResult<std::unique_ptr<MovieMuxer::Track>> MovieMuxer::openVideoTrack(AVFormatContext& format, const VideoTrackConfig& config)
{
    auto opened = preparedOrOpened(format, config.settings);
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    auto track = std::move(*opened);
    if (!config.transform.isIdentity()) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(track->stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        if (!matrix)
            return std::unexpected(WriterError::operation("Could not store the track's transform."));
        fillDisplayMatrix(config.transform, matrix);
    }
    return track;
}

WriterResult<std::unique_ptr<MovieMuxer::Track>> MovieMuxer::openVideoEncoder(const VideoEncoderSettings& s)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return std::unexpected(WriterError::operation("The H.264 encoder (libx264) is not available."));
    auto track = std::make_unique<Track>();
    track->isVideo = true;
    track->codec.reset(avcodec_alloc_context3(codec));
    if (!track->codec || !track->packet || !track->frame)
        return std::unexpected(WriterError::ffmpeg("Could not allocate the H.264 encoder", AVERROR(ENOMEM)));
    AVCodecContext* c = track->codec.get();
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, kVideoTimeScale};
    c->framerate = av_d2q(s.frameRate, 100000);
    c->bit_rate = s.bitRate;
    c->gop_size = s.keyFrameInterval;
    c->keyint_min = std::min(s.keyFrameInterval, 25);
    c->max_b_frames = s.allowFrameReordering ? -1 : 0;
    // One encoding thread per writer: a recording runs up to three writers at once on as
    // few as two cores, where x264's own frame threads add no throughput (bench/writer),
    // only frames of latency and memory.
    c->thread_count = 1;
    c->color_range = AVCOL_RANGE_MPEG;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    // The converter takes each chroma sample as the mean of its 2×2 block.
    c->chroma_sample_location = AVCHROMA_LOC_CENTER;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // QuickTime keeps the codec's headers in the track
    // Half a byte a pixel holds any picture at a recording's bit rates (a key frame at 10 Mbit/s
    // is a few hundred kilobytes); the pool's buffers take memory only as far as packets fill them.
    track->packetBufferSize = std::size_t(s.width) * std::size_t(s.height) / 2 + AV_INPUT_BUFFER_PADDING_SIZE;
    track->packetPool.reset(av_buffer_pool_init(track->packetBufferSize, nullptr));
    if (!track->packetPool)
        return std::unexpected(WriterError::ffmpeg("Could not allocate the H.264 encoder", AVERROR(ENOMEM)));
    c->opaque = track.get();
    c->get_encode_buffer = &Track::packetBuffer;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", s.preset.c_str(), 0);
    av_dict_set(&options, "profile", s.profile.c_str(), 0);
    // A picture forced to be a key frame (only the first after a warm-up) is an IDR frame.
    av_dict_set(&options, "forced-idr", "1", 0);
    // x264 names the lowest profile the stream needs, and the fast presets switch off the
    // tools that set the profiles apart, so the profile asked for brings its own tool back:
    // the 8×8 transform for High, the arithmetic coder (CABAC) for Main. High keeps the
    // preset's entropy coder; at "ultrafast" that is CAVLC, which at 10 Mbit/s saves a
    // fifth of the encoder's time (bench/writer: about 4 ms of the 22 a picture may take)
    // for about half a decibel of PSNR.
    std::string params;
    auto add = [&params](const char* param) { params += (params.empty() ? "" : ":") + std::string(param); };
    if (!s.allowFrameReordering)
        add("bframes=0");
    if (s.profile == "main")
        add("cabac=1");
    if (s.profile == "high")
        add("8x8dct=1");
    if (!params.empty())
        av_dict_set(&options, "x264-params", params.c_str(), 0);
    int status = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (status < 0)
        return std::unexpected(WriterError::ffmpeg("Could not open the H.264 encoder", status));
    track->frame->format = AV_PIX_FMT_YUV420P;
    track->frame->width = s.width;
    track->frame->height = s.height;
    if ((status = av_frame_get_buffer(track->frame.get(), 0)) < 0)
        return std::unexpected(WriterError::ffmpeg("Could not allocate a picture", status));
    if (!track->sharedFrame || (status = av_frame_copy_props(track->sharedFrame.get(), track->frame.get())) < 0 ||
        !(track->sharedFrame->buf[0] = av_buffer_alloc(1)))
        return std::unexpected(WriterError::ffmpeg("Could not allocate a picture", status < 0 ? status : AVERROR(ENOMEM)));
    track->sharedFrame->format = AV_PIX_FMT_YUV420P;
    track->sharedFrame->width = s.width;
    track->sharedFrame->height = s.height;
    return track;
}

WriterResult<std::unique_ptr<MovieMuxer::Track>> MovieMuxer::openAudioTrack(AVFormatContext& format, const AudioTrackConfig& config)
{
    return preparedOrOpened(format, config.settings);
}

WriterResult<std::unique_ptr<MovieMuxer::Track>> MovieMuxer::openAudioEncoder(const AudioEncoderSettings& s)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return std::unexpected(WriterError::operation("The AAC encoder is not available."));
    auto track = std::make_unique<Track>();
    track->codec.reset(avcodec_alloc_context3(codec));
    if (!track->codec || !track->packet || !track->frame)
        return std::unexpected(WriterError::ffmpeg("Could not allocate the AAC encoder", AVERROR(ENOMEM)));
    AVCodecContext* c = track->codec.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = s.sampleRate;
    av_channel_layout_default(&c->ch_layout, s.channels);
    c->bit_rate = s.bitRate;
    c->time_base = AVRational{1, s.sampleRate};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // QuickTime keeps the codec's headers in the track
    int status = avcodec_open2(c, codec, nullptr);
    if (status < 0)
        return std::unexpected(WriterError::ffmpeg("Could not open the AAC encoder", status));
    AVFrame* frame = track->frame.get();
    frame->format = c->sample_fmt;
    frame->sample_rate = c->sample_rate;
    frame->nb_samples = c->frame_size;
    if ((status = av_channel_layout_copy(&frame->ch_layout, &c->ch_layout)) < 0 || (status = av_frame_get_buffer(frame, 0)) < 0)
        return std::unexpected(WriterError::ffmpeg("Could not allocate sound", status));
    // The encoder's priming frames play before the first sample (the fragmented movie has
    // no edit list to hide them), so the queue's first frame sits that far into the track
    // and the sound stays in step with the pictures. The encoder stamps each packet that
    // much earlier than the frames it was given: frames carry their track time, so that
    // the priming packet lands at 0. (Stamped from 0, it would land at minus the priming,
    // and the muxer, which cannot store a negative start without an edit list, would
    // shift every track later by it: the pictures too.)
    track->samplesQueued = c->initial_padding;
    track->samplesEncoded = c->initial_padding;
    track->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, s.channels, c->frame_size * 4));
    if (!track->fifo)
        return std::unexpected(WriterError::operation("Could not allocate the audio queue."));
    return track;
}

WriterResult<> MovieMuxer::addStream(AVFormatContext& format, Track& track)
{
    AVStream* stream = avformat_new_stream(&format, nullptr);
    if (!stream)
        return std::unexpected(WriterError::operation("Could not add a track to the movie."));
    track.stream = stream;
    stream->time_base = track.codec->time_base;
    if (int status = avcodec_parameters_from_context(stream->codecpar, track.codec.get()); status < 0)
        return std::unexpected(WriterError::ffmpeg("Could not describe a track", status));
    return {};
}

void MovieMuxer::setSessionStart(CMTime sourceTime)
{
    m_sessionStart = sourceTime;
}

WriterResult<> MovieMuxer::append(std::size_t index, const QueuedSample& sample)
{
    if (index >= m_tracks.size())
        return std::unexpected(WriterError::operation("No such track."));
    if (!m_sessionStart.isNumeric())
        return {}; // nothing is written before the session starts
    if (m_waits && sample.presentationTime.isNumeric())
        m_waits->movieMicroseconds.store(
            coremedia::CMTimeConvertScale(coremedia::CMTimeSubtract(sample.presentationTime, m_sessionStart), 1'000'000).value,
            std::memory_order_relaxed);
    Track& track = *m_tracks[index];
    return track.isVideo ? appendVideo(track, sample) : appendAudio(track, sample);
}

WriterResult<> MovieMuxer::appendVideo(Track& track, const QueuedSample& sample)
{
    const auto& pixels = sample.image;
    CMTime pts = sample.presentationTime;
    if (!pixels || !pts.isNumeric() || pts < m_sessionStart)
        return {};
    std::int64_t when = ticks(coremedia::CMTimeSubtract(pts, m_sessionStart), kVideoTimeScale);
    if (when <= track.lastPts)
        return {};
    AVCodecContext* c = track.codec.get();
    if (!track.encoderHoldsShared())
        track.sharedBase.reset();
    if (pixels->width() == c->width && pixels->height() == c->height && !track.sharedBase) {
        if (auto shared = sharedPlanes(c->width, c->height, sample.encoding)) {
            AVFrame* frame = track.sharedFrame.get();
            frame->data[0] = shared->y;
            frame->data[1] = shared->cb;
            frame->data[2] = shared->cr;
            frame->linesize[0] = static_cast<int>(shared->yStride);
            frame->linesize[1] = static_cast<int>(shared->cbStride);
            frame->linesize[2] = static_cast<int>(shared->crStride);
            frame->pts = when;
            track.lastPts = when;
            track.sharedBase = sample.encoding.base;
            auto sent = sendFrame(track, frame);
            if (!track.encoderHoldsShared())
                track.sharedBase.reset();
            return sent;
        }
    }
    // The encoder keeps no reference to the picture it was given, so this never copies.
    int status = av_frame_make_writable(track.frame.get());
    if (status < 0)
        return std::unexpected(WriterError::ffmpeg("Could not reuse the picture", status));
    const std::uint8_t* source = pixels->baseAddress();
    std::ptrdiff_t sourceStride = static_cast<std::ptrdiff_t>(pixels->bytesPerRow());
    if (pixels->width() != c->width || pixels->height() != c->height) {
        // Pictures of another size are scaled first, so that every picture goes through the one
        // conversion the track is labelled for.
        // The cached context is handed over: FFmpeg frees it itself when it makes another.
        track.scaler.reset(sws_getCachedContext(track.scaler.release(), pixels->width(), pixels->height(), AV_PIX_FMT_BGRA,
            c->width, c->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!track.scaler)
            return std::unexpected(WriterError::operation("Could not scale the picture."));
        track.scaled.resize(std::size_t(c->width) * 4 * std::size_t(c->height));
        const std::uint8_t* from[1] = {source};
        int fromStride[1] = {static_cast<int>(sourceStride)};
        std::uint8_t* to[1] = {track.scaled.data()};
        int toStride[1] = {c->width * 4};
        sws_scale(track.scaler.get(), from, fromStride, 0, pixels->height(), to, toStride);
        source = track.scaled.data();
        sourceStride = c->width * 4;
    }
    // Straight into the encoder's picture planes, flipped or from a shared base as the sample says.
    AVFrame* frame = track.frame.get();
    convertPicture(source, sourceStride, c->width, c->height, sample.encoding,
        YCbCrPlanes{frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2], frame->linesize[2], false},
        track.conversionRows);
    track.frame->pts = when;
    track.lastPts = when;
    return sendFrame(track, track.frame.get());
}

WriterResult<> MovieMuxer::appendAudio(Track& track, const QueuedSample& sample)
{
    const auto& data = sample.audio;
    const auto* in = sample.format ? sample.format->streamBasicDescription() : nullptr;
    CMTime pts = sample.presentationTime;
    if (!data || !in || !pts.isNumeric())
        return {};
    AVCodecContext* c = track.codec.get();
    const int outRate = c->sample_rate;
    const int inRate = static_cast<int>(in->mSampleRate);
    std::int64_t inFrames = sample.numSamples;

    // Trim what lies before the session start.
    std::int64_t skip = 0;
    if (pts < m_sessionStart) {
        CMTime early = coremedia::CMTimeSubtract(m_sessionStart, pts);
        skip = coremedia::CMTimeConvertScale(early, inRate, coremedia::CMTimeRoundingMethod::roundTowardPositiveInfinity).value;
        if (skip >= inFrames)
            return {};
    }
    // Where these frames belong on the track, in output frames, against where the track is.
    CMTime start = coremedia::CMTimeAdd(pts, coremedia::CMTimeMake(skip, inRate));
    std::int64_t target = ticks(coremedia::CMTimeSubtract(start, m_sessionStart), outRate);
    std::int64_t drift = target - track.samplesQueued;
    const std::int64_t tolerance = track.started ? c->frame_size : 0;
    if (drift > tolerance) {
        // A gap (or audio that starts after the picture): silence up to the frames' place.
        std::int64_t silence = std::max<std::int64_t>(0, drift);
        std::vector<float>& zeros = track.silence;
        zeros.assign(static_cast<std::size_t>(std::min<std::int64_t>(silence, outRate)), 0.0f);
        while (silence > 0) {
            int n = static_cast<int>(std::min<std::int64_t>(silence, std::int64_t(zeros.size())));
            void* planes[8];
            std::fill(std::begin(planes), std::end(planes), zeros.data());
            if (av_audio_fifo_write(track.fifo.get(), planes, n) < n)
                return std::unexpected(WriterError::operation("Could not queue silence."));
            track.samplesQueued += n;
            silence -= n;
            if (auto r = encodeFifo(track, Drain::wholeFrames); !r)
                return r;
        }
    } else if (drift < -tolerance) {
        // An overlap with sound already written: cut it off.
        std::int64_t overlap = ((-drift) * inRate + outRate - 1) / outRate;
        skip += overlap;
        if (skip >= inFrames)
            return {};
    }
    track.started = true;

    if (!track.resampler || track.resamplerInput != *in) {
        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, static_cast<int>(in->mChannelsPerFrame));
        SwrContext* raw = nullptr;
        int status = swr_alloc_set_opts2(&raw, &c->ch_layout, c->sample_fmt, outRate, &inLayout, sampleFormatOf(*in), inRate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        track.resampler.reset(raw);
        if (status < 0 || (status = swr_init(raw)) < 0) {
            track.resampler.reset();
            return std::unexpected(WriterError::ffmpeg("Could not convert the sound", status));
        }
        track.resamplerInput = *in;
    }
    // Source pointers past the skipped frames (one per plane when non-interleaved).
    bool planar = in->mFormatFlags & coremedia::kAudioFormatFlagIsNonInterleaved;
    std::size_t planeBytes = planar ? std::size_t(in->mBytesPerFrame) * std::size_t(inFrames) : data->size();
    const std::uint8_t* source[8] = {};
    std::size_t sourcePlanes = planar ? std::min<std::uint32_t>(in->mChannelsPerFrame, 8) : 1;
    for (std::size_t i = 0; i < sourcePlanes; ++i)
        source[i] = data->data() + i * planeBytes + std::size_t(skip) * in->mBytesPerFrame;
    int count = static_cast<int>(inFrames - skip);
    int room = swr_get_out_samples(track.resampler.get(), count);
    if (room < 0)
        return std::unexpected(WriterError::ffmpeg("Could not convert the sound", room));
    track.converted.resize(std::size_t(room) * c->ch_layout.nb_channels);
    std::uint8_t* planes[8] = {};
    for (int ch = 0; ch < c->ch_layout.nb_channels && ch < 8; ++ch)
        planes[ch] = reinterpret_cast<std::uint8_t*>(track.converted.data() + std::size_t(ch) * room);
    int produced = swr_convert(track.resampler.get(), planes, room, source, count);
    if (produced < 0)
        return std::unexpected(WriterError::ffmpeg("Could not convert the sound", produced));
    if (av_audio_fifo_write(track.fifo.get(), reinterpret_cast<void**>(planes), produced) < produced)
        return std::unexpected(WriterError::operation("Could not queue the sound."));
    track.samplesQueued += produced;
    return encodeFifo(track, Drain::wholeFrames);
}

WriterResult<> MovieMuxer::encodeFifo(Track& track, Drain drain)
{
    AVCodecContext* c = track.codec.get();
    AVFrame* frame = track.frame.get();
    for (;;) {
        int available = av_audio_fifo_size(track.fifo.get());
        if (available == 0 || (available < c->frame_size && drain == Drain::wholeFrames))
            return {};
        int n = std::min(available, c->frame_size);
        // Made writable at its full size; the encoder let go of the last frame, so nothing is copied.
        frame->nb_samples = c->frame_size;
        if (int status = av_frame_make_writable(frame); status < 0)
            return std::unexpected(WriterError::ffmpeg("Could not reuse the sound frame", status));
        if (c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)
            frame->nb_samples = n;
        if (frame->nb_samples > n)
            av_samples_set_silence(frame->extended_data, n, frame->nb_samples - n, c->ch_layout.nb_channels, c->sample_fmt);
        if (av_audio_fifo_read(track.fifo.get(), reinterpret_cast<void**>(frame->extended_data), n) < n)
            return std::unexpected(WriterError::operation("Could not read queued sound."));
        frame->pts = track.samplesEncoded;
        track.samplesEncoded += frame->nb_samples;
        if (auto r = sendFrame(track, frame); !r)
            return r;
    }
}

WriterResult<> MovieMuxer::sendFrame(Track& track, AVFrame* frame)
{
    if (frame && track.isVideo)
        track.shiftIntoEncoder(*frame);
    const auto started = std::chrono::steady_clock::now();
    int status = avcodec_send_frame(track.codec.get(), frame);
    if (m_waits)
        m_waits->encode.note(std::chrono::steady_clock::now() - started, m_waits->now());
    if (status < 0 && status != AVERROR_EOF)
        return std::unexpected(WriterError::ffmpeg("Could not encode", status));
    for (;;) {
        status = avcodec_receive_packet(track.codec.get(), track.packet.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return {};
        if (status < 0)
            return std::unexpected(WriterError::ffmpeg("Could not encode", status));
        AVPacket* packet = track.packet.get();
        if (!track.shiftOutOfEncoder(*packet)) {
            av_packet_unref(packet);
            continue;
        }
        if (auto r = writePacket(track, packet); !r)
            return r;
    }
}

WriterResult<> MovieMuxer::writePacket(Track& track, AVPacket* packet)
{
    if (track.isVideo && packet->duration <= 0)
        packet->duration = std::llround(kVideoTimeScale / av_q2d(track.codec->framerate));
    av_packet_rescale_ts(packet, track.codec->time_base, track.stream->time_base);
    packet->stream_index = track.stream->index;
    int status = av_interleaved_write_frame(m_output->format.get(), packet);
    if (!m_output->ioFailed)
        m_output->push();
    if (m_output->ioFailed)
        return std::unexpected(m_output->writeError("Could not write the movie file"));
    if (status < 0)
        return std::unexpected(WriterError::ffmpeg("Could not write the movie", status));
    return {};
}

WriterResult<> MovieMuxer::finish()
{
    for (auto& track : m_tracks) {
        if (!track->isVideo) {
            if (auto r = encodeFifo(*track, Drain::everything); !r)
                return r;
        }
        if (auto r = sendFrame(*track, nullptr); !r)
            return r;
    }
    int status = av_write_trailer(m_output->format.get());
    if (!m_output->ioFailed)
        avio_flush(m_output->format->pb);
    // Everything handed over is in the file before the file is synced.
    m_output->backlog->drain();
    if (const int error = m_output->backlog->error(); error != 0 && !m_output->ioFailed) {
        m_output->ioFailed = true;
        m_output->ioErrno = error;
    }
    if (m_output->ioFailed)
        return std::unexpected(m_output->writeError("Could not complete the movie file"));
    if (status < 0)
        return std::unexpected(WriterError::ffmpeg("Could not complete the movie", status));
    if (::fsync(m_output->fd) != 0)
        return std::unexpected(WriterError::file("Could not complete the movie", errno));
    return {};
}

bool MovieMuxer::closeAtLastWholeFragment()
{
    Output& output = *m_output;
    output.closed = true;
    const std::int64_t whole = output.backlog->cutAtWholeEnd();
    return whole >= 0 && whole > output.headerEnd;
}

void MovieMuxer::waitForFile()
{
    m_output->backlog->drain();
}

} // namespace avfoundation::detail
