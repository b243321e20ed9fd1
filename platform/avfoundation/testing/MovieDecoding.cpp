/*
 * Decodes movie files for the tests. Each public call opens the movie with edit lists applied,
 * plus a decoder for a stream of the wanted kind. It then drives the shared `decodeStream` loop,
 * which reads packets only when the decoder asks for more and hands every frame to that call's
 * callback. Pictures are either copied plane by plane into tightly packed rows or converted to
 * BGRA by swscale, following the frame's own colour description. Sound frames become interleaved
 * float blocks. Timestamps become seconds through the stream's time base, and a missing timestamp
 * counts as zero.
 */
#include "platform/avfoundation/testing/MovieDecoding.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

#include "platform/avfoundation/detail/FfmpegHandles.h"
#include "platform/avfoundation/detail/MovieInput.h"

namespace avfoundation {

using detail::AvFramePtr;
using detail::AvPacketPtr;
using detail::ffmpegError;
using detail::openDecoder;
using detail::openMovie;
using detail::SwsContextPtr;

namespace {

// Feeds the stream's packets to the decoder and hands each decoded frame to `take` until it
// returns false or the stream is drained.
template<typename Take>
std::expected<void, foundation::NSError> decodeStream(AVFormatContext& input, AVCodecContext& decoder, int index, Take take)
{
    AvPacketPtr packet(av_packet_alloc());
    AvFramePtr frame(av_frame_alloc());
    // Set once the demuxer runs dry and a null packet puts the decoder into draining. After that,
    // an EAGAIN means no more frames will come.
    bool flushed = false;
    for (;;) {
        // Frames are received before any new packet is read, so a packet that yields several
        // frames, or the flush, delivers them all.
        int received = avcodec_receive_frame(&decoder, frame.get());
        if (received == 0) {
            bool more = take(*frame);
            // Unreferenced right after `take` so the frame can be reused; `take` must copy
            // whatever it keeps.
            av_frame_unref(frame.get());
            if (!more)
                return {};
            continue;
        }
        if (received == AVERROR_EOF)
            return {};
        if (received != AVERROR(EAGAIN))
            return std::unexpected(ffmpegError("Cannot decode", received));
        if (flushed)
            return {};
        if (av_read_frame(&input, packet.get()) >= 0) {
            // Packets of other streams are read and dropped, and count as sent.
            int sent = packet->stream_index == index ? avcodec_send_packet(&decoder, packet.get()) : 0;
            av_packet_unref(packet.get());
            // Invalid data in one packet is skipped instead of ending the decode.
            if (sent < 0 && sent != AVERROR_INVALIDDATA)
                return std::unexpected(ffmpegError("Cannot decode", sent));
        } else {
            // Its result is not checked: the next receive reports EOF or an error.
            avcodec_send_packet(&decoder, nullptr);
            flushed = true;
        }
    }
}

// The FFmpeg name lookups give null for values they do not know.
std::string nameOr(const char* name)
{
    return name ? name : "unknown";
}

DecodedPicture describe(const AVFrame& frame, double time)
{
    DecodedPicture picture;
    picture.time = time;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.range = nameOr(av_color_range_name(frame.color_range));
    picture.matrix = nameOr(av_color_space_name(frame.colorspace));
    picture.chromaLocation = nameOr(av_chroma_location_name(frame.chroma_location));
    return picture;
}

void copyPlanes(const AVFrame& frame, DecodedPicture& picture)
{
    const auto format = AVPixelFormat(frame.format);
    picture.pixelFormat = nameOr(av_get_pix_fmt_name(format));
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const int planes = av_pix_fmt_count_planes(format);
    for (int i = 0; i < planes; ++i) {
        // Row bytes without alignment padding. For example, a yuv420p 5×3 frame gives plane 0 as 5
        // bytes × 3 rows, and planes 1 and 2 as 3 bytes × AV_CEIL_RSHIFT(3,1) = 2 rows.
        const int rowBytes = av_image_get_linesize(format, frame.width, i);
        // Only the second and third planes of a non-RGB format are subsampled vertically; RGB
        // planes and an alpha plane keep the full height.
        const bool chroma = (i == 1 || i == 2) && descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB);
        const int rows = chroma ? AV_CEIL_RSHIFT(frame.height, int(descriptor->log2_chroma_h)) : frame.height;
        std::vector<std::uint8_t> bytes(std::size_t(rowBytes) * std::size_t(rows));
        // Copied row by row because `frame.linesize` may be wider than `rowBytes`.
        for (int r = 0; r < rows; ++r)
            std::memcpy(bytes.data() + std::size_t(r) * std::size_t(rowBytes), frame.data[i] + std::ptrdiff_t(r) * frame.linesize[i],
                std::size_t(rowBytes));
        picture.planes.push_back(std::move(bytes));
        picture.planeWidths.push_back(rowBytes);
    }
}

std::expected<void, foundation::NSError> convertToBgra(const AVFrame& frame, DecodedPicture& picture)
{
    // Same size in and out, so only the pixel format changes.
    SwsContextPtr scaler(sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), frame.width, frame.height,
        AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler)
        return std::unexpected(ffmpegError("Cannot convert the picture to BGRA", AVERROR(EINVAL)));
    // The conversion follows the matrix and range the frame declares, as a player's would.
    const int matrix = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame.colorspace);
    const int* coefficients = sws_getCoefficients(matrix);
    // The source is full range only for JPEG range. The output is full range, with brightness 0
    // and contrast and saturation 1<<16 (1.0 in 16.16 fixed point).
    sws_setColorspaceDetails(scaler.get(), coefficients, frame.color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0, 1 << 16, 1 << 16);
    const int stride = frame.width * 4;
    std::vector<std::uint8_t> bytes(std::size_t(stride) * std::size_t(frame.height));
    std::uint8_t* target[4] = {bytes.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {stride, 0, 0, 0};
    // `sws_scale` returns the rows it wrote; any fewer than the height counts as a failure.
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, target, targetStride) != frame.height)
        return std::unexpected(ffmpegError("Cannot convert the picture to BGRA", AVERROR(EINVAL)));
    picture.pixelFormat = "bgra";
    picture.planes.push_back(std::move(bytes));
    picture.planeWidths.push_back(stride);
    return {};
}

// One interleaved float value per sample and channel, whatever the decoder's sample format.
std::vector<float> samplesAsFloat(const AVFrame& frame)
{
    const auto format = AVSampleFormat(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    std::vector<float> out(std::size_t(frame.nb_samples) * std::size_t(channels));
    for (int i = 0; i < frame.nb_samples; ++i)
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* base = frame.extended_data[planar ? c : 0];
            // Planar formats keep one buffer per channel, indexed by sample; packed formats keep
            // one interleaved buffer. For example, stereo packed sample 3, channel 1 gives index
            // 7.
            const int at = planar ? i : i * channels + c;
            float v = 0;
            // Planar variants map to their packed form, so one switch covers both; unlisted
            // formats leave 0.
            switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(base)[at]; break;
            case AV_SAMPLE_FMT_DBL: v = float(reinterpret_cast<const double*>(base)[at]); break;
            // For example, −16384 becomes −0.5; for U8, 192 becomes 0.5.
            case AV_SAMPLE_FMT_S16: v = float(reinterpret_cast<const std::int16_t*>(base)[at]) / 32768.f; break;
            case AV_SAMPLE_FMT_S32: v = float(double(reinterpret_cast<const std::int32_t*>(base)[at]) / 2147483648.0); break;
            case AV_SAMPLE_FMT_U8: v = (float(base[at]) - 128.f) / 128.f; break;
            default: break;
            }
            out[std::size_t(i) * std::size_t(channels) + std::size_t(c)] = v;
        }
    return out;
}

} // namespace

std::optional<double> DecodedSound::firstTimeReaching(float level) const
{
    // Guards the division by channels and rate below.
    if (channels <= 0 || sampleRate <= 0)
        return std::nullopt;
    for (const Block& block : blocks)
        for (std::size_t i = 0; i < block.samples.size(); ++i)
            if (block.samples[i] >= level || block.samples[i] <= -level)
                return block.time + double(i / std::size_t(channels)) / sampleRate;
    return std::nullopt;
}

std::expected<std::vector<DecodedPicture>, foundation::NSError> decodePictures(const std::filesystem::path& movie,
    PictureFormat format, int limit)
{
    auto input = openMovie(movie, EditLists::applied);
    if (!input)
        return std::unexpected(input.error());
    auto decoder = openDecoder(**input, AVMEDIA_TYPE_VIDEO);
    if (!decoder)
        return std::unexpected(decoder.error());
    // For example, a time base of 1/90000 and a timestamp of 3003 give 0.0334 s.
    const double tb = av_q2d((*input)->streams[decoder->second]->time_base);
    std::vector<DecodedPicture> pictures;
    std::optional<foundation::NSError> failure;
    auto decoded = decodeStream(**input, *decoder->first, decoder->second, [&](const AVFrame& frame) {
        // Checked before any copying, so a limit of 0 or less returns no pictures.
        if (int(pictures.size()) >= limit)
            return false;
        const std::int64_t when = frame.best_effort_timestamp;
        DecodedPicture picture = describe(frame, when == AV_NOPTS_VALUE ? 0 : double(when) * tb);
        if (format == PictureFormat::stored) {
            copyPlanes(frame, picture);
        } else if (auto converted = convertToBgra(frame, picture); !converted) {
            // The callback can only return a bool, so the conversion error is kept here and
            // reported after `decodeStream` returns success.
            failure = converted.error();
            return false;
        }
        pictures.push_back(std::move(picture));
        // Stops right after the limit-th picture instead of decoding one more.
        return int(pictures.size()) < limit;
    });
    if (!decoded)
        return std::unexpected(decoded.error());
    if (failure)
        return std::unexpected(*failure);
    return pictures;
}

std::expected<DecodedSound, foundation::NSError> decodeSound(const std::filesystem::path& movie)
{
    auto input = openMovie(movie, EditLists::applied);
    if (!input)
        return std::unexpected(input.error());
    auto decoder = openDecoder(**input, AVMEDIA_TYPE_AUDIO);
    if (!decoder)
        return std::unexpected(decoder.error());
    const double tb = av_q2d((*input)->streams[decoder->second]->time_base);
    DecodedSound sound;
    sound.sampleRate = decoder->first->sample_rate;
    sound.channels = decoder->first->ch_layout.nb_channels;
    auto decoded = decodeStream(**input, *decoder->first, decoder->second, [&](const AVFrame& frame) {
        // Sound uses `pts` as given, while pictures use the best-effort timestamp.
        const std::int64_t when = frame.pts;
        sound.blocks.push_back({when == AV_NOPTS_VALUE ? 0 : double(when) * tb, samplesAsFloat(frame)});
        return true;
    });
    if (!decoded)
        return std::unexpected(decoded.error());
    return sound;
}

} // namespace avfoundation
