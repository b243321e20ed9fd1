/*
 * Opens media sources through libavformat and decodes them: openInput finds the named input format
 * (loading the device library first), opens the URL, probes its streams and opens a decoder for
 * the best stream of the wanted type. VideoReader pulls pictures by alternating receive-frame,
 * read-packet and send-packet; a file restarts from its beginning at its end, and each picture is
 * scaled into the caller's BGRA buffer. AudioReader does the same for a PulseAudio source,
 * resampling into a queue of interleaved 16-bit samples from which exactly the asked count is
 * taken. Each reader keeps a failed flag that, once set, stops it from pulling anything more from
 * its source.
 */
#include "platform/avfoundation/detail/MediaReader.h"

extern "C" {
#include <libavdevice/version_major.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
}

#include <dlfcn.h>
#include <sys/stat.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/avfoundation/detail/CaptureLog.h"
#include "platform/avfoundation/detail/FfmpegHandles.h"
#include "platform/avfoundation/detail/FfmpegLog.h"

namespace avfoundation::detail {

namespace {

// libavdevice, of the same FFmpeg as the libavformat we link.
constexpr const char* kDeviceLibrary = "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR);

// The device inputs (V4L2, PulseAudio) live in libavdevice, which brings most of the program's
// shared libraries with it (a hundred and more: SDL, X, JACK, the sound servers' clients...), all
// loaded before main when it is linked. Only a profile's real devices need it, so it is loaded the
// first time one is opened, and stays. Answers why it could not be, or nothing.
std::optional<std::string> registerDevices()
{
    // The load is tried once per process under call_once; its outcome stays in `problem`, so a
    // failure is answered again on every later call without retrying the load.
    static std::once_flag once;
    static std::optional<std::string> problem;
    std::call_once(once, [] {
        // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather
        // than at a later call; RTLD_LOCAL keeps the library's symbols out of the global
        // namespace.
        void* library = ::dlopen(kDeviceLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* reason = ::dlerror();
            // dlerror can give null, and then the library's name stands in as the reason.
            problem = reason ? reason : kDeviceLibrary;
            return;
        }
        auto registerAll = reinterpret_cast<void (*)()>(::dlsym(library, "avdevice_register_all"));
        if (!registerAll) {
            problem = std::string(kDeviceLibrary) + " has no avdevice_register_all";
            return;
        }
        // The handle is never closed, so the library and the inputs it registered stay for the
        // life of the process.
        registerAll();
    });
    return problem;
}

// Opens the input and the decoder of its best stream of `type`.
std::expected<std::pair<AvFormatInputPtr, AvCodecContextPtr>, foundation::NSError> openInput(const char* formatName,
    const std::string& url, ::AVMediaType type, AVDictionary* options, int& streamIndex)
{
    routeFfmpegLog();
    const AVInputFormat* format = nullptr;
    // A null name leaves the format to libavformat's probing of the URL; only a named input needs
    // the device library.
    if (formatName) {
        // A named input is a device's.
        if (auto problem = registerDevices())
            return std::unexpected(foundation::NSError::withDescription(kFfmpegErrorDomain, AVERROR_DEMUXER_NOT_FOUND,
                std::string("This FFmpeg has no ") + formatName + " input: " + *problem));
        format = av_find_input_format(formatName);
        if (!format)
            return std::unexpected(foundation::NSError::withDescription(kFfmpegErrorDomain, AVERROR_DEMUXER_NOT_FOUND,
                std::string("This FFmpeg has no ") + formatName + " input."));
    }
    AVFormatContext* raw = nullptr;
    // Entries the input accepts are taken out of the dictionary; the rest are left there and freed
    // on the next line, on failure as well as success.
    int status = avformat_open_input(&raw, url.c_str(), format, options ? &options : nullptr);
    av_dict_free(&options);
    // On failure avformat_open_input has already freed the context and nulled `raw`, which is why
    // it is wrapped only after this check.
    if (status < 0)
        return std::unexpected(ffmpegError("Cannot open \"" + url + "\"", status));
    AvFormatInputPtr input(raw);
    if ((status = avformat_find_stream_info(input.get(), nullptr)) < 0)
        return std::unexpected(ffmpegError("Cannot read \"" + url + "\"", status));
    const AVCodec* codec = nullptr;
    // Passing `codec` makes av_find_best_stream also pick a decoder for the chosen stream; a
    // stream found with no decoder is reported as AVERROR_DECODER_NOT_FOUND.
    streamIndex = av_find_best_stream(input.get(), type, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec)
        return std::unexpected(ffmpegError("\"" + url + "\" has no usable stream", streamIndex < 0 ? streamIndex : AVERROR_DECODER_NOT_FOUND));
    AvCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        return std::unexpected(ffmpegError("Cannot decode \"" + url + "\"", AVERROR(ENOMEM)));
    // Copies the stream's parameters (size, pixel or sample format, extradata) into the context,
    // which avcodec_open2 needs before it can open the decoder.
    avcodec_parameters_to_context(decoder.get(), input->streams[streamIndex]->codecpar);
    if ((status = avcodec_open2(decoder.get(), codec, nullptr)) < 0)
        return std::unexpected(ffmpegError("Cannot decode \"" + url + "\"", status));
    return std::pair{std::move(input), std::move(decoder)};
}

} // namespace

// Carried between reads: the packet and frame are reused on every call, the scaler is kept for the
// next picture, and `failed` stays set once a read has failed.
struct VideoReader::State {
    std::string url;
    bool loop = false;
    AvFormatInputPtr input;
    AvCodecContextPtr decoder;
    int stream = -1;
    AvPacketPtr packet{av_packet_alloc()};
    AvFramePtr frame{av_frame_alloc()};
    SwsContextPtr scaler;
    bool failed = false;
};

VideoReader::VideoReader() : m_state(std::make_unique<State>()) {}
VideoReader::~VideoReader() = default;

std::expected<std::unique_ptr<VideoReader>, foundation::NSError> VideoReader::open(const DeviceProfileSource& source,
    int width, int height, double framesPerSecond)
{
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<VideoReader> reader(new VideoReader());
    auto& s = *reader->m_state;
    s.url = source.path;
    s.loop = source.kind == DeviceProfileSource::Kind::file;
    bool v4l2 = source.kind == DeviceProfileSource::Kind::v4l2;
    AVDictionary* options = nullptr;
    if (v4l2) {
        // For example 1280 × 720 at 30 becomes "1280x720" and "30.000000".
        av_dict_set(&options, "video_size", (std::to_string(width) + "x" + std::to_string(height)).c_str(), 0);
        av_dict_set(&options, "framerate", std::to_string(framesPerSecond).c_str(), 0);
    }
    if (source.kind == DeviceProfileSource::Kind::file) {
        // A device or a pipe named as a video file would be read without end, or block.
        struct stat info {};
        // Only a path that exists and is not a regular file is refused here; when stat fails,
        // openInput reports the error itself.
        if (::stat(source.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            av_dict_free(&options);
            return std::unexpected(foundation::NSError::withDescription(kFfmpegErrorDomain, AVERROR(EINVAL),
                "Cannot open \"" + source.path + "\": not a regular file."));
        }
    }
    auto opened = openInput(v4l2 ? "video4linux2" : nullptr, source.path, AVMEDIA_TYPE_VIDEO, options, s.stream);
    // The first call has freed the options, so the retry lets the camera open at its own size and
    // rate.
    if (!opened && v4l2)
        opened = openInput("video4linux2", source.path, AVMEDIA_TYPE_VIDEO, nullptr, s.stream);
    if (!opened)
        return std::unexpected(opened.error());
    s.input = std::move(opened->first);
    s.decoder = std::move(opened->second);
    return reader;
}

bool VideoReader::readFrame(corevideo::CVPixelBuffer& out)
{
    auto& s = *m_state;
    if (s.failed)
        return false;
    while (true) {
        int status = avcodec_receive_frame(s.decoder.get(), s.frame.get());
        if (status == 0)
            break;
        // Seeking backward lands on the keyframe at or before 0, and the flush clears the
        // decoder's end-of-stream state so it takes packets again. A source that is not looped
        // meets its end in the branch below, which logs it and fails.
        if (status == AVERROR_EOF && s.loop) {
            av_seek_frame(s.input.get(), s.stream, 0, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(s.decoder.get());
            continue;
        }
        if (status != AVERROR(EAGAIN)) {
            captureLog(foundation::OSLogType::error, ffmpegError("Cannot decode \"" + s.url + "\"", status).localizedDescription());
            s.failed = true;
            return false;
        }
        status = av_read_frame(s.input.get(), s.packet.get());
        // A null packet puts the decoder into draining: the next receives hand out its buffered
        // frames and then AVERROR_EOF.
        if (status == AVERROR_EOF) {
            avcodec_send_packet(s.decoder.get(), nullptr);
            continue;
        }
        if (status < 0) {
            captureLog(foundation::OSLogType::error, ffmpegError("Cannot read \"" + s.url + "\"", status).localizedDescription());
            s.failed = true;
            return false;
        }
        // Packets of the other streams are dropped unread.
        if (s.packet->stream_index == s.stream)
            avcodec_send_packet(s.decoder.get(), s.packet.get());
        av_packet_unref(s.packet.get());
    }
    auto* f = s.frame.get();
    // sws_getCachedContext returns the same context while the picture's size and format and the
    // buffer's size stay as they were, so a scaler is built only when one of them changes.
    s.scaler.reset(sws_getCachedContext(s.scaler.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
        out.width(), out.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!s.scaler) {
        s.failed = true;
        return false;
    }
    // BGRA is a single packed plane; the stride comes from the buffer so that any padding at the
    // end of its rows is kept.
    std::uint8_t* planes[4] = {out.baseAddress(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(out.bytesPerRow()), 0, 0, 0};
    sws_scale(s.scaler.get(), f->data, f->linesize, 0, f->height, planes, strides);
    // Unreferencing releases the picture's data so that the next receive can fill the frame again.
    av_frame_unref(f);
    return true;
}

// `pending` holds converted samples left over from earlier reads, interleaved, so a read can be
// answered partly from what the previous decoded frame produced.
struct AudioReader::State {
    std::string name;
    AvFormatInputPtr input;
    AvCodecContextPtr decoder;
    int stream = -1;
    AvPacketPtr packet{av_packet_alloc()};
    AvFramePtr frame{av_frame_alloc()};
    SwrContextPtr resampler;
    int rate = 48000;
    int channels = 1;
    std::deque<std::int16_t> pending;
    bool failed = false;
};

AudioReader::AudioReader() : m_state(std::make_unique<State>()) {}
AudioReader::~AudioReader() = default;

std::expected<std::unique_ptr<AudioReader>, foundation::NSError> AudioReader::open(const DeviceProfileSource& source,
    double sampleRate, int channels)
{
    std::unique_ptr<AudioReader> reader(new AudioReader());
    auto& s = *reader->m_state;
    s.name = source.path;
    // The rate is truncated to an integer, so 44100.0 becomes 44100.
    s.rate = static_cast<int>(sampleRate);
    s.channels = channels;
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "sample_rate", s.rate, 0);
    av_dict_set_int(&options, "channels", channels, 0);
    auto opened = openInput("pulse", source.path, AVMEDIA_TYPE_AUDIO, options, s.stream);
    if (!opened)
        return std::unexpected(opened.error());
    s.input = std::move(opened->first);
    s.decoder = std::move(opened->second);
    AVChannelLayout outLayout;
    // The default layout for the channel count, such as stereo for 2, names the output order of
    // the interleaved samples.
    av_channel_layout_default(&outLayout, channels);
    SwrContext* swr = nullptr;
    int status = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, s.rate, &s.decoder->ch_layout,
        s.decoder->sample_fmt, s.decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    // swr_init runs only when the allocation succeeded; either failure frees the context, and
    // swr_free on null does nothing.
    if (status < 0 || (status = swr_init(swr)) < 0) {
        swr_free(&swr);
        return std::unexpected(ffmpegError("Cannot convert the sound of \"" + s.name + "\"", status));
    }
    s.resampler.reset(swr);
    return reader;
}

bool AudioReader::read(std::vector<std::int16_t>& out, int frames)
{
    auto& s = *m_state;
    // Counted in samples, not frames: 1024 frames of 2 channels want 2048 samples.
    const auto wanted = static_cast<std::size_t>(frames * s.channels);
    while (!s.failed && s.pending.size() < wanted) {
        int status = avcodec_receive_frame(s.decoder.get(), s.frame.get());
        if (status == 0) {
            // swr_get_out_samples gives an upper bound in frames for this input plus what the
            // resampler still holds, so the buffer is that many frames times the channel count.
            int capacity = swr_get_out_samples(s.resampler.get(), s.frame->nb_samples);
            std::vector<std::int16_t> converted(static_cast<std::size_t>(std::max(capacity, 0) * s.channels));
            auto* dst = reinterpret_cast<std::uint8_t*>(converted.data());
            int n = swr_convert(s.resampler.get(), &dst, capacity, const_cast<const std::uint8_t**>(s.frame->extended_data),
                s.frame->nb_samples);
            av_frame_unref(s.frame.get());
            // `n` counts frames, so n × channels samples are queued; anything beyond what this
            // call wants stays for the next one.
            if (n > 0)
                s.pending.insert(s.pending.end(), converted.begin(), converted.begin() + n * s.channels);
            continue;
        }
        // Any other answer, the end of the stream included, stops reading without a log.
        if (status != AVERROR(EAGAIN)) {
            s.failed = true;
            break;
        }
        status = av_read_frame(s.input.get(), s.packet.get());
        if (status < 0) {
            captureLog(foundation::OSLogType::error, ffmpegError("Cannot read \"" + s.name + "\"", status).localizedDescription());
            s.failed = true;
            break;
        }
        if (s.packet->stream_index == s.stream)
            avcodec_send_packet(s.decoder.get(), s.packet.get());
        av_packet_unref(s.packet.get());
    }
    // When the source failed before enough samples arrived, what is already queued stays in
    // `pending`.
    if (s.pending.size() < wanted)
        return false;
    // The oldest `wanted` samples are copied out and then dropped from the front of the queue.
    out.assign(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(wanted));
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(wanted));
    return true;
}

} // namespace avfoundation::detail
