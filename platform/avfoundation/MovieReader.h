#pragma once
// Reads a movie file back with libavformat and libavcodec, independently of our writer: its
// tracks (codec, size, time base, duration, packet counts and times, display matrix), the
// file-level metadata (the QuickTime "mdta" keys), decoded pictures (as stored, or as BGRA) and
// decoded sound; and the quick check whether a movie shows a picture at all. The one place that
// reads movies: the leftover-movie recovery, bivista-record's summary and the tests that check
// what reached a file all use it, so FFmpeg's handles and reading loops stay in this module.
//
// `open` reads the whole movie once, packet by packet, and keeps what it learnt; the decoding
// calls open the file again each time. A MovieReader is a plain value, used on one thread at a
// time; different readers may run on different threads. Failures are NSErrors in the "FFmpeg"
// domain whose text names the file. The header names no libav type.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSError.h"

namespace avfoundation {

enum class TrackKind { video, audio, other };

// Whether the times read are those the movie's edit lists present (as a player shows them) or
// those stored in the track.
enum class EditLists { applied, ignored };

struct MovieTrack {
    TrackKind kind = TrackKind::other;
    std::string codec;              // libavcodec's short name: "h264", "aac"
    int profile = 0;                // the codec's profile number (H.264 High is 100)
    int width = 0, height = 0;      // pictures
    int sampleRate = 0, channels = 0; // sound
    std::int64_t bitRate = 0;
    int timeBaseNumerator = 0, timeBaseDenominator = 1;
    double duration = 0;            // seconds, as the track's header says; 0 when it says none
    std::int64_t headerFrames = 0;  // the sample count the track's header gives; 0 when unknown
    std::int64_t packets = 0;       // as read
    std::int64_t keyPackets = 0;
    double firstTime = 0;           // seconds: the earliest packet's presentation time
    double endTime = 0;             // seconds: the latest end (presentation time plus duration)
    std::vector<double> packetTimes; // seconds, in file order; packets without a time are left out
    // The 3×3 display matrix (16.16 fixed point, the last column 2.30) when the track has one;
    // the writer leaves it out for the identity.
    std::optional<std::array<std::int32_t, 9>> displayMatrix;
};

// One decoded picture. Planes are tightly packed (no padding between rows): for `stored`, those of
// the decoder's pixel format (Y', Cb, Cr for "yuv420p"); for `bgra`, one plane of width × 4 bytes
// per row, converted with the colour description the frame carries.
struct DecodedPicture {
    double time = 0; // seconds
    int width = 0, height = 0;
    std::string pixelFormat;    // "yuv420p", "bgra"
    std::string range;          // "tv" (limited) or "pc" (full); "unknown" when unset
    std::string matrix;         // "bt709", ...
    std::string chromaLocation; // "center", "left", ...
    std::vector<std::vector<std::uint8_t>> planes;
    std::vector<int> planeWidths; // bytes per row of each plane
};

enum class PictureFormat { stored, bgra };

// The decoded sound of one track: blocks as the decoder gave them, each with its time (seconds on
// the movie's timeline, as a player plays it) and its samples as floats, channels interleaved.
struct DecodedSound {
    struct Block {
        double time = 0;
        std::vector<float> samples;
    };
    int sampleRate = 0, channels = 0;
    std::vector<Block> blocks;

    // The time of the first sample whose magnitude on any channel reaches `level` (1 = full scale).
    std::optional<double> firstTimeReaching(float level) const;
};

class MovieReader {
public:
    static std::expected<MovieReader, foundation::NSError> open(const std::filesystem::path& path,
        EditLists editLists = EditLists::applied);

    const std::string& formatName() const { return m_formatName; }
    const std::vector<MovieTrack>& tracks() const { return m_tracks; }
    // The first track of that kind, or null.
    const MovieTrack* track(TrackKind kind) const;
    int count(TrackKind kind) const;
    // File-level metadata in file order, and one value by key.
    const std::vector<std::pair<std::string, std::string>>& metadata() const { return m_metadata; }
    std::optional<std::string> metadataValue(const std::string& key) const;

    // Up to `limit` pictures of the first video track, in presentation order.
    std::expected<std::vector<DecodedPicture>, foundation::NSError> decodePictures(PictureFormat format, int limit) const;
    // All the sound of the first audio track.
    std::expected<DecodedSound, foundation::NSError> decodeSound() const;

    // Whether the movie's first video track shows a picture: one decodes from its first
    // `packetLimit` packets (or from all of them, when it has fewer). A file that cannot be opened,
    // or has no video track, shows none.
    static bool decodesAPicture(const std::filesystem::path& path, int packetLimit);

private:
    std::filesystem::path m_path;
    EditLists m_editLists = EditLists::applied;
    std::string m_formatName;
    std::vector<std::pair<std::string, std::string>> m_metadata;
    std::vector<MovieTrack> m_tracks;
};

} // namespace avfoundation
