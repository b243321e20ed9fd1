#pragma once
// The writer tests' shared fixture: a writer over a small test picture size with its inputs, the
// offline appends that wait for room, a finish waited for, and a whole movie of pictures and
// sound written in one go.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/foundation/ManualRunLoop.h"
#include "tests/platform/avfoundation/SyntheticMedia.h"

namespace writer_testing {

namespace av = avfoundation;
using coremedia::CMTime;
using coremedia::CMTimeMake;
using testing_support::syntheticFrame;
using testing_support::syntheticTone;

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;
// Capture-clock times are nanoseconds of an arbitrary epoch, never zero at the start.
inline const CMTime kStart = CMTimeMake(12'345'000'000, 1'000'000'000);

inline CMTime frameTime(int i) { return coremedia::CMTimeAdd(kStart, CMTimeMake(i, 30)); }

struct WriterFixture {
    std::shared_ptr<av::AVAssetWriter> writer;
    std::shared_ptr<av::AVAssetWriterInput> video;
    std::shared_ptr<av::AVAssetWriterInput> audio;
};

inline WriterFixture makeWriter(const std::filesystem::path& path, bool withAudio, av::CGAffineTransform transform = {})
{
    WriterFixture f;
    f.writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
    if (withAudio) {
        f.audio = av::AVAssetWriterInput::create(av::AVMediaType::audio, av::recommendedAudioSettings(48000, 1));
        EXPECT_TRUE(f.writer->add(f.audio));
    }
    f.video = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(kWidth, kHeight));
    f.video->setTransform(transform);
    EXPECT_TRUE(f.writer->add(f.video));
    return f;
}

// Appends to an input that is not real-time; when its queue is full, the writer's queue first
// writes what it holds, as the caller of an offline writer waits for room.
inline void appendWaiting(av::AVAssetWriter& writer, av::AVAssetWriterInput& input, const coremedia::CMSampleBufferRef& sample)
{
    if (!input.isReadyForMoreMediaData())
        foundation::ManualRunLoop::drain(*writer.queue());
    ASSERT_TRUE(input.isReadyForMoreMediaData());
    ASSERT_TRUE(input.append(sample));
}

inline void finish(av::AVAssetWriter& writer, std::thread::id* completionThread = nullptr)
{
    std::promise<std::thread::id> done;
    writer.finishWriting([&] { done.set_value(std::this_thread::get_id()); });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto id = future.get();
    if (completionThread)
        *completionThread = id;
}

// Writes `frames` pictures at 30 per second and the matching tone in 1024-frame buffers, both
// starting `lead` frames of video before the session start (those are trimmed). Gives the end of
// the sound in seconds of the movie.
inline double writeMovie(WriterFixture& f, int frames, int lead)
{
    EXPECT_TRUE(f.writer->startWriting());
    f.writer->startSession(kStart);
    std::int64_t audioFrame = -std::int64_t(lead) * 1600; // 48000 / 30 per picture
    for (int i = -lead; i < frames; ++i) {
        appendWaiting(*f.writer, *f.video, syntheticFrame(kWidth, kHeight, i, frameTime(i)));
        // Audio up to the end of this picture.
        while (f.audio && audioFrame < std::int64_t(i + 1) * 1600) {
            CMTime t = coremedia::CMTimeAdd(kStart, CMTimeMake(audioFrame, 48000));
            appendWaiting(*f.writer, *f.audio, syntheticTone(48000, 1, 1024, audioFrame, t));
            audioFrame += 1024;
        }
    }
    return double(audioFrame) / 48000;
}

} // namespace writer_testing
