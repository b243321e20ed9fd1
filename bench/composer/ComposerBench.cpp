// The composer's per-frame pipeline at 1080 × 1920, fed by a manual pump as fast as it consumes:
// each round delivers one front and one back frame to the composer's delivery entry, waits until
// the Composer queue has finished them and runs the main loop, where the preview arrives.
//
// Two times per back frame: "pipeline", the back frame's work on the Composer queue (routing,
// composition, preview hand-off, and in the render mode the render into the pool's buffer), and
// "delivery", from the delivery call until the queue is done (the queue hop included).
// Prints the median and the 95th percentile of each, in microseconds.
//
//   composer_bench [FRAMES] [MODE...]     MODE: preview-pip, preview-sbs, render-pip (default: all)
//
// "render-pip" records the composite with the movie writers left out (the recording branch's
// writes do nothing), so it shows the render cost the recording path adds on top of the preview.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/Composer.h"
#include "platform/coreimage/CIContext.h"
#include "platform/corevideo/CVPixelBufferPool.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/UserDefaults.h"

using namespace bivista;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;

class CountingPreview : public ComposerDelegate {
public:
    int pictures = 0;
    void didUpdateCompositeFrame(const CIImage&) override { ++pictures; }
};

// A camera picture with some structure (a gradient), so the pipeline is not fed blank memory.
void paint(corevideo::CVPixelBuffer& buffer, int seed)
{
    for (int y = 0; y < buffer.height(); ++y) {
        std::uint8_t* row = buffer.row(y);
        for (int x = 0; x < buffer.width(); ++x) {
            row[4 * x + 0] = static_cast<std::uint8_t>(x + seed);
            row[4 * x + 1] = static_cast<std::uint8_t>(y);
            row[4 * x + 2] = static_cast<std::uint8_t>(x ^ y);
            row[4 * x + 3] = 255;
        }
    }
}

struct Stats {
    double median;
    double p95;
};

Stats stats(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<std::size_t>(q * (values.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95)};
}

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

int run(const std::string& mode, int frames)
{
    foundation::ManualRunLoop loop;
    auto defaults = foundation::UserDefaults::openForTesting("composer-bench-" + mode);
    auto layout = std::make_shared<LayoutManager>(defaults);
    layout->setLayout(mode == "preview-sbs" ? LayoutMode::sbs1_1 : LayoutMode::pipCircle);
    layout->setLayoutSwitch(LayoutSwitch::ab);
    layout->setPipPosition(PipPosition::topRight);
    // The composite saved with the front camera mirrored in it, as the application starts.
    auto settings = std::make_shared<SavingSettings>();
    auto context = std::make_shared<coreimage::CIContext>();
    auto composer = Composer::create(context, layout, settings);
    auto backOutput = avfoundation::AVCaptureVideoDataOutput::create();
    auto frontOutput = avfoundation::AVCaptureVideoDataOutput::create();
    composer->setBackCameraVideoDataOutput(backOutput);
    composer->setFrontCameraVideoDataOutput(frontOutput);
    auto preview = std::make_shared<CountingPreview>();
    composer->setDelegate(preview);
    const bool render = mode == "render-pip";
    if (render)
        composer->setIsRecording(true);

    // The cameras' own pools: a few buffers each, painted once, reused round after round.
    constexpr int kRing = 4;
    std::vector<coremedia::CMSampleBufferRef> backs, fronts;
    std::vector<corevideo::CVPixelBufferRef> backBuffers, frontBuffers;
    for (int i = 0; i < kRing; ++i) {
        backBuffers.push_back(corevideo::CVPixelBuffer::create(kWidth, kHeight));
        frontBuffers.push_back(corevideo::CVPixelBuffer::create(kWidth, kHeight));
        paint(*backBuffers.back(), i);
        paint(*frontBuffers.back(), 100 + i);
    }
    auto format = *coremedia::CMFormatDescription::createForImageBuffer(*backBuffers[0]);
    auto sample = [&](const corevideo::CVPixelBufferRef& buffer, std::int64_t n) {
        coremedia::CMSampleTimingInfo timing{coremedia::CMTimeMake(1, 30), coremedia::CMTimeMake(n, 30), coremedia::kCMTimeInvalid};
        return *coremedia::CMSampleBuffer::createReadyWithImageBuffer(buffer, format, timing);
    };

    // Rounds alternate: even rounds time the delivery (the pump's call until the queue is done),
    // odd rounds run the back frame's step directly on the queue and time it there.
    const int warmUp = 10;
    std::vector<double> pipeline, delivery;
    for (int n = 0; n < warmUp + 2 * frames; ++n) {
        // Samples are made outside the timing: the capture side makes them, not the composer.
        auto front = sample(frontBuffers[n % kRing], n);
        auto back = sample(backBuffers[n % kRing], n);
        composer->captureOutput(frontOutput, front, nullptr);
        composer->queue()->sync([] {});
        if (n % 2 == 0) {
            auto start = Clock::now();
            composer->captureOutput(backOutput, back, nullptr);
            composer->queue()->sync([] {});
            if (n >= warmUp)
                delivery.push_back(micros(Clock::now() - start));
        } else {
            double inside = 0;
            composer->queue()->sync([&] {
                auto t0 = Clock::now();
                composer->handleSampleBuffer(back, backOutput);
                inside = micros(Clock::now() - t0);
            });
            if (n >= warmUp)
                pipeline.push_back(inside);
        }
        loop.runUntilIdle();
    }
    auto pool = composer->queue()->sync([&] { return composer->outputPixelBufferPool(); });
    const std::size_t poolBuffers = pool ? pool->allocatedBufferCount() : 0;
    const auto p = stats(pipeline);
    const auto d = stats(delivery);
    std::printf("%-12s frames %d  pipeline median %8.1f us  p95 %8.1f us   delivery median %8.1f us  p95 %8.1f us  (previews %d, pool buffers %zu, scratch allocations %zu)\n",
        mode.c_str(), frames, p.median, p.p95, d.median, d.p95, preview->pictures, poolBuffers,
        context->scratchAllocationCount());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("BIVISTA_HOME")) {
        auto home = std::filesystem::temp_directory_path() / "bivista-bench-home";
        std::filesystem::create_directories(home);
        setenv("BIVISTA_HOME", home.c_str(), 1);
    }
    setenv("BIVISTA_SCREENSCALE", "3", 1);
    int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    if (frames <= 0)
        frames = 300;
    std::vector<std::string> modes;
    for (int i = 2; i < argc; ++i)
        modes.emplace_back(argv[i]);
    if (modes.empty())
        modes = {"preview-pip", "preview-sbs", "render-pip"};
    for (const auto& mode : modes) {
        if (mode != "preview-pip" && mode != "preview-sbs" && mode != "render-pip") {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
        run(mode, frames);
    }
    return 0;
}
