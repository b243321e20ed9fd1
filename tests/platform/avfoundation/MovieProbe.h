/*
 * probeMovie opens a movie with libavformat and gathers its results in three passes. It copies the
 * file-level metadata in dictionary order, then builds one ProbedTrack per stream from that
 * stream's codec parameters and display-matrix side data. Last, it reads every packet to count
 * them and to time them. Tracks sit in stream order, so a packet's stream_index is also its
 * track's index. track and count only search that list. firstLoudAudioTime opens the file on its
 * own, decodes the best audio stream and stops at the first sample loud enough.
 */
#pragma once
// Reads a movie back with libavformat, independently of the writer: its tracks, codecs, packet
// counts, durations, file-level metadata and the video track's display matrix.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// One per stream. Fields the stream's codec parameters leave unset (a picture size for sound, a
// sample rate for video) stay at zero.
struct ProbedTrack {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::int64_t packets = 0;
    std::int64_t keyPackets = 0;
    double firstTime = 0;  // seconds, presentation time of the first packet
    double endTime = 0;    // seconds, end of the last packet (time plus duration)
    int width = 0, height = 0;
    int sampleRate = 0, channels = 0;
    int profile = 0;
    std::int64_t bitRate = 0;
    // Holds a value only when the stream carries display-matrix side data; the nine raw 32-bit
    // entries are copied as they are.
    std::optional<std::array<std::int32_t, 9>> displayMatrix;
};

struct ProbedMovie {
    bool opened = false;
    std::string formatName;
    std::map<std::string, std::string> metadata;
    // The map sorts by key, so this list keeps the dictionary's own order. A key seen twice
    // appears twice here, while the map keeps the last value.
    std::vector<std::string> metadataKeys; // in file order
    std::vector<ProbedTrack> tracks;

    // Gives the first track of that type, or nullptr; the pointer stays valid only while tracks is
    // unchanged.
    const ProbedTrack* track(AVMediaType type) const
    {
        for (const auto& t : tracks)
            if (t.type == type)
                return &t;
        return nullptr;
    }
    int count(AVMediaType type) const
    {
        int n = 0;
        for (const auto& t : tracks)
            n += t.type == type;
        return n;
    }
};

// A movie that cannot be opened or whose stream info cannot be found comes back with opened false
// and nothing else filled in.
inline ProbedMovie probeMovie(const std::filesystem::path& path)
{
    ProbedMovie movie;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return movie;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return movie;
    }
    movie.opened = true;
    movie.formatName = format->iformat->name;
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry; passing the previous entry back
    // continues the walk.
    while ((entry = av_dict_get(format->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        movie.metadata[entry->key] = entry->value;
        movie.metadataKeys.push_back(entry->key);
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* s = format->streams[i];
        ProbedTrack t;
        t.type = s->codecpar->codec_type;
        t.codec = s->codecpar->codec_id;
        t.width = s->codecpar->width;
        t.height = s->codecpar->height;
        t.sampleRate = s->codecpar->sample_rate;
        t.channels = s->codecpar->ch_layout.nb_channels;
        t.profile = s->codecpar->profile;
        t.bitRate = s->codecpar->bit_rate;
        if (auto* m = reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
            std::array<std::int32_t, 9> matrix{};
            for (int k = 0; k < 9; ++k)
                matrix[k] = m[k];
            t.displayMatrix = matrix;
        }
        movie.tracks.push_back(t);
    }
    AVPacket* packet = av_packet_alloc();
    // firstTime starts at 0, so a stream's first packet must overwrite it whatever its time; later
    // packets lower it only when their time is earlier, as reordered presentation times can be.
    std::vector<bool> seen(format->nb_streams, false);
    while (av_read_frame(format, packet) >= 0) {
        AVStream* s = format->streams[packet->stream_index];
        ProbedTrack& t = movie.tracks[packet->stream_index];
        double tb = av_q2d(s->time_base);
        // A packet without a presentation time counts as 0 s. For example, pts 3000 in a 1/30000
        // time base is 0.1 s.
        double when = packet->pts == AV_NOPTS_VALUE ? 0 : packet->pts * tb;
        if (!seen[packet->stream_index] || when < t.firstTime)
            t.firstTime = when;
        seen[packet->stream_index] = true;
        // The end is the latest packet time plus its duration. For example, 0.1 s plus 1001 ticks
        // at 1/30000 gives about 0.1334 s.
        t.endTime = std::max(t.endTime, when + packet->duration * tb);
        ++t.packets;
        t.keyPackets += (packet->flags & AV_PKT_FLAG_KEY) != 0;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return movie;
}

// Decodes the first audio track and gives the time in seconds (on the movie's timeline, as a
// player would play it) of the first sample whose magnitude reaches `level` (1 = full scale);
// none when there is none or the track cannot be decoded.
inline std::optional<double> firstLoudAudioTime(const std::filesystem::path& path, float level)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<double> found;
    // Stays -1 when stream info fails or there is no audio stream, which leaves codec and decoder
    // null and skips decoding.
    int index = avformat_find_stream_info(format, nullptr) >= 0
        ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
        : -1;
    const AVCodec* codec = index >= 0 ? avcodec_find_decoder(format->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (decoder && avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0
        && avcodec_open2(decoder, codec, nullptr) >= 0) {
        double tb = av_q2d(format->streams[index]->time_base);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        while (!found && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) {
                while (!found && avcodec_receive_frame(decoder, frame) >= 0) {
                    // Only planar float frames are scanned. A frame in another format ends the
                    // scan of this packet's frames.
                    if (frame->format != AV_SAMPLE_FMT_FLTP)
                        break;
                    for (int i = 0; i < frame->nb_samples && !found; ++i) {
                        // Only the first channel's plane is looked at.
                        float v = reinterpret_cast<const float*>(frame->extended_data[0])[i];
                        if (v >= level || v <= -level)
                            found = frame->pts * tb + double(i) / frame->sample_rate;
                    }
                }
            }
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return found;
}

} // namespace testing_support
