// Encodes 300 pictures of 1080×1920 into three movie writers at once (the composite, back and
// front movies of one recording) and prints the frames per second each writer kept up, per x264
// preset. Real time is 30 per writer. Run it pinned to two cores to see the target machine:
//   taskset -c 0,1 build/bin/writer_bench [preset ...]
// The pictures are a gradient with moving shapes and faint noise, like a camera picture.
// Besides the wall-clock rate it prints the CPU time per picture and writer, which a shared
// machine disturbs less: two cores hold three writers at 30 frames per second below 22 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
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
                // Shapes that move from picture to picture, plus a camera's faint sensor noise.
                bool bright = ((x + i * 16) / 120 + y / 120) % 3 == 0;
                std::uint8_t n = static_cast<std::uint8_t>((bright ? 60 : 0) + (random() & 0x07));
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

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Frames per second per writer; `cpuPerPicture` gets the CPU milliseconds per picture and writer.
double run(const std::string& preset, const std::vector<coremedia::CMSampleBufferRef>& pictures, const std::filesystem::path& dir,
    double& cpuPerPicture)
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
    double cpuBegin = cpuSeconds();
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
    cpuPerPicture = (cpuSeconds() - cpuBegin) * 1000 / (kFrames * kWriters);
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
        std::vector<double> runs, cpu;
        for (int r = 0; r < 3; ++r) {
            double ms = 0;
            runs.push_back(run(preset, pictures, dir, ms));
            cpu.push_back(ms);
        }
        std::sort(runs.begin(), runs.end());
        std::sort(cpu.begin(), cpu.end());
        std::uintmax_t bytes = std::filesystem::file_size(dir / ("bench-" + preset + "-0.mov"));
        std::printf("%-10s median %6.1f frames/s per writer (%s real time), %5.1f ms CPU per picture and writer, %.1f Mbit/s\n",
            preset.c_str(), runs[1], runs[1] >= 30 ? "holds" : "below", cpu[1], bytes * 8.0 / (kFrames / 30.0) / 1e6);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
