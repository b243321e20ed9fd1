#pragma once
// A finished movie of `frames` small synthetic pictures, as a recording leaves it before its save,
// for the leftover-recovery tests. The writer's queue is drained by hand when it is full, so the
// movie is made the same way under a manual clock and in real time.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <vector>

#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/AVMetadataItem.h"
#include "platform/avfoundation/AVOutputSettings.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/URL.h"
#include "tests/platform/avfoundation/SyntheticMedia.h"

namespace testing_support {

inline void writeFinishedMovie(const std::filesystem::path& path, int frames, std::vector<avfoundation::AVMetadataItem> metadata = {})
{
    auto writer = avfoundation::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
    writer->setMetadata(std::move(metadata));
    auto video = avfoundation::AVAssetWriterInput::create(avfoundation::AVMediaType::video,
        avfoundation::recommendedVideoSettings(160, 120));
    ASSERT_TRUE(writer->add(video));
    ASSERT_TRUE(writer->startWriting());
    const auto start = coremedia::CMTimeMake(5'000'000'000, 1'000'000'000);
    writer->startSession(start);
    for (int i = 0; i < frames; ++i) {
        // A full queue first has the writer's queue write what it holds.
        if (!video->isReadyForMoreMediaData())
            foundation::ManualRunLoop::drain(*writer->queue());
        ASSERT_TRUE(video->append(syntheticFrame(160, 120, i, coremedia::CMTimeAdd(start, coremedia::CMTimeMake(i, 30)))));
    }
    std::promise<void> done;
    writer->finishWriting([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(writer->status(), avfoundation::AVAssetWriterStatus::completed);
}

} // namespace testing_support
