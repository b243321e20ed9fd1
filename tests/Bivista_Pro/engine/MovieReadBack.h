#pragma once
// Reads written movies back with libavformat, independently of the writer. Kept apart from the
// tests so that libav's global names do not meet the platform's.

#include <filesystem>
#include <vector>

namespace testing_support {

// The presentation times (seconds) of the first video track's packets in file order; empty when
// the movie cannot be opened. The writer makes no B-frames, so file order is presentation order.
std::vector<double> videoPacketTimes(const std::filesystem::path& path);
// The end (seconds) of the last packet of the first video and the first audio track; negative for
// a missing track.
struct TrackEnds {
    double video = -1;
    double audio = -1;
};
TrackEnds trackEnds(const std::filesystem::path& path);
// The number of tracks; -1 when the movie cannot be opened.
int trackCount(const std::filesystem::path& path);
// The first video track's picture size as stored (before its display matrix); 0 × 0 without one.
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize videoSize(const std::filesystem::path& path);
// The first audio track decoded, its first channel as samples in -1…1; empty without one.
struct DecodedSound {
    std::vector<float> samples;
    int sampleRate = 0;
};
DecodedSound decodedSound(const std::filesystem::path& path);
// The strength of the frequency in the samples (a Goertzel filter), as the amplitude of a sine of
// that frequency would give it: about 0.25 for a sine at a quarter of full scale.
double toneAmplitude(const std::vector<float>& samples, int sampleRate, double frequency);

} // namespace testing_support
