#pragma once
// The tests' decoders: a movie file's pictures and sound decoded with libavcodec, independently of
// our writer, so that a test checks what a player would show and play. A library of the tests'
// own (built with the tests only, never linked by a program), kept in this module because FFmpeg's
// handles and reading loops stay behind its door; the tests include this header, not FFmpeg's.
// Each call opens the file afresh; any thread. Failures are NSErrors in the "FFmpeg" domain whose
// text names the file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"

namespace avfoundation {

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

// Up to `limit` pictures of the movie's first video track, in presentation order.
std::expected<std::vector<DecodedPicture>, foundation::NSError> decodePictures(const std::filesystem::path& movie,
    PictureFormat format, int limit);
// All the sound of the movie's first audio track.
std::expected<DecodedSound, foundation::NSError> decodeSound(const std::filesystem::path& movie);

} // namespace avfoundation
