#pragma once
// Reads a movie file back with libavformat, independently of our writer: its tracks (codec, size,
// time base, duration, packet counts and times, display matrix) and the file-level metadata (the
// QuickTime "mdta" keys); and, from one look at a movie's start, whether it shows a picture at all
// and when it was made; and, from its box headers alone, where a movie cut short inside a fragment
// must end for its last fragment to be whole. The one place that reads movies: the leftover-movie
// recovery (a cut and a glance a movie), bivista-record's summary and the tests that check what
// reached a file all use it (the tests decode pictures and sound with the decoders of
// platform/avfoundation/testing), so FFmpeg's handles, reading loops and the movie's boxes stay in
// this module.
//
// `open` reads the whole movie once, packet by packet, and keeps what it learnt. A MovieReader is
// a plain value, used on one thread at a time; different readers may run on different threads.
// Failures are NSErrors in the "FFmpeg" domain whose text names the file. The header names no
// libav type.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Date.h"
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

// What one look at the start of a movie tells.
struct MovieGlance {
    // Whether the movie's first video track shows a picture.
    bool showsAPicture = false;
    // When the movie says it was made: its "com.apple.quicktime.creationdate" item, the date a
    // phone's camera (and this program's recorder) writes, in ISO 8601 with its offset from UTC;
    // else the creation time of the movie's header, which other writers fill. None for a movie
    // that carries neither (those of older builds).
    std::optional<foundation::Date> creationDate;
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
    // File-level metadata in file order.
    const std::vector<std::pair<std::string, std::string>>& metadata() const { return m_metadata; }

    // Opens the movie once: its header, then its first `packetLimit` packets (or all of them, when
    // it has fewer) until a picture of its first video track decodes. A file that cannot be opened
    // shows no picture and has no date; one without a video track shows no picture.
    static MovieGlance glance(const std::filesystem::path& path, int packetLimit);

    // Where a movie written in fragments, open as `fd` and `size` bytes long, must end so that its
    // last fragment is whole: after the last "mdat" that follows its "moof" in whole. A writer
    // killed in the middle of a fragment leaves it torn, and a decoder then reads a picture cut
    // short. None when the movie is whole as it is (its top-level boxes all end inside the file)
    // or has not even one whole fragment: a movie torn before its first fragment has nothing to
    // play. Reads the top-level box headers alone, at their offsets (the descriptor's position
    // stays), and changes nothing: cutting is the caller's.
    static std::optional<std::int64_t> endOfWholeFragments(int fd, std::int64_t size);

private:
    std::string m_formatName;
    std::vector<std::pair<std::string, std::string>> m_metadata;
    std::vector<MovieTrack> m_tracks;
};

} // namespace avfoundation
