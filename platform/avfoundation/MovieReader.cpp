/*
 * Reads a movie back through libavformat into plain values. `open` fills one MovieTrack per stream
 * from the codec parameters, then reads every packet once to count it and collect its times.
 * `glance` decodes only until the first video picture appears, taking the creation date on the
 * way. `endOfWholeFragments` walks the top-level box headers with pread, without libav.
 */
#include "platform/avfoundation/MovieReader.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/parseutils.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/avfoundation/AVMetadataItem.h"
#include "platform/avfoundation/detail/FfmpegHandles.h"
#include "platform/avfoundation/detail/MovieInput.h"
#include "platform/foundation/ISO8601.h"

namespace avfoundation {

using detail::AvFramePtr;
using detail::AvPacketPtr;
using detail::DecoderThreads;
using detail::openDecoder;
using detail::openMovie;

namespace {

TrackKind kindOf(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return TrackKind::video;
    case AVMEDIA_TYPE_AUDIO: return TrackKind::audio;
    default: return TrackKind::other;
    }
}

// The date a phone's camera (and our recorder) writes, else the time in the movie's header.
std::optional<foundation::Date> creationDateIn(const AVDictionary* metadata)
{
    // An item that is present but does not parse as ISO 8601 falls through to the header's time.
    if (const auto* item = av_dict_get(metadata, AVMetadataQuickTimeMetadataKeyCreationDate, nullptr, 0))
        if (auto date = foundation::dateFromISO8601(item->value))
            return date;
    // The demuxer leaves the header's time out when it is zero, QuickTime's "not set".
    const auto* header = av_dict_get(metadata, "creation_time", nullptr, 0);
    std::int64_t microseconds = 0;
    // Read as a date, the header gives microseconds; no value, or one at or below zero, means
    // none.
    if (!header || av_parse_time(&microseconds, header->value, 0) < 0 || microseconds <= 0)
        return std::nullopt;
    return foundation::Date {double(microseconds) / 1e6};
}

// pread keeps the descriptor's position; a short read continues where it stopped, EINTR is
// retried, and end of file or an error returns false.
bool readAt(int fd, std::uint8_t* into, std::size_t count, std::int64_t at)
{
    while (count > 0) {
        auto n = ::pread(fd, into, count, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        count -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

// Folds the bytes most significant first: 00 00 01 10 gives 272.
std::uint64_t bigEndian(const std::uint8_t* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

std::optional<std::int64_t> MovieReader::endOfWholeFragments(int fd, std::int64_t size)
{
    std::int64_t at = 0;
    std::int64_t wholeEnd = 0; // where the movie would end whole, so far
    bool inFragment = false;   // a "moof" is read, its "mdat" not yet
    bool wholeFragment = false;
    // wholeEnd moves past a box only when no fragment is open or the box is the mdat closing one,
    // so a moof still waiting for its mdat is never counted.
    while (at < size) {
        std::uint8_t header[16];
        if (size - at < 8 || !readAt(fd, header, 8, at))
            break;
        std::uint64_t boxSize = bigEndian(header, 4);
        const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
        std::int64_t headerSize = 8;
        // A size field of 1 means a 64-bit size follows the type, making a 16-byte header.
        if (boxSize == 1) {
            if (size - at < 16 || !readAt(fd, header + 8, 8, at + 8))
                break;
            boxSize = bigEndian(header + 8, 8);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = static_cast<std::uint64_t>(size - at); // the box runs to the end of the file
        }
        // A box smaller than its header or reaching past the file ends the walk: a torn last box
        // and everything after it are left out.
        if (boxSize < static_cast<std::uint64_t>(headerSize) || boxSize > static_cast<std::uint64_t>(size - at))
            break;
        at += static_cast<std::int64_t>(boxSize);
        if (type == "moof") {
            inFragment = true;
        } else if (type == "mdat" || !inFragment) {
            wholeFragment |= inFragment;
            inFragment = false;
            wholeEnd = at;
        }
    }
    // Example: ftyp 32, moov 800, moof 100, mdat 5000, moof 100, then an mdat claiming 5000 bytes
    // with 2000 left (file 8032): wholeEnd stops at 5932, after the first mdat, and 5932 is
    // returned; with no mdat after any moof, none.
    if (wholeEnd == size || !wholeFragment)
        return std::nullopt;
    return wholeEnd;
}

std::expected<MovieReader, foundation::NSError> MovieReader::open(const std::filesystem::path& path, EditLists editLists)
{
    auto input = openMovie(path, editLists);
    if (!input)
        return std::unexpected(input.error());
    AVFormatContext& format = **input;
    MovieReader movie;
    movie.m_formatName = format.iformat->name;
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry; passing the previous one steps
    // through them in order.
    while ((entry = av_dict_get(format.metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        movie.m_metadata.emplace_back(entry->key, entry->value);
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& s = *format.streams[i];
        MovieTrack t;
        t.kind = kindOf(s.codecpar->codec_type);
        t.codec = avcodec_get_name(s.codecpar->codec_id);
        t.profile = s.codecpar->profile;
        t.width = s.codecpar->width;
        t.height = s.codecpar->height;
        t.sampleRate = s.codecpar->sample_rate;
        t.channels = s.codecpar->ch_layout.nb_channels;
        t.bitRate = s.codecpar->bit_rate;
        t.timeBaseNumerator = s.time_base.num;
        t.timeBaseDenominator = s.time_base.den;
        // Time-base units to seconds: 90000 at 1/30000 gives 3.0.
        t.duration = s.duration == AV_NOPTS_VALUE ? 0 : double(s.duration) * av_q2d(s.time_base);
        t.headerFrames = s.nb_frames;
        if (const auto* m = reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(&s, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
            std::array<std::int32_t, 9> matrix {};
            std::copy(m, m + 9, matrix.begin());
            t.displayMatrix = matrix;
        }
        movie.m_tracks.push_back(std::move(t));
    }
    AvPacketPtr packet(av_packet_alloc());
    // The loop stops at the first negative return, end of file or read error alike, and what was
    // read so far is returned.
    while (av_read_frame(&format, packet.get()) >= 0) {
        // Tracks were pushed one per stream, in stream order, so stream_index addresses its own
        // track.
        MovieTrack& t = movie.m_tracks[std::size_t(packet->stream_index)];
        ++t.packets;
        t.keyPackets += (packet->flags & AV_PKT_FLAG_KEY) != 0;
        if (packet->pts != AV_NOPTS_VALUE) {
            const double tb = av_q2d(format.streams[packet->stream_index]->time_base);
            const double when = double(packet->pts) * tb;
            const double end = double(packet->pts + packet->duration) * tb;
            // An empty packetTimes marks the first timed packet, which seeds both bounds; later
            // packets only widen them, as packet order need not be presentation order.
            t.firstTime = t.packetTimes.empty() ? when : std::min(t.firstTime, when);
            t.endTime = t.packetTimes.empty() ? end : std::max(t.endTime, end);
            t.packetTimes.push_back(when);
        }
        av_packet_unref(packet.get());
    }
    return movie;
}

const MovieTrack* MovieReader::track(TrackKind kind) const
{
    auto it = std::find_if(m_tracks.begin(), m_tracks.end(), [&](const MovieTrack& t) { return t.kind == kind; });
    return it == m_tracks.end() ? nullptr : &*it;
}

int MovieReader::count(TrackKind kind) const
{
    return int(std::count_if(m_tracks.begin(), m_tracks.end(), [&](const MovieTrack& t) { return t.kind == kind; }));
}

MovieGlance MovieReader::glance(const std::filesystem::path& path, int packetLimit)
{
    MovieGlance glance;
    auto input = openMovie(path, EditLists::applied);
    if (!input)
        return glance;
    glance.creationDate = creationDateIn((*input)->metadata);
    // No frame threading, so a picture comes out as soon as it decodes.
    auto decoder = openDecoder(**input, AVMEDIA_TYPE_VIDEO, DecoderThreads::one);
    if (!decoder)
        return glance;
    auto& [codec, index] = *decoder;
    AvPacketPtr packet(av_packet_alloc());
    AvFramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return glance;
    // sent counts only accepted packets of the chosen video stream, so packets of other tracks and
    // rejected ones do not use up packetLimit.
    for (int sent = 0; sent < packetLimit && av_read_frame(input->get(), packet.get()) >= 0;) {
        const bool ours = packet->stream_index == index;
        if (ours && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            ++sent;
        av_packet_unref(packet.get());
        if (ours && avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            glance.showsAPicture = true;
            return glance;
        }
    }
    // At packetLimit or the end of the file, a null packet drains the decoder so a picture it
    // still holds counts.
    avcodec_send_packet(codec.get(), nullptr);
    glance.showsAPicture = avcodec_receive_frame(codec.get(), frame.get()) == 0;
    return glance;
}

} // namespace avfoundation
