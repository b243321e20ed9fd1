// Real-time end-to-end check of the capture pump (label e2e): the only long test of the capture
// platform, ten seconds of wall time.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "platform/avfoundation/CaptureTestPattern.h"
#include "tests/platform/avfoundation/CaptureFixture.h"

using namespace avfoundation;

namespace {

// Reads every picture's code as it arrives, as a consumer that does a little work per frame.
class CodeReader : public AVCaptureVideoDataOutputSampleBufferDelegate, public AVCaptureAudioDataOutputSampleBufferDelegate {
public:
    void captureOutput(const std::shared_ptr<AVCaptureOutput>& output, const coremedia::CMSampleBufferRef& buffer,
        const std::shared_ptr<AVCaptureConnection>&) override
    {
        std::lock_guard lock(mutex);
        if (auto image = buffer->imageBuffer()) {
            auto code = readFrameCode(*image);
            frames[output.get()].push_back(code ? static_cast<long>(code->frameNumber) : -1);
            times[output.get()].push_back(buffer->presentationTimeStamp().seconds());
        } else {
            audioBuffers[output.get()]++;
        }
    }
    void didDrop(const std::shared_ptr<AVCaptureOutput>&, const coremedia::CMSampleBufferRef&,
        const std::shared_ptr<AVCaptureConnection>&) override
    {
        std::lock_guard lock(mutex);
        ++dropped;
    }

    std::mutex mutex;
    std::map<const AVCaptureOutput*, std::vector<long>> frames;
    std::map<const AVCaptureOutput*, std::vector<double>> times;
    std::map<const AVCaptureOutput*, int> audioBuffers;
    int dropped = 0;
};

} // namespace

TEST(CaptureE2ETests, RealTimePumpDeliversTenSecondsOfBothCamerasWithoutADrop)
{
    capture_testing::Rig rig;
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    auto reader = std::make_shared<CodeReader>();
    rig.backVideo->setSampleBufferDelegate(reader, rig.videoQueue);
    rig.frontVideo->setSampleBufferDelegate(reader, rig.videoQueue);
    rig.backAudio->setSampleBufferDelegate(reader, rig.audioQueue);
    // What is measured is the pump: every picture it makes on time reaches the consumer. A consumer
    // thread that the machine does not schedule for one frame time would otherwise lose the next
    // picture as late (that rule has its own test), which says nothing about the pump.
    rig.backVideo->setAlwaysDiscardsLateVideoFrames(false);
    rig.frontVideo->setAlwaysDiscardsLateVideoFrames(false);

    rig.session->startRunning();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    rig.session->stopRunning();
    rig.drain();

    std::lock_guard lock(reader->mutex);
    EXPECT_EQ(reader->dropped, 0);
    EXPECT_EQ(rig.backVideo->droppedCount() + rig.frontVideo->droppedCount(), 0u);
    for (const auto* output : {rig.backVideo.get(), rig.frontVideo.get()}) {
        const auto& frames = reader->frames[output];
        EXPECT_GE(frames.size(), 290u);
        EXPECT_LE(frames.size(), 302u);
        for (std::size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(frames[i], static_cast<long>(i)) << "picture " << i << " is missing or unreadable";
        const auto& times = reader->times[output];
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_GT(times[i], times[i - 1]);
            // Generous: a virtual machine can leave a thread unscheduled for a few hundred ms; the
            // pump then catches up, and the contiguous frame numbers above show nothing was lost.
            const double gap = times[i] - times[i - 1];
            EXPECT_LT(gap, 1.0) << "a gap of " << gap << " s at picture " << i;
            // However late the pump ran, each picture carries the instant it was due: one frame
            // period after the one before (30 per second in the embedded default).
            EXPECT_NEAR(gap, 1.0 / 30, 1e-6) << "picture " << i << " is stamped " << gap << " s after the one before";
        }
    }
    // 48 000 frames per second in buffers of 1024: about 469 in ten seconds.
    EXPECT_GE(reader->audioBuffers[rig.backAudio.get()], 440);
}
