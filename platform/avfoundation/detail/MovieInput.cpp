/*
 * Opens a movie file with libavformat and probes its streams, optionally telling the demuxer to
 * ignore edit lists, and opens a decoder for the best stream of a media type, returning that
 * stream's index beside it. The decoder gets the stream's time base for packet timestamps and can
 * be held to a single thread. Failures come back as NSError values built by ffmpegError.
 */
#include "platform/avfoundation/detail/MovieInput.h"

#include <memory>
#include <string>

#include "platform/avfoundation/detail/FfmpegLog.h"

namespace avfoundation::detail {

std::expected<AvFormatInputPtr, foundation::NSError> openMovie(const std::filesystem::path& path, EditLists editLists)
{
    routeFfmpegLog();
    AVDictionary* options = nullptr;
    if (editLists == EditLists::ignored)
        av_dict_set(&options, "ignore_editlist", "1", 0);
    AVFormatContext* raw = nullptr;
    int status = avformat_open_input(&raw, path.c_str(), nullptr, &options);
    // What the demuxer did not take is left in the dictionary, still ours.
    std::unique_ptr<AVDictionary, AvDictionaryDeleter> unused(options);
    if (status < 0)
        return std::unexpected(ffmpegError("Cannot open " + path.string(), status));
    AvFormatInputPtr input(raw);
    if (int found = avformat_find_stream_info(input.get(), nullptr); found < 0)
        return std::unexpected(ffmpegError("Cannot read the streams of " + path.string(), found));
    return input;
}

std::expected<std::pair<AvCodecContextPtr, int>, foundation::NSError> openDecoder(AVFormatContext& input, AVMediaType type,
    DecoderThreads threads)
{
    int index = av_find_best_stream(&input, type, -1, -1, nullptr, 0);
    if (index < 0)
        return std::unexpected(ffmpegError(std::string("No ") + av_get_media_type_string(type) + " track", index));
    const AVCodecParameters* parameters = input.streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return std::unexpected(ffmpegError(std::string("No decoder for ") + avcodec_get_name(parameters->codec_id), AVERROR_DECODER_NOT_FOUND));
    AvCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        return std::unexpected(ffmpegError("Cannot make a decoder", AVERROR(ENOMEM)));
    if (int status = avcodec_parameters_to_context(decoder.get(), parameters); status < 0)
        return std::unexpected(ffmpegError("Cannot set up the decoder", status));
    // The decoder then reads packet timestamps in the stream's own time base.
    decoder->pkt_timebase = input.streams[index]->time_base;
    // The thread count must be set before avcodec_open2 to take effect; otherwise FFmpeg chooses
    // it.
    if (threads == DecoderThreads::one)
        decoder->thread_count = 1;
    if (int status = avcodec_open2(decoder.get(), codec, nullptr); status < 0)
        return std::unexpected(ffmpegError("Cannot open the decoder", status));
    // The index lets the caller send only that stream's packets to this decoder.
    return std::pair {std::move(decoder), index};
}

} // namespace avfoundation::detail
