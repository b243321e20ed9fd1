/*
 * Helpers the tests use to check a movie file. Most open the file afresh through MovieReader or
 * decodeSound and boil it down to one value, with an empty or sentinel result when the file cannot
 * be opened. topLevelBoxes instead reads the box headers itself, and ffmpegComplaints runs the
 * ffmpeg command line. toneAmplitude measures samples such as those firstChannelSound returns.
 */
#include "tests/support/MovieReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>

namespace testing_support {

std::optional<std::string> metadataValue(const MovieReader& movie, const std::string& key)
{
    // The first item with the key wins when it repeats.
    for (const auto& [k, v] : movie.metadata())
        if (k == key)
            return v;
    return std::nullopt;
}

std::optional<std::string> ffmpegComplaints(const std::filesystem::path& movie)
{
    // A failed probe gives nullopt, which sets "no ffmpeg" apart from an empty report.
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        return std::nullopt;
    // The path is single-quoted for the shell, -f null decodes without writing output, and 2>&1
    // sends the errors into the pipe.
    const std::string command = "ffmpeg -nostdin -v error -i '" + movie.string() + "' -f null - 2>&1";
    std::string said;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
            said.append(buffer, n);
        ::pclose(pipe);
    }
    return said;
}

std::vector<double> videoPacketTimes(const std::filesystem::path& path)
{
    auto movie = MovieReader::open(path);
    const MovieTrack* video = movie ? movie->track(TrackKind::video) : nullptr;
    return video ? video->packetTimes : std::vector<double> {};
}

std::expected<std::vector<std::string>, foundation::NSError> topLevelBoxes(const std::filesystem::path& path)
{
    auto failure = [&](const std::string& why) {
        return std::unexpected(foundation::NSError::withDescription("MovieReader", 1, path.string() + ": " + why));
    };
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return failure("cannot be opened");
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec)
        return failure(ec.message());
    std::vector<std::string> boxes;
    std::uint64_t offset = 0;
    while (offset < size) {
        unsigned char header[16] = {};
        // Each header holds at least a four-byte big-endian size and a four-byte type. The read
        // seeks to every offset because box contents are skipped, never read.
        if (size - offset < 8 || !file.seekg(static_cast<std::streamoff>(offset)) || !file.read(reinterpret_cast<char*>(header), 8))
            return failure("ends inside a box header at " + std::to_string(offset));
        // Reads header bytes as one big-endian number: 00 00 00 18 gives 24.
        auto bigEndian = [&](int from, int count) {
            std::uint64_t value = 0;
            for (int i = from; i < from + count; ++i)
                value = value << 8 | header[i];
            return value;
        };
        std::uint64_t boxSize = bigEndian(0, 4);
        const std::string type(reinterpret_cast<const char*>(header + 4), 4);
        // A size of 1 means a 64-bit size follows in the next eight bytes, making a 16-byte
        // header.
        if (boxSize == 1) {
            if (size - offset < 16 || !file.read(reinterpret_cast<char*>(header + 8), 8))
                return failure("ends inside a box header at " + std::to_string(offset));
            boxSize = bigEndian(8, 8);
        } else if (boxSize == 0) {
            boxSize = size - offset; // to the end of the file
        }
        // A box below 8 bytes cannot hold its own header and would not move the walk forward.
        if (boxSize < 8)
            return failure("a \"" + type + "\" box of " + std::to_string(boxSize) + " bytes at " + std::to_string(offset));
        if (boxSize > size - offset)
            return failure("ends inside a \"" + type + "\" box at " + std::to_string(offset));
        boxes.push_back(type);
        // For a 100-byte file of a 24-byte "ftyp" at offset 0 and a 76-byte "moov" at offset 24,
        // the offset reaches 100 and the walk ends with two types.
        offset += boxSize;
    }
    return boxes;
}

TrackEnds trackEnds(const std::filesystem::path& path)
{
    TrackEnds ends;
    auto movie = MovieReader::open(path);
    if (!movie)
        return ends;
    // A track with no packets is reported as missing, keeping its end at -1.
    if (const MovieTrack* video = movie->track(TrackKind::video); video && !video->packetTimes.empty())
        ends.video = video->endTime;
    if (const MovieTrack* audio = movie->track(TrackKind::audio); audio && !audio->packetTimes.empty())
        ends.audio = audio->endTime;
    return ends;
}

int trackCount(const std::filesystem::path& path)
{
    auto movie = MovieReader::open(path);
    // -1 sets an unopenable file apart from a movie with zero tracks.
    return movie ? int(movie->tracks().size()) : -1;
}

PictureSize videoSize(const std::filesystem::path& path)
{
    auto movie = MovieReader::open(path);
    if (!movie)
        return {};
    const auto* video = movie->track(TrackKind::video);
    return video ? PictureSize{video->width, video->height} : PictureSize{};
}

ChannelSound firstChannelSound(const std::filesystem::path& path)
{
    ChannelSound sound;
    auto decoded = decodeSound(path);
    if (!decoded || decoded->channels <= 0)
        return sound;
    sound.sampleRate = decoded->sampleRate;
    for (const auto& block : decoded->blocks) {
        // Samples are interleaved, so stepping by the channel count picks the first channel:
        // stereo L R L R gives indices 0 and 2.
        for (std::size_t i = 0; i < block.samples.size(); i += static_cast<std::size_t>(decoded->channels))
            sound.samples.push_back(block.samples[i]);
    }
    return sound;
}

double toneAmplitude(const std::vector<float>& samples, int sampleRate, double frequency)
{
    if (samples.empty() || sampleRate <= 0)
        return 0;
    // Goertzel coefficient 2·cos(2π·f/rate): f = 1000 at 48000 Hz gives about 1.983.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // The squared magnitude at the target frequency. A sine of amplitude A over N samples gives a
    // magnitude of about A·N/2, so 2·√power/N returns about A.
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

} // namespace testing_support
