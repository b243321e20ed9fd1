// What becomes of a recording's movies: each saved with its own location and held until the
// library has answered; a movie or a save that fails reported, and the movie kept for the next
// start; a disk that runs short or fails a write stopping the recording and saving what it holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/ComposerRecordingFixture.h"
#include "VeRorere/TemporaryMovie.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"

using namespace composer_testing;

namespace {

corelocation::CLLocation place(double latitude, double longitude)
{
    corelocation::CLLocation location;
    location.coordinate = {latitude, longitude};
    location.altitude = 10;
    return location;
}

} // namespace

TEST(ComposerSavingTests, EachRecordingIsSavedWithItsOwnLocation)
{
    Fixture f;
    f.composer->holdResults = true;
    f.locations->setLatestLocation(place(48.85837, 2.294481));
    f.start();
    for (int i = 0; i < 3; ++i)
        f.frame(i);
    f.stop();
    auto first = f.onQueue([&] { return f.composer->made.back(); });
    ASSERT_EQ(first->heldCount(), 1u) << "the movie has finished (the stop settled its writer)";

    // A new recording starts somewhere else before the first one's movie is saved.
    f.locations->setLatestLocation(place(-33.8568, 151.2153));
    f.start();
    first->release();
    ASSERT_TRUE(f.savedVideos(1));
    EXPECT_EQ(f.library->videos.at(0).second, place(48.85837, 2.294481));

    for (int i = 3; i < 6; ++i)
        f.frame(i);
    f.stop();
    f.onQueue([&] { return f.composer->made.back(); })->release();
    ASSERT_TRUE(f.savedVideos(2));
    EXPECT_EQ(f.library->videos.at(1).second, place(-33.8568, 151.2153));
}

// A movie's file is held from its making until the library has answered (so that no recovery, of
// this start or another, takes a movie on its way into the library, however long the save waits),
// and let go of then.
TEST(ComposerSavingTests, AMovieStaysHeldUntilTheLibraryHasAnswered)
{
    Fixture f;
    f.library->holdAnswers = true;
    f.start();
    const auto file = f.onQueue([&] { return f.composer->movieRecorder()->recorders().at(MediaOutput::composite)->assetWriter()->outputURL(); });
    EXPECT_TRUE(verorere::TemporaryMovie::isHeld(file.path()));
    for (int i = 0; i < 3; ++i)
        f.frame(i);
    f.stop();
    ASSERT_TRUE(f.savedVideos(1));
    ASSERT_TRUE(f.onQueue([&] { return f.composer->made.back(); })->answered());
    EXPECT_EQ(f.library->videos.at(0).first, file);
    EXPECT_TRUE(verorere::TemporaryMovie::isHeld(file.path()));

    f.library->answerVideos();
    EXPECT_TRUE(f.logs->contains("Video saved"));
    EXPECT_FALSE(verorere::TemporaryMovie::isHeld(file.path()));
}

TEST(ComposerSavingTests, AFailedMovieIsReportedAndKeptForRecovery)
{
    Fixture f;
    f.composer->failAtFinish = true;
    f.start();
    for (int i = 0; i < 3; ++i)
        f.frame(i);
    auto file = f.onQueue([&] { return f.composer->movieRecorder()->recorders().at(MediaOutput::composite)->assetWriter()->outputURL(); });
    f.stop();
    ASSERT_FALSE(f.appErrors.all().empty());
    EXPECT_EQ(f.appErrors.all().at(0).localizedDescription(), "The movie could not be completed.");
    EXPECT_EQ(f.library->videoCount(), 0u);
    EXPECT_FALSE(f.logs->contains("Video saved"));
    EXPECT_TRUE(fs::exists(file.path()));
    auto leftovers = verorere::FileIndexManager::temporaryMovieFiles();
    EXPECT_NE(std::find(leftovers.begin(), leftovers.end(), file), leftovers.end());
    EXPECT_FALSE(verorere::TemporaryMovie::isHeld(file.path())) << "let go of, for the next start";
}

TEST(ComposerSavingTests, AFailedSaveIsLoggedAndPosted)
{
    Fixture f;
    f.library->failure = verorere::PhotoLibraryManager::accessDeniedError();
    f.start();
    for (int i = 0; i < 3; ++i)
        f.frame(i);
    f.stop();
    ASSERT_FALSE(f.appErrors.all().empty());
    EXPECT_EQ(f.appErrors.all().at(0), verorere::PhotoLibraryManager::accessDeniedError());
    EXPECT_TRUE(f.logs->contains(verorere::PhotoLibraryManager::kAccessDeniedMessage));
    EXPECT_FALSE(f.logs->contains("Video saved"));
}

TEST(ComposerSavingTests, RunningOutOfSpaceStopsTheRecordingAndSavesIt)
{
    Fixture f;
    std::atomic<std::uint64_t> space{50'000'000'000};
    photos::setAvailableSpaceForTesting([&](const fs::path&) { return std::optional<std::uint64_t>(space.load()); });
    f.settings->enable(MediaOutput::back);
    f.start();
    ASSERT_TRUE(f.composer->isRecording());
    // Two movies of the recommended 1080×1920 at 30 frames per second (about 10 Mbit/s) with mono
    // sound: the floor is 200 MB plus a minute of both.
    auto audio = f.onQueue([&] { return f.composer->lastAudioSettings; });
    auto video = Composer::recordingVideoSettings(f.rig.backVideo->recommendedVideoSettingsForAssetWriter(avfoundation::AVFileTypeQuickTimeMovie));
    const auto floor = Composer::freeSpaceFloor(audio, *video, 2, Sound::recorded);
    EXPECT_NEAR(double(floor), 200e6 + 2 * 60 * (10e6 + 128e3) / 8, 2e6);

    for (int i = 0; i < 30; ++i)
        f.frame(i);
    space = floor; // just enough
    for (int i = 30; i < 60; ++i)
        f.frame(i);
    EXPECT_TRUE(f.composer->isRecording());
    space = floor - 1;
    for (int i = 60; i < 95; ++i)
        f.frame(i);
    // Looked at once a second of recording: it stops at the first look below the floor.
    EXPECT_FALSE(f.composer->isRecording());
    ASSERT_TRUE(f.savedVideos(2));
    auto errors = f.appErrors.all();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].localizedDescription().find("storage is almost full"), std::string::npos);
    EXPECT_NE(errors[0].localizedDescription().find("recorded so far were saved"), std::string::npos);
    for (const auto& [url, location] : f.library->videos) {
        auto times = videoPacketTimes(url.path());
        EXPECT_GE(times.size(), 60u);
        EXPECT_LE(times.size(), 91u);
    }
    // Stopped for good: later frames are not written.
    auto lastVideo = f.onQueue([&] { return f.composer->lastVideoRecordedEndTime(); });
    f.frame(100);
    EXPECT_EQ(f.onQueue([&] { return f.composer->lastVideoRecordedEndTime(); }), lastVideo);

    // Below the floor already: the recording does not start, and says so in a text of its own
    // (it used to tell of movies saved though nothing was recorded).
    f.appErrors.errors.clear();
    f.start();
    EXPECT_FALSE(f.composer->isRecording());
    ASSERT_EQ(f.appErrors.all().size(), 1u);
    const auto refusal = f.appErrors.all()[0].localizedDescription();
    EXPECT_NE(refusal.find("could not start because the storage is almost full"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("saved"), std::string::npos) << refusal;
}

// A stop of the Composer's own (the disk ran low) used to leave the recording in place, so the stop
// the session queue had already posted finished the writers again: each answered with its movie a
// second time, to be saved again after it had been moved into the library.
TEST(ComposerSavingTests, ASecondStopSavesNothingTwice)
{
    Fixture f;
    std::atomic<std::uint64_t> space{50'000'000'000};
    photos::setAvailableSpaceForTesting([&](const fs::path&) { return std::optional<std::uint64_t>(space.load()); });
    f.settings->enable(MediaOutput::back);
    f.start();
    for (int i = 0; i < 30; ++i)
        f.frame(i);
    space = 0;
    for (int i = 30; i < 70 && f.composer->isRecording(); ++i)
        f.frame(i);
    ASSERT_FALSE(f.composer->isRecording());
    // The user's stop, posted by the session queue while the flag was still set.
    f.composer->queue()->async([c = f.composer] { c->stopRecording(); });
    f.settle();
    auto recorder = f.onQueue([&] { return f.composer->made.back(); });
    ASSERT_TRUE(recorder->answered());
    EXPECT_EQ(f.library->videoCount(), 2u);
    std::set<std::string> saved;
    for (const auto& [url, location] : f.library->videos)
        saved.insert(url.path());
    EXPECT_EQ(saved.size(), 2u);
    EXPECT_EQ(f.appErrors.all().size(), 1u);
}

// A disk that filled up during a recording (below the free-space floor's notice: a small file
// system, another program writing) used to be silent until the user stopped: every later frame
// was dropped and the movie was not saved. Now the writer's first failed write stops the recording
// at once, without waiting for another frame; each movie is saved up to its last whole fragment,
// and the reason is posted once.
TEST(ComposerSavingTests, AFailedWriteStopsTheRecordingAtOnceAndSavesWhatWasWritten)
{
    Fixture f;
    f.settings->enable(MediaOutput::back);
    f.start();
    ASSERT_TRUE(f.composer->isRecording());
    auto recorder = f.onQueue([&] { return f.composer->made.back(); });
    auto anyWriterFailed = [&] {
        return std::ranges::any_of(recorder->recorders(), [](const auto& entry) {
            return entry.second->assetWriter()->status() == avfoundation::AVAssetWriterStatus::failed;
        });
    };
    int delivered = 0;
    {
        testing_support::FileSizeLimit limit(60'000);
        ASSERT_TRUE(limit.active());
        while (delivered < 3000 && !anyWriterFailed())
            f.frame(delivered++);
        ASSERT_TRUE(anyWriterFailed()) << delivered << " frames";
        // No further frame is needed for the stop: the failed write alone ended the recording.
        EXPECT_FALSE(f.composer->isRecording());
        ASSERT_TRUE(f.savedVideos(2));
        ASSERT_TRUE(recorder->answered());
    }
    EXPECT_GT(delivered, 30);

    auto errors = f.appErrors.all();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(errors[0].code(), EFBIG);
    EXPECT_TRUE(errors[0].localizedDescription().starts_with("The recording was stopped because a movie could not be written."))
        << errors[0].localizedDescription();
    EXPECT_NE(errors[0].localizedDescription().find("File too large"), std::string::npos) << errors[0].localizedDescription();

    ASSERT_EQ(f.library->videoCount(), 2u);
    for (const auto& [url, location] : f.library->videos) {
        SCOPED_TRACE(url.path());
        auto boxes = testing_support::topLevelBoxes(url.path());
        ASSERT_TRUE(boxes) << boxes.error().localizedDescription();
        EXPECT_EQ(boxes->back(), "mdat");
        const auto pictures = videoPacketTimes(url.path()).size();
        EXPECT_GE(pictures, 15u);
        EXPECT_LT(pictures, static_cast<std::size_t>(delivered));
    }
    // Stopped for good: later frames are not written.
    auto lastVideo = f.onQueue([&] { return f.composer->lastVideoRecordedEndTime(); });
    f.frame(delivered + 1);
    EXPECT_EQ(f.onQueue([&] { return f.composer->lastVideoRecordedEndTime(); }), lastVideo);
}

