#include "MovieReadBack.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace testing_support {

namespace {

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

int trackCount(const std::filesystem::path& path)
{
    Input input(path);
    return input.format ? static_cast<int>(input.format->nb_streams) : -1;
}

} // namespace testing_support
