#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/DriftCompensation.h"
#include "platform/foundation/OSLog.h"
#include "support/LogCapture.h"

using namespace bivista;
using coremedia::CMSampleBufferRef;
using coremedia::CMTime;
using coremedia::CMTimeMake;
using Outcome = DriftCompensation::Outcome;

namespace {

// Milliseconds, exact.
CMTime at(int milliseconds) { return CMTimeMake(milliseconds, 1000); }

std::vector<CMSampleBufferRef> audioStartingAt(const std::vector<int>& milliseconds)
{
    auto format = coremedia::CMFormatDescription::createAudio(coremedia::AudioStreamBasicDescription::linearPCM16(48000, 1));
    std::vector<CMSampleBufferRef> buffers;
    for (int t : milliseconds)
        buffers.push_back(*coremedia::CMSampleBuffer::createAudio(*format, 480, at(t), std::vector<std::uint8_t>(960)));
    return buffers;
}

// Buffers starting every `step` milliseconds from `first` to `last`, both included.
std::vector<int> every(int step, int first, int last)
{
    std::vector<int> starts;
    for (int t = first; t <= last; t += step)
        starts.push_back(t);
    return starts;
}

CMTime oneFrameAt(int framesPerSecond) { return CMTimeMake(1, framesPerSecond); }

} // namespace

TEST(DriftCompensationTests, WhatToDropAndTheNewOffset)
{
    struct Case {
        const char* name;
        int video;                        // the frame's time
        std::optional<int> lastVideo, lastAudio;
        std::vector<int> backAudio;       // start times of the queued back audio
        std::size_t frontCount;
        std::optional<int> offset;
        Outcome outcome;
        std::size_t backDropped = 0, frontDropped = 0;
        int newOffset = 0, totalOffset = 0;
        int framesPerSecond = 30;
    } cases[] = {
        {"nothing written yet", 2000, std::nullopt, 1000, {1000, 1500}, 2, std::nullopt, Outcome::noLag},
        {"no audio written yet", 2000, 1000, std::nullopt, {1000, 1500}, 2, std::nullopt, Outcome::noLag},
        {"a lag of exactly the limit", 1300, 1000, 1000, {1000, 1100, 1200}, 3, std::nullopt, Outcome::noLag},
        {"nothing queued", 2000, 1000, 1000, {}, 4, std::nullopt, Outcome::allEmpty},
        {"the queued audio starts too late", 2000, 1000, 1000, {2000}, 1, std::nullopt, Outcome::nothingToBorrow},
        // Kept from 1.4 s on: the frame then comes 0.1 s after the last one.
        {"audio on both sides of the frame", 1500, 1000, 1000, every(100, 1000, 1500), 5, std::nullopt, Outcome::compensated, 4, 3, 400, 400},
        {"added to the earlier offset", 1500, 1000, 1000, every(100, 1000, 1500), 1, 100, Outcome::compensated, 4, 0, 400, 500},
        // All queued audio is older than the frame: the newest buffer is taken back.
        {"all audio before the frame", 2000, 1000, 1000, {1000, 1200, 1400}, 0, std::nullopt, Outcome::compensated, 2, 0, 400, 400},
        // Taking back every buffer down to the oldest still closes the gap.
        {"the oldest buffer is kept", 2000, 1000, 1000, {1100, 2000, 2500}, 3, std::nullopt, Outcome::compensated, 0, 0, 100, 100},
        // Continuous sound in 10 ms buffers: taking out the whole gap up to the frame (from 1.0 s,
        // 0.39 s) would leave the frame 10 ms after the last one; from 0.97 s on it steps 40 ms.
        {"a stall at 30 frames a second keeps a frame's step", 1000, 600, 610, every(10, 610, 1000), 40, std::nullopt,
            Outcome::compensated, 36, 36, 360, 360},
        // At two frames a second every frame comes 0.5 s after the last: no stall below two frames.
        {"a frame and a half at 2 frames a second is no stall", 1700, 1000, 1000, every(100, 1000, 1700), 8, std::nullopt,
            Outcome::noLag, 0, 0, 0, 0, 2},
        {"a stall at 2 frames a second keeps a frame's step", 2600, 1000, 1000, every(100, 1000, 2600), 17, std::nullopt,
            Outcome::compensated, 11, 11, 1100, 1100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto back = audioStartingAt(c.backAudio);
        auto opt = [](std::optional<int> t) { return t ? std::optional(at(*t)) : std::nullopt; };
        const CMTime frame = oneFrameAt(c.framesPerSecond);
        auto drift = DriftCompensation::decide(at(c.video), opt(c.lastVideo), opt(c.lastAudio), back, c.frontCount, opt(c.offset), frame);
        EXPECT_EQ(drift.outcome, c.outcome);
        if (c.outcome != Outcome::compensated)
            continue;
        EXPECT_EQ(drift.backAudioDropped, c.backDropped);
        EXPECT_EQ(drift.backAudioKept, back.size() - c.backDropped);
        EXPECT_EQ(drift.frontAudioDropped, c.frontDropped);
        EXPECT_EQ(drift.frontAudioKept, c.frontCount - c.frontDropped);
        EXPECT_EQ(drift.newOffset.seconds(), at(c.newOffset).seconds());
        EXPECT_EQ(drift.totalOffset.seconds(), at(c.totalOffset).seconds());
        // The frame is written, after this correction, at least one frame after the last one.
        EXPECT_GE(at(c.video) - drift.newOffset - at(*c.lastVideo), frame);
    }
}

TEST(DriftCompensationTests, LogsTheLagThenTheAbortOrTheCorrection)
{
    auto logs = testing_support::LogCapture::install();
    auto back = audioStartingAt(every(100, 1000, 1500));
    DriftCompensation::decide(at(1200), at(1000), at(1000), back, 6, std::nullopt, oneFrameAt(30)).log();
    EXPECT_TRUE(logs->consoleLines().empty());
    EXPECT_TRUE(logs->messages().empty());

    DriftCompensation::decide(at(1500), at(1000), at(1000), back, 5, at(100), oneFrameAt(30)).log();
    EXPECT_EQ(logs->consoleLines(), (std::vector<std::string>{
                                        "Significant lag at currentVideoTime: 1.5, lastVideoRecordedTime=1.0, lastAudioRecordedEndTime=1.0",
                                        "Offset OK. Breaking loop.",
                                        "currentBackAudioSampleBuffers count 2, front 2",
                                    }));
    EXPECT_TRUE(logs->contains("⚠️ There is a newOffset of 0.4s! Now total offset is 0.5s."));

    logs->clear();
    DriftCompensation::decide(at(2000), at(1000), at(1000), {}, 0, std::nullopt, oneFrameAt(30)).log();
    EXPECT_EQ(logs->consoleLines().size(), 1u);
    EXPECT_TRUE(logs->contains("🧨 ABORT: All empty!"));
    logs->uninstall();
}
