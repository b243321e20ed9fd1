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

// Tenths of a second, exact.
CMTime at(int tenths) { return CMTimeMake(tenths, 10); }

std::vector<CMSampleBufferRef> audioStartingAt(const std::vector<int>& tenths)
{
    auto format = coremedia::CMFormatDescription::createAudio(coremedia::AudioStreamBasicDescription::linearPCM16(48000, 1));
    std::vector<CMSampleBufferRef> buffers;
    for (int t : tenths)
        buffers.push_back(*coremedia::CMSampleBuffer::createAudio(*format, 480, at(t), std::vector<std::uint8_t>(960)));
    return buffers;
}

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
    } cases[] = {
        {"nothing written yet", 20, std::nullopt, 10, {10, 15}, 2, std::nullopt, Outcome::noLag},
        {"no audio written yet", 20, 10, std::nullopt, {10, 15}, 2, std::nullopt, Outcome::noLag},
        {"a lag of exactly the limit", 13, 10, 10, {10, 11, 12}, 3, std::nullopt, Outcome::noLag},
        {"nothing queued", 20, 10, 10, {}, 4, std::nullopt, Outcome::allEmpty},
        {"the queued audio starts too late", 20, 10, 10, {20}, 1, std::nullopt, Outcome::nothingToBorrow},
        // Kept from 1.4 s on: the audio gap of 0.4 s is below the video gap of 0.5 s.
        {"audio on both sides of the frame", 15, 10, 10, {10, 11, 12, 13, 14, 15}, 5, std::nullopt, Outcome::compensated, 4, 3, 4, 4},
        {"added to the earlier offset", 15, 10, 10, {10, 11, 12, 13, 14, 15}, 1, 1, Outcome::compensated, 4, 0, 4, 5},
        // All queued audio is older than the frame: the newest buffer is taken back.
        {"all audio before the frame", 20, 10, 10, {10, 12, 14}, 0, std::nullopt, Outcome::compensated, 2, 0, 4, 4},
        // Taking back every buffer down to the oldest still closes the gap.
        {"the oldest buffer is kept", 20, 10, 10, {11, 20, 25}, 3, std::nullopt, Outcome::compensated, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto back = audioStartingAt(c.backAudio);
        auto opt = [](std::optional<int> t) { return t ? std::optional(at(*t)) : std::nullopt; };
        auto drift = DriftCompensation::decide(at(c.video), opt(c.lastVideo), opt(c.lastAudio), back, c.frontCount, opt(c.offset));
        EXPECT_EQ(drift.outcome, c.outcome);
        if (c.outcome != Outcome::compensated)
            continue;
        EXPECT_EQ(drift.backAudioDropped, c.backDropped);
        EXPECT_EQ(drift.backAudioKept, back.size() - c.backDropped);
        EXPECT_EQ(drift.frontAudioDropped, c.frontDropped);
        EXPECT_EQ(drift.frontAudioKept, c.frontCount - c.frontDropped);
        EXPECT_EQ(drift.newOffset.seconds(), at(c.newOffset).seconds());
        EXPECT_EQ(drift.totalOffset.seconds(), at(c.totalOffset).seconds());
    }
}

TEST(DriftCompensationTests, LogsTheLagThenTheAbortOrTheCorrection)
{
    auto logs = testing_support::LogCapture::install();
    auto back = audioStartingAt({10, 11, 12, 13, 14, 15});
    DriftCompensation::decide(at(12), at(10), at(10), back, 6, std::nullopt).log();
    EXPECT_TRUE(logs->consoleLines().empty());
    EXPECT_TRUE(logs->messages().empty());

    DriftCompensation::decide(at(15), at(10), at(10), back, 5, at(1)).log();
    EXPECT_EQ(logs->consoleLines(), (std::vector<std::string>{
                                        "Significant lag at currentVideoTime: 1.5, lastVideoRecordedTime=1.0, lastAudioRecordedEndTime=1.0",
                                        "Offset OK. Breaking loop.",
                                        "currentBackAudioSampleBuffers count 2, front 2",
                                    }));
    EXPECT_TRUE(logs->contains("⚠️ There is a newOffset of 0.4s! Now total offset is 0.5s."));

    logs->clear();
    DriftCompensation::decide(at(20), at(10), at(10), {}, 0, std::nullopt).log();
    EXPECT_EQ(logs->consoleLines().size(), 1u);
    EXPECT_TRUE(logs->contains("🧨 ABORT: All empty!"));
    logs->uninstall();
}
