// Encodes 300 pictures of 1080×1920 into three movie writers at once (the composite, back and
// front movies of one recording) and prints the frames per second each writer kept up, per x264
// preset. Real time is 30 per writer. Run it pinned to two cores to see the target machine:
//   taskset -c 0,1 build/bin/writer_bench [preset ...]
// The pictures are a gradient with moving noise, harder to encode than a flat test pattern.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/avfoundation/AVAssetWriter.h"

namespace av = avfoundation;
using coremedia::CMTimeMake;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;
constexpr int kFrames = 300;
constexpr int kWriters = 3;
constexpr int kDistinctPictures = 30;

std::vector<coremedia::CMSampleBufferRef> makePictures()
{
    std::mt19937 random(7);
    std::vector<coremedia::CMSampleBufferRef> pictures;
    for (int i = 0; i < kDistinctPictures; ++i) {
        auto pixels = corevideo::CVPixelBuffer::create(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = pixels->row(y);
            for (int x = 0; x < kWidth; ++x) {
                bool noisy = ((x + i * 16) / 120 + y / 120) % 3 == 0;
                std::uint8_t n = noisy ? static_cast<std::uint8_t>(random() & 0x3F) : 0;
                row[4 * x + 0] = static_cast<std::uint8_t>(x / 5 + n);
                row[4 * x + 1] = static_cast<std::uint8_t>(y / 8 + i * 3 + n);
                row[4 * x + 2] = static_cast<std::uint8_t>(128 + n);
                row[4 * x + 3] = 255;
            }
        }
        auto format = coremedia::CMFormatDescription::createForImageBuffer(*pixels);
        pictures.push_back(coremedia::CMSampleBuffer::createReadyWithImageBuffer(pixels, *format, {}).value());
    }
    return pictures;
}

double run(const std::string& preset, const std::vector<coremedia::CMSampleBufferRef>& pictures, const std::filesystem::path& dir)
{
    auto settings = av::recommendedVideoSettings(kWidth, kHeight);
    foundation::Dictionary compression = *settings[av::AVVideoCompressionPropertiesKey].dictionary();
    compression[av::AVVideoEncoderSpeedKey] = preset;
    settings[av::AVVideoCompressionPropertiesKey] = compression;
    std::vector<std::shared_ptr<av::AVAssetWriter>> writers;
    std::vector<std::shared_ptr<av::AVAssetWriterInput>> inputs;
    for (int w = 0; w < kWriters; ++w) {
        auto path = dir / ("bench-" + preset + "-" + std::to_string(w) + ".mov");
        auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
        auto input = av::AVAssetWriterInput::create(av::AVMediaType::video, settings);
        if (!writer->add(input)) {
            std::fprintf(stderr, "settings refused for preset %s\n", preset.c_str());
            return 0;
        }
        writers.push_back(writer);
        inputs.push_back(input);
    }
    auto begin = std::chrono::steady_clock::now();
    for (auto& writer : writers) {
        writer->startWriting();
        writer->startSession(coremedia::kCMTimeZero);
    }
    for (int i = 0; i < kFrames; ++i) {
        auto sample = pictures[i % pictures.size()]->copyWithNewTiming({{CMTimeMake(1, 30), CMTimeMake(i, 30), coremedia::kCMTimeInvalid}}).value();
        for (auto& input : inputs) {
            while (!input->isReadyForMoreMediaData())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            input->append(sample);
        }
    }
    std::vector<std::future<void>> done;
    for (auto& writer : writers) {
        auto promise = std::make_shared<std::promise<void>>();
        done.push_back(promise->get_future());
        writer->finishWriting([promise] { promise->set_value(); });
    }
    for (auto& d : done)
        d.wait();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    for (auto& writer : writers)
        if (writer->status() != av::AVAssetWriterStatus::completed)
            std::fprintf(stderr, "a writer failed: %s\n", writer->error()->localizedDescription().c_str());
    return kFrames / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> presets;
    for (int i = 1; i < argc; ++i)
        presets.emplace_back(argv[i]);
    if (presets.empty())
        presets.emplace_back(av::kDefaultX264Preset);
    auto dir = std::filesystem::temp_directory_path() / ("writer-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto pictures = makePictures();
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    std::printf("%d writers, %d pictures of %dx%d, %u cores\n", kWriters, kFrames, kWidth, kHeight, cores);
    for (const auto& preset : presets) {
        std::vector<double> runs;
        for (int r = 0; r < 3; ++r)
            runs.push_back(run(preset, pictures, dir));
        std::sort(runs.begin(), runs.end());
        std::uintmax_t bytes = std::filesystem::file_size(dir / ("bench-" + preset + "-0.mov"));
        std::printf("%-10s median %6.1f frames/s per writer (%s real time), %.1f Mbit/s\n", preset.c_str(), runs[1],
            runs[1] >= 30 ? "holds" : "below", bytes * 8.0 / (kFrames / 30.0) / 1e6);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
