/*
 * Reads movie files back with FFmpeg's libavformat and libavcodec so tests can check what was
 * written: video packet times, the end time of each track, stream count, picture size, decoded
 * samples of the first audio channel, and the amplitude of one tone within those samples. Each
 * function opens the file through the Input guard and returns an empty or default result when the
 * file cannot be opened or probed.
 */
#include "MovieReadBack.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <numbers>

namespace testing_support {

namespace {

// Owns the opened file: format stays null when opening fails and is closed and nulled again when
// probing fails, so callers only test format.
struct Input {
    AVFormatContext* format = nullptr;
    explicit Input(const std::filesystem::path& path)
    {
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
            format = nullptr;
            return;
        }
        if (avformat_find_stream_info(format, nullptr) < 0)
            avformat_close_input(&format);
    }
    ~Input()
    {
        if (format)
            avformat_close_input(&format);
    }
};

} // namespace

// Times are in seconds, pts × time base, in demuxing order. For example, pts 3003 at a time base
// of 1/30000 gives 0.1001. Packets without pts are skipped, and a file with no video stream gives
// an empty list.
std::vector<double> videoPacketTimes(const std::filesystem::path& path)
{
    std::vector<double> times;
    Input input(path);
    if (!input.format)
        return times;
    int video = av_find_best_stream(input.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    while (video >= 0 && av_read_frame(input.format, packet) >= 0) {
        if (packet->stream_index == video && packet->pts != AV_NOPTS_VALUE)
            times.push_back(double(packet->pts) * av_q2d(input.format->streams[video]->time_base));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return times;
}

// Each track's end is the largest pts + duration seen, in seconds. For example, an audio packet
// with pts 44100 and duration 1024 at a time base of 1/44100 ends at about 1.0232. A track without
// timed packets keeps the value TrackEnds starts with.
TrackEnds trackEnds(const std::filesystem::path& path)
{
    TrackEnds ends;
    Input input(path);
    if (!input.format)
        return ends;
    int video = av_find_best_stream(input.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int audio = av_find_best_stream(input.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input.format, packet) >= 0) {
        if (packet->pts != AV_NOPTS_VALUE) {
            double tb = av_q2d(input.format->streams[packet->stream_index]->time_base);
            double end = double(packet->pts + packet->duration) * tb;
            if (packet->stream_index == video)
                ends.video = std::max(ends.video, end);
            else if (packet->stream_index == audio)
                ends.audio = std::max(ends.audio, end);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return ends;
}

// -1 separates a file that cannot be opened from one with zero streams.
int trackCount(const std::filesystem::path& path)
{
    Input input(path);
    return input.format ? static_cast<int>(input.format->nb_streams) : -1;
}

// Reads the size from the stream's codec parameters without decoding; a file with no video stream
// gives {}.
PictureSize videoSize(const std::filesystem::path& path)
{
    Input input(path);
    if (!input.format)
        return {};
    int video = av_find_best_stream(input.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return {};
    const auto* parameters = input.format->streams[video]->codecpar;
    return {parameters->width, parameters->height};
}

// Decodes the best audio stream and keeps only the first channel: planar formats read plane 0,
// interleaved ones every nb_channels-th sample, and 16-bit samples are divided by 32768. Other
// sample formats add nothing. sampleRate is set only if the decoder opens.
DecodedSound decodedSound(const std::filesystem::path& path)
{
    DecodedSound sound;
    Input input(path);
    if (!input.format)
        return sound;
    const AVCodec* codec = nullptr;
    int audio = av_find_best_stream(input.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (audio < 0 || !codec)
        return sound;
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Drains every frame the decoder has ready after each packet is sent.
    auto take = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            for (int i = 0; i < frame->nb_samples; ++i) {
                switch (frame->format) {
                case AV_SAMPLE_FMT_FLTP:
                    sound.samples.push_back(reinterpret_cast<const float*>(frame->extended_data[0])[i]);
                    break;
                case AV_SAMPLE_FMT_FLT:
                    sound.samples.push_back(reinterpret_cast<const float*>(frame->data[0])[i * frame->ch_layout.nb_channels]);
                    break;
                case AV_SAMPLE_FMT_S16P:
                    sound.samples.push_back(reinterpret_cast<const std::int16_t*>(frame->extended_data[0])[i] / 32768.0f);
                    break;
                case AV_SAMPLE_FMT_S16:
                    sound.samples.push_back(reinterpret_cast<const std::int16_t*>(frame->data[0])[i * frame->ch_layout.nb_channels] / 32768.0f);
                    break;
                default:
                    break;
                }
            }
            av_frame_unref(frame);
        }
    };
    if (decoder && avcodec_parameters_to_context(decoder, input.format->streams[audio]->codecpar) >= 0
        && avcodec_open2(decoder, codec, nullptr) >= 0) {
        sound.sampleRate = decoder->sample_rate;
        while (av_read_frame(input.format, packet) >= 0) {
            if (packet->stream_index == audio && avcodec_send_packet(decoder, packet) >= 0)
                take();
            av_packet_unref(packet);
        }
        // A null packet puts the decoder into draining mode, so the frames it still holds come out
        // in the final take.
        avcodec_send_packet(decoder, nullptr);
        take();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return sound;
}

// Goertzel filter for one frequency: runs the second-order recurrence over all samples, then
// scales the bin's magnitude by 2/N, so a full-scale sine at that frequency gives about 1. Empty
// input or a non-positive rate gives 0.
double toneAmplitude(const std::vector<float>& samples, int sampleRate, double frequency)
{
    if (samples.empty() || sampleRate <= 0)
        return 0;
    // For example, 1000 Hz at 48000 Hz gives 2·cos(0.1309), about 1.983.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // Rounding can push power slightly below zero, so it is clamped before the square root.
    return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

} // namespace testing_support
