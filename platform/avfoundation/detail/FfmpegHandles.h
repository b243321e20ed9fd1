#pragma once
// FFmpeg's C handles, each wrapped once with its own deleter, and the one place where an FFmpeg
// status becomes an NSError (the movie writer gets there through its WriterError). Nothing else in
// the platform frees an FFmpeg object by hand.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

#include "platform/foundation/NSError.h"

namespace avfoundation::detail {

struct AvFrameDeleter {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct AvPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvCodecContextDeleter {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct SwsContextDeleter {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct SwrContextDeleter {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
// Uninitialised, a pool frees itself once the last buffer taken from it comes back.
struct AvBufferPoolDeleter {
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};
struct AvAudioFifoDeleter {
    void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};
// An output format context whose I/O context is ours (custom callbacks): freeing the format
// context leaves `pb` alone, so the I/O context has its own owner below.
struct AvFormatOutputDeleter {
    void operator()(AVFormatContext* p) const { avformat_free_context(p); }
};
struct AvIoContextDeleter {
    void operator()(AVIOContext* p) const
    {
        if (p)
            av_freep(&p->buffer);
        avio_context_free(&p);
    }
};
// An input opened for reading (tests read movies back).
struct AvFormatInputDeleter {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct AvDictionaryDeleter {
    void operator()(AVDictionary* p) const { av_dict_free(&p); }
};

using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using AvBufferPoolPtr = std::unique_ptr<AVBufferPool, AvBufferPoolDeleter>;
using AvAudioFifoPtr = std::unique_ptr<AVAudioFifo, AvAudioFifoDeleter>;
using AvFormatOutputPtr = std::unique_ptr<AVFormatContext, AvFormatOutputDeleter>;
using AvIoContextPtr = std::unique_ptr<AVIOContext, AvIoContextDeleter>;
using AvFormatInputPtr = std::unique_ptr<AVFormatContext, AvFormatInputDeleter>;

// The error domain of FFmpeg's failures (the movie writer's and the capture readers').
inline constexpr const char* kFfmpegErrorDomain = "FFmpeg";

// "<what>: <FFmpeg's message>" as an NSError whose code is the FFmpeg status.
inline foundation::NSError ffmpegError(const std::string& what, int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return foundation::NSError::withDescription(kFfmpegErrorDomain, status, what + ": " + text);
}

} // namespace avfoundation::detail
