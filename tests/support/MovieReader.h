#pragma once
// The tests' checks of what reached a movie file: the platform's reader (avfoundation::MovieReader)
// and the tests' decoders (platform/avfoundation/testing) under the names the tests use, and
// shorthands on them; a box walk that reads the file's top-level structure itself, as a movie cut
// short has to be looked at without a demuxer's repairs.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/avfoundation/MovieReader.h"
#include "platform/avfoundation/testing/MovieDecoding.h"
#include "platform/foundation/NSError.h"

namespace testing_support {

using avfoundation::decodePictures;
using avfoundation::DecodedPicture;
using avfoundation::DecodedSound;
using avfoundation::decodeSound;
using avfoundation::EditLists;
using avfoundation::MovieReader;
using avfoundation::MovieTrack;
using avfoundation::PictureFormat;
using avfoundation::TrackKind;

// The value of the file-level metadata item `key`, if the movie has one.
std::optional<std::string> metadataValue(const MovieReader& movie, const std::string& key);

// Shorthands for the common checks; each opens the movie afresh.
// The first video track's packet times in file order (the writer makes no B-frames, so file order
// is presentation order); empty when the movie cannot be opened.
std::vector<double> videoPacketTimes(const std::filesystem::path& path);
// The end (seconds) of the first video and the first audio track; negative for a missing track.
struct TrackEnds {
    double video = -1;
    double audio = -1;
};
TrackEnds trackEnds(const std::filesystem::path& path);
// The types of the file's top-level boxes in file order ("ftyp", "moov", "moof", "mdat", ...), read
// from the box headers alone; an error when the file ends inside a box, as a movie cut in the
// middle of a fragment does.
std::expected<std::vector<std::string>, foundation::NSError> topLevelBoxes(const std::filesystem::path& path);
// What FFmpeg's own command line reports reading every packet of the movie and decoding it
// (`ffmpeg -v error -i F -f null -`); empty when it has nothing to say, none when there is no
// ffmpeg here.
std::optional<std::string> ffmpegComplaints(const std::filesystem::path& movie);
// The number of tracks; -1 when the movie cannot be opened.
int trackCount(const std::filesystem::path& path);
// The first video track's picture size as stored (before its display matrix); 0 × 0 without one.
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize videoSize(const std::filesystem::path& path);
// The first channel of the first audio track, in -1…1; empty without one.
struct ChannelSound {
    std::vector<float> samples;
    int sampleRate = 0;
};
ChannelSound firstChannelSound(const std::filesystem::path& path);
// The strength of the frequency in the samples (a Goertzel filter), as the amplitude of a sine of
// that frequency would give it: about 0.25 for a sine at a quarter of full scale.
double toneAmplitude(const std::vector<float>& samples, int sampleRate, double frequency);

} // namespace testing_support
