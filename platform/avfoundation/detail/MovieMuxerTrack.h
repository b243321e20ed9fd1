#pragma once
// One track of a MovieMuxer: its encoder and the state between its samples. Shared by the muxer's
// two files, MovieMuxer.cpp (opening encoders, writing the movie) and MovieMuxerPreparation.cpp
// (encoders opened and warmed up ahead of a recording). Belongs to whoever holds it: the
// preparation until a movie takes it, then that movie's writer queue.

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/avfoundation/detail/MovieMuxer.h"

namespace avfoundation::detail {

// The video encoders' time base: ticks of 1/90000 s, as QuickTime's video tracks count.
inline constexpr int kVideoTimeScale = 90000;

// Turns the encoders' informational chatter (settings, statistics) off once per process, as it
// would flood the console, and routes FFmpeg's log (routeFfmpegLog).
void quietenFfmpeg();

// One track's encoder and the state between its samples (FFmpeg's OutputStream in mux.c).
struct MovieMuxer::Track {
    bool isVideo = false;
    AVStream* stream = nullptr;
    AvCodecContextPtr codec;
    AvPacketPtr packet = AvPacketPtr(av_packet_alloc());
    // The encoder's input, allocated once at the encoder's size (a picture, or one AAC frame) and
    // refilled for every frame: the encoders copy what they are given, so it is writable again by
    // the time the next one is filled in.
    AvFramePtr frame = AvFramePtr(av_frame_alloc());
    // Video: the scaler for pictures not at the movie's size and its output, and the last picture
    // time (encoder ticks).
    SwsContextPtr scaler;
    std::vector<std::uint8_t> scaled;
    std::vector<std::uint8_t> conversionRows; // the rows a flipped picture is converted from
    std::int64_t lastPts = INT64_MIN;
    // A prepared video encoder has encoded warm-up pictures (see warmUp): the movie's pictures
    // are given to it this many ticks later and their packets come back moved by as much, and the
    // first of them starts the stream anew as an IDR frame.
    std::int64_t warmUpTicks = 0;
    bool restartStream = false;
    // The encoded pictures' buffers, reused from one picture to the next (a packet lives until
    // the muxer has written it); a picture larger than one is given a buffer of its own.
    AvBufferPoolPtr packetPool;
    std::size_t packetBufferSize = 0;
    // The encoder's input when it reads a picture's shared 4:2:0 planes in place of a copy in
    // `frame` (PictureConversion.h): its data point at the planes, and its buffer is a token of
    // ours, read by nobody, whose references tell whether the encoder still holds the frame. The
    // track holds the base picture (and so its planes) for as long as the encoder does; libx264
    // copies its input before avcodec_send_frame returns, and should an encoder ever keep the
    // frame longer, the next shared picture goes through the copy in `frame` instead.
    AvFramePtr sharedFrame = AvFramePtr(av_frame_alloc());
    corevideo::CVPixelBufferRef sharedBase;
    bool encoderHoldsShared() const { return sharedFrame->buf[0] && av_buffer_get_ref_count(sharedFrame->buf[0]) > 1; }

    // x264 makes its pictures' buffers (three of 6 MiB each at 1080×1920, and more beside) only as
    // it encodes its first pictures; black pictures encoded here, their packets dropped, put them
    // in place before a recording. The encoder goes on from its state as the first picture of the
    // movie restarts the stream (forced-idr), with its times after the warm-up's.
    bool warmUp();
    // The warm-up's time shift, for a video track, on the way into the encoder: the picture's time
    // moved past the warm-up's, and the first picture made a key frame that restarts the stream.
    void shiftIntoEncoder(AVFrame& picture);
    // And on the way out: the packet's times moved back onto the movie's. False for a warm-up
    // picture's packet that the encoder held back, which the caller drops.
    bool shiftOutOfEncoder(AVPacket& packet) const;

    // The encoder's get_encode_buffer (its opaque is the track), which the default would make
    // and free a buffer for every picture.
    static int packetBuffer(AVCodecContext* c, AVPacket* packet, int flags)
    {
        auto* track = static_cast<Track*>(c->opaque);
        const std::size_t needed = std::size_t(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE;
        if (!track || !track->packetPool || needed > track->packetBufferSize)
            return avcodec_default_get_encode_buffer(c, packet, flags);
        packet->buf = av_buffer_pool_get(track->packetPool.get());
        if (!packet->buf)
            return AVERROR(ENOMEM);
        packet->data = packet->buf->data;
        std::memset(packet->data + packet->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        return 0;
    }
    // Audio: converter from the samples' format, re-blocking to the encoder's frame size, and the
    // count of frames that went into the FIFO so far (the next frame's time).
    SwrContextPtr resampler;
    coremedia::AudioStreamBasicDescription resamplerInput;
    AvAudioFifoPtr fifo;
    std::int64_t samplesQueued = 0; // the track time, in frames, of the next frame into the FIFO
    std::int64_t samplesEncoded = 0; // the track time, in frames, of the next frame to the encoder
    bool started = false;
    std::vector<float> converted; // reused, so steady audio allocates nothing per buffer
    std::vector<float> silence;
};

} // namespace avfoundation::detail
