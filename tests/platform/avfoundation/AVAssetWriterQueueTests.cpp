// The writer's queue under pressure and across threads: an encoder far behind, a disk that is
// full or slow to sync, configuration and completions from other threads, the queue's priority,
// a process that exits under a completion, and a writer killed while it writes.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/detail/FileBacklog.h"
#include "platform/avfoundation/detail/MovieMuxer.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "support/ExitHold.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "tests/platform/avfoundation/WriterFixture.h"
#include "tests/support/MovieReader.h"

using namespace writer_testing;
using testing_support::MovieReader;
using testing_support::TrackKind;

// A real-time video input whose encoder is far behind refuses pictures, and the pictures it
// loses (refused, or taken back from its queue) are spread out: the movie keeps its order and
// never misses more than three in a row.
TEST(AVAssetWriterQueueTests, BoundedQueueRefusesWhenBehindAndSpreadsItsLosses)
{
    auto path = testing_support::makeTempDir("writer") / "busy.mov";
    auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
    auto video = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(1080, 1920));
    video->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE(writer->add(video));
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(kStart);
    // The encoder stands still (its queue held) while the pictures come: the short queue fills.
    writer->queue()->suspend();
    auto frame = syntheticFrame(1080, 1920, 0, kStart);
    constexpr int kOffered = 25;
    int accepted = 0;
    bool sawNotReady = false;
    for (int i = 0; i < kOffered; ++i) {
        auto sample = frame->copyWithNewTiming({{CMTimeMake(1, 30), frameTime(i), coremedia::kCMTimeInvalid}}).value();
        if (!video->isReadyForMoreMediaData()) {
            sawNotReady = true;
            EXPECT_FALSE(video->append(sample));
            continue;
        }
        accepted += video->append(sample);
    }
    EXPECT_TRUE(sawNotReady);
    EXPECT_LT(accepted, kOffered);
    writer->queue()->resume();
    finish(*writer);
    ASSERT_EQ(writer->status(), av::AVAssetWriterStatus::completed);
    const auto times = testing_support::videoPacketTimes(path);
    ASSERT_FALSE(times.empty());
    EXPECT_LE(std::ssize(times), accepted);
    EXPECT_TRUE(std::ranges::is_sorted(times));
    // Times are counted from the session's start, a frame period apart.
    int previous = -1;
    for (double time : times) {
        const int index = static_cast<int>(std::lround(time * 30));
        EXPECT_LE(index - previous - 1, 3) << "pictures lost in a row before " << time << " s";
        previous = index;
    }
    EXPECT_LE(kOffered - 1 - previous, 3);
}

// Every picture a real-time input turns away (told "not ready", or taken back from its queue) is
// counted once in the writer's waits and logged, with what the writer waited on, so that a lost
// picture in a recording says where the writer stood; a finished writer logs its waits once.
TEST(AVAssetWriterQueueTests, EachPictureTurnedAwayIsCountedAndLoggedWithTheWritersWaits)
{
    auto log = testing_support::LogCapture::install();
    struct Uninstall {
        std::shared_ptr<testing_support::LogCapture> log;
        ~Uninstall() { log->uninstall(); }
    } uninstall{log};
    auto path = testing_support::makeTempDir("writer") / "account.mov";
    auto f = makeWriter(path, false);
    f.video->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE(f.writer->startWriting());
    f.writer->startSession(kStart);
    f.writer->queue()->suspend();
    constexpr int kOffered = 30;
    for (int i = 0; i < kOffered; ++i) {
        // As a real-time caller does: a picture that finds the input busy is dropped.
        if (f.video->isReadyForMoreMediaData()) {
            EXPECT_TRUE(f.video->append(syntheticFrame(kWidth, kHeight, i, frameTime(i))));
        }
    }
    f.writer->queue()->resume();
    finish(*f.writer);
    ASSERT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    const auto pictures = std::ssize(testing_support::videoPacketTimes(path));
    const auto waits = f.writer->waits();
    EXPECT_GT(kOffered - pictures, 0);
    EXPECT_EQ(waits.picturesRefused, kOffered - pictures);
    EXPECT_EQ(waits.soundRefused, 0);
    EXPECT_EQ(waits.jobs, pictures);
    // Nothing is lost before the queue of twelve is full.
    EXPECT_GE(waits.firstRefusedAt, 11.0 / 30 - 1e-3);
    EXPECT_LT(waits.firstRefusedAt, double(kOffered) / 30);
    // The queue was full once, first with the twelfth picture (at 11/30 s).
    EXPECT_EQ(waits.deepestQueue, 12);
    EXPECT_NEAR(waits.deepestQueueAt, 11.0 / 30, 1e-3);
    EXPECT_GE(waits.job.movieTime, 0);
    EXPECT_GE(waits.encode.seconds, 0);
    int refusals = 0, finished = 0;
    for (const auto& record : log->records()) {
        if (record.category != "AVAssetWriter")
            continue;
        refusals += record.message.starts_with("account.mov: a picture refused at ");
        finished += record.message.starts_with("account.mov: finished; longest encode ");
    }
    EXPECT_GE(refusals, 1) << "a refusal is logged";
    EXPECT_LE(refusals, kOffered - pictures);
    EXPECT_EQ(finished, 1);
}

// While the pictures' queue is full and the encoder far behind, the sound of the same stretch is
// still taken, none of it refused: the movie's sound runs on without a gap.
TEST(AVAssetWriterQueueTests, TheSoundIsTakenWhileThePicturesQueueIsFull)
{
    auto path = testing_support::makeTempDir("writer") / "sound.mov";
    auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
    auto audio = av::AVAssetWriterInput::create(av::AVMediaType::audio, av::recommendedAudioSettings(48000, 1));
    audio->setExpectsMediaDataInRealTime(true);
    auto video = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(1080, 1920));
    video->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE(writer->add(audio));
    ASSERT_TRUE(writer->add(video));
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(kStart);
    // A second and a third of a recording, handed over while the encoder stands still (its queue
    // held).
    writer->queue()->suspend();
    auto frame = syntheticFrame(1080, 1920, 0, kStart);
    constexpr int kPictures = 40;
    constexpr int kSoundFrames = 1024;
    std::int64_t soundFrames = 0;
    for (int i = 0; i < kPictures; ++i) {
        if (video->isReadyForMoreMediaData())
            video->append(frame->copyWithNewTiming({{CMTimeMake(1, 30), frameTime(i), coremedia::kCMTimeInvalid}}).value());
        while ((soundFrames + kSoundFrames) * 30 <= std::int64_t(i + 1) * 48000) {
            auto time = coremedia::CMTimeAdd(kStart, CMTimeMake(soundFrames, 48000));
            ASSERT_TRUE(audio->isReadyForMoreMediaData()) << "sound refused at " << double(soundFrames) / 48000 << " s";
            ASSERT_TRUE(audio->append(syntheticTone(48000, 1, kSoundFrames, soundFrames, time)));
            soundFrames += kSoundFrames;
        }
    }
    EXPECT_FALSE(video->isReadyForMoreMediaData());
    writer->queue()->resume();
    finish(*writer);
    ASSERT_EQ(writer->status(), av::AVAssetWriterStatus::completed);
    const auto sound = testing_support::firstChannelSound(path);
    ASSERT_EQ(sound.sampleRate, 48000);
    EXPECT_NEAR(double(sound.samples.size()) / 48000, double(soundFrames) / 48000, 0.05);
    // No silence inside it: the tone is there in every 10 ms past the encoder's start.
    for (std::size_t at = 4800; at + 480 <= sound.samples.size() - 2400; at += 480) {
        const auto peak = std::ranges::max(std::span(sound.samples).subspan(at, 480), {}, [](float v) { return std::abs(v); });
        ASSERT_GT(std::abs(peak), 0.1f) << "silence at " << double(at) / 48000 << " s";
    }
}


// A disk that will not take more used to leave the writer dropping every later picture until it
// was finished, and a file that ended inside its last fragment. A failed write now fails the
// writer at once (its observers hear of it on the writer's queue, with no append or finish to
// wait for), the error names the system's reason, and the file is cut back to its last whole
// fragment, so it plays.
TEST(AVAssetWriterQueueTests, AFailedWriteFailsAtOnceAndLeavesTheMovieUpToItsLastWholeFragment)
{
    auto path = testing_support::makeTempDir("writer") / "full.mov";
    auto f = makeWriter(path, true);
    std::mutex mutex;
    std::vector<std::pair<av::AVAssetWriterStatus, std::thread::id>> told;
    auto observation = f.writer->observeStatus([&](const av::AVAssetWriterStatus& status) {
        std::lock_guard lock(mutex);
        told.emplace_back(status, std::this_thread::get_id());
    });
    auto failedSoFar = [&] {
        std::lock_guard lock(mutex);
        return !told.empty();
    };
    constexpr std::uint64_t kLimit = 150'000; // a few seconds of these pictures
    {
        testing_support::FileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.active());
        ASSERT_TRUE(f.writer->startWriting());
        f.writer->startSession(kStart);
        std::int64_t audioFrame = 0;
        int i = 0;
        for (; i < 3000 && !failedSoFar(); ++i) {
            // The writer's queue writes what it holds before each picture: the failure comes from
            // a write, whenever the limit is reached.
            foundation::ManualRunLoop::drain(*f.writer->queue());
            if (failedSoFar())
                break;
            ASSERT_TRUE(f.video->isReadyForMoreMediaData());
            f.video->append(syntheticFrame(kWidth, kHeight, i, frameTime(i)));
            for (; audioFrame < std::int64_t(i + 1) * 1600; audioFrame += 1024)
                f.audio->append(syntheticTone(48000, 1, 1024, audioFrame, coremedia::CMTimeAdd(kStart, CMTimeMake(audioFrame, 48000))));
        }
        ASSERT_TRUE(failedSoFar()) << "the limit was never reached in " << i << " pictures";
        EXPECT_GT(i, 30) << "fragments were written before the limit";
    }
    EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::failed);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, av::AVAssetWriterStatus::failed);
        EXPECT_NE(told[0].second, std::this_thread::get_id());
    }
    auto error = f.writer->error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(error->code(), EFBIG);
    EXPECT_NE(error->localizedDescription().find("File too large"), std::string::npos) << error->localizedDescription();
    ASSERT_TRUE(error->userInfo().contains(av::AVErrorRecordingSuccessfullyFinishedKey));
    EXPECT_EQ(error->userInfo().at(av::AVErrorRecordingSuccessfullyFinishedKey).boolean(), true);
    // Nothing is refused into a failed writer, and finishing it changes nothing.
    EXPECT_FALSE(f.video->isReadyForMoreMediaData());
    finish(*f.writer);
    EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::failed);

    // Whole boxes only, the last one a fragment's data, and the movie plays up to there.
    auto boxes = testing_support::topLevelBoxes(path);
    ASSERT_TRUE(boxes) << boxes.error().localizedDescription();
    EXPECT_LE(std::filesystem::file_size(path), kLimit);
    ASSERT_GE(boxes->size(), 4u);
    EXPECT_EQ(boxes->back(), "mdat");
    auto movie = MovieReader::open(path);
    ASSERT_TRUE(movie) << movie.error().localizedDescription();
    ASSERT_NE(movie->track(TrackKind::video), nullptr);
    EXPECT_GT(movie->track(TrackKind::video)->packets, 15);
    auto pictures = testing_support::decodePictures(path, testing_support::PictureFormat::stored, 1000);
    ASSERT_TRUE(pictures) << pictures.error().localizedDescription();
    EXPECT_EQ(static_cast<std::int64_t>(pictures->size()), movie->track(TrackKind::video)->packets);
}


namespace {

// A disk that takes as long to sync as the test says: each sync waits until released.
struct StuckDisk {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline int syncsStarted = 0;
    static inline int syncsEnded = 0;
    static inline std::promise<void> release;
    static inline std::shared_future<void> released;

    static void sync(int fd)
    {
        {
            std::lock_guard lock(mutex);
            ++syncsStarted;
        }
        released.wait();
        ::fdatasync(fd);
        std::lock_guard lock(mutex);
        ++syncsEnded;
        changed.notify_all();
    }
    static int started()
    {
        std::lock_guard lock(mutex);
        return syncsStarted;
    }
};

} // namespace

TEST(AVAssetWriterQueueTests, ADiskThatTakesLongToSyncHoldsUpNeitherTheEncoderNorTheFinish)
{
    auto path = testing_support::makeTempDir("writer") / "slow-disk.mov";
    auto f = makeWriter(path, false);
    StuckDisk::syncsStarted = 0;
    StuckDisk::syncsEnded = 0;
    StuckDisk::release = {};
    StuckDisk::released = StuckDisk::release.get_future().share();
    // A sync after every fragment, each waiting for the disk until the end of the test (before
    // the writer is let go of, which waits for its queue).
    av::detail::MovieMuxer::setFileSyncForTesting(&StuckDisk::sync, std::chrono::steady_clock::duration::zero());
    struct Restore {
        ~Restore()
        {
            StuckDisk::release.set_value();
            // A sync skipped while another was under way is not made up for: once those started
            // have ended, none is left.
            std::unique_lock lock(StuckDisk::mutex);
            EXPECT_TRUE(StuckDisk::changed.wait_for(lock, std::chrono::seconds(60),
                [] { return StuckDisk::syncsEnded == StuckDisk::syncsStarted; }));
            lock.unlock();
            av::detail::MovieMuxer::setFileSyncForTesting(nullptr, {});
        }
    } restore;

    ASSERT_TRUE(f.writer->startWriting());
    f.writer->startSession(kStart);
    constexpr int kPictures = 90; // three seconds: six fragments or more
    for (int i = 0; i < kPictures; ++i) {
        // Every picture so far is encoded and its fragment written while the disk still holds
        // the first sync.
        ASSERT_TRUE(testing_support::drainWithin(*f.writer->queue())) << "the writer waited for the disk";
        ASSERT_TRUE(f.video->isReadyForMoreMediaData());
        ASSERT_TRUE(f.video->append(syntheticFrame(kWidth, kHeight, i, frameTime(i))));
    }
    std::promise<void> done;
    f.writer->finishWriting([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the writer waited for the disk";
    EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    EXPECT_EQ(StuckDisk::started(), 1) << "one sync at a time, none piled up behind a slow one";
    EXPECT_EQ(testing_support::videoPacketTimes(path).size(), std::size_t(kPictures));
}

namespace {

// A disk whose writes wait while the test holds it, and take at most `piece` bytes a call.
struct HeldDisk {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool held = false;
    static inline int waiting = 0;
    static inline std::size_t piece = 0; // 0: all of it

    static ssize_t write(int fd, const void* data, std::size_t size, off_t offset)
    {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [] { return !held; });
        --waiting;
        const std::size_t n = piece ? std::min(size, piece) : size;
        lock.unlock();
        return ::pwrite(fd, data, n, offset);
    }
    static void hold(bool on)
    {
        std::lock_guard lock(mutex);
        held = on;
        changed.notify_all();
    }
    // Waits until a write waits on the held disk.
    static bool writeWaits()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [] { return waiting > 0; });
    }
    // Installs the disk for a test (writes of at most `bytes`, a backlog of at most `bound`), and
    // puts the system's writes back when it ends.
    struct Installed {
        Installed(std::size_t bytes, std::size_t bound)
        {
            piece = bytes;
            hold(false);
            av::detail::FileBacklog::setWriteForTesting(&HeldDisk::write, bound);
        }
        ~Installed()
        {
            hold(false);
            av::detail::FileBacklog::setWriteForTesting(nullptr, 0);
        }
    };
};

} // namespace

// A write into the file that stands still (the kernel throttling a process that dirties pages, a
// busy journal) used to hold the writer's queue, whose twelve pictures then ran out. The encoder
// now hands the movie's bytes to its file thread and goes on: every picture is taken while the
// file's writes wait, and they all reach the file once the disk moves again.
TEST(AVAssetWriterQueueTests, AFileWriteThatBlocksHoldsUpNeitherTheEncoderNorThePictures)
{
    auto path = testing_support::makeTempDir("writer") / "held-disk.mov";
    HeldDisk::Installed disk(0, 0);
    HeldDisk::hold(true);
    auto f = makeWriter(path, true);
    f.video->setExpectsMediaDataInRealTime(true);
    f.audio->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE(f.writer->startWriting());
    f.writer->startSession(kStart);
    constexpr int kPictures = 90; // three seconds: six fragments or more
    std::int64_t audioFrame = 0;
    for (int i = 0; i < kPictures; ++i) {
        ASSERT_TRUE(testing_support::drainWithin(*f.writer->queue())) << "the writer waited for the disk at picture " << i;
        ASSERT_TRUE(f.video->isReadyForMoreMediaData()) << "picture " << i << " refused";
        ASSERT_TRUE(f.video->append(syntheticFrame(kWidth, kHeight, i, frameTime(i))));
        for (; audioFrame < std::int64_t(i + 1) * 1600; audioFrame += 1024)
            ASSERT_TRUE(f.audio->append(syntheticTone(48000, 1, 1024, audioFrame, coremedia::CMTimeAdd(kStart, CMTimeMake(audioFrame, 48000)))));
    }
    ASSERT_TRUE(testing_support::drainWithin(*f.writer->queue()));
    ASSERT_TRUE(HeldDisk::writeWaits()) << "the file was written while the disk was held";
    EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::writing);
    EXPECT_GT(f.writer->waits().backlogPeakBytes, 0);
    EXPECT_EQ(f.writer->waits().picturesRefused, 0);
    HeldDisk::hold(false);
    finish(*f.writer);
    ASSERT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    EXPECT_EQ(testing_support::videoPacketTimes(path).size(), std::size_t(kPictures));
    auto pictures = testing_support::decodePictures(path, testing_support::PictureFormat::stored, 1000);
    ASSERT_TRUE(pictures) << pictures.error().localizedDescription();
    EXPECT_EQ(pictures->size(), std::size_t(kPictures));
}

// However the disk takes the movie (all of it held back while it is recorded, then a few hundred
// bytes a write), the file holds the very bytes that a disk taking every write at once gives.
TEST(AVAssetWriterQueueTests, TheFileHoldsTheSameBytesHoweverTheDiskTakesThem)
{
    auto folder = testing_support::makeTempDir("writer");
    auto write = [&](const char* name, bool slowDisk) {
        HeldDisk::Installed disk(slowDisk ? 777 : 0, 0);
        HeldDisk::hold(slowDisk);
        auto f = makeWriter(folder / name, true);
        writeMovie(f, 60, 3);
        if (slowDisk) {
            EXPECT_TRUE(HeldDisk::writeWaits());
        }
        HeldDisk::hold(false);
        finish(*f.writer);
        EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    };
    write("direct.mov", false);
    write("held.mov", true);
    auto bytes = [&](const char* name) {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto direct = bytes("direct.mov");
    EXPECT_GT(direct.size(), 10'000u);
    EXPECT_TRUE(direct == bytes("held.mov")) << "the movies differ";
    EXPECT_EQ(testing_support::videoPacketTimes(folder / "held.mov").size(), 60u);
}

// A disk that falls ever further behind fills the backlog up to its bound: the movie then fails
// saying so, as on a full disk, and its file ends after its last whole fragment and plays.
TEST(AVAssetWriterQueueTests, ABacklogPastItsBoundFailsTheMovieAtItsLastWholeFragment)
{
    auto path = testing_support::makeTempDir("writer") / "behind.mov";
    constexpr std::size_t kBound = 1 << 20;
    HeldDisk::Installed disk(0, kBound);
    auto f = makeWriter(path, false);
    f.video->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE(f.writer->startWriting());
    f.writer->startSession(kStart);
    int i = 0;
    // A second of pictures, written to the disk, then the disk stands still.
    for (; i < 31; ++i) {
        ASSERT_TRUE(testing_support::drainWithin(*f.writer->queue()));
        ASSERT_TRUE(f.video->append(syntheticFrame(kWidth, kHeight, i, frameTime(i))));
    }
    ASSERT_TRUE(testing_support::drainWithin(*f.writer->queue()));
    const auto written = testing_support::videoPacketTimes(path).size();
    HeldDisk::hold(true);
    for (; i < 3000 && f.writer->status() == av::AVAssetWriterStatus::writing; ++i) {
        ASSERT_TRUE(testing_support::drainWithin(*f.writer->queue()));
        if (f.video->isReadyForMoreMediaData())
            f.video->append(syntheticFrame(kWidth, kHeight, i, frameTime(i)));
    }
    ASSERT_EQ(f.writer->status(), av::AVAssetWriterStatus::failed) << "the bound was never reached in " << i << " pictures";
    EXPECT_GT(i, 60);
    auto error = f.writer->error();
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("the disk did not keep up with the recording"), std::string::npos)
        << error->localizedDescription();
    ASSERT_TRUE(error->userInfo().contains(av::AVErrorRecordingSuccessfullyFinishedKey));
    EXPECT_EQ(error->userInfo().at(av::AVErrorRecordingSuccessfullyFinishedKey).boolean(), true);
    HeldDisk::hold(false);
    finish(*f.writer);
    EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::failed);

    auto boxes = testing_support::topLevelBoxes(path);
    ASSERT_TRUE(boxes) << boxes.error().localizedDescription();
    ASSERT_GE(boxes->size(), 4u);
    EXPECT_EQ(boxes->back(), "mdat");
    auto movie = MovieReader::open(path);
    ASSERT_TRUE(movie) << movie.error().localizedDescription();
    ASSERT_NE(movie->track(TrackKind::video), nullptr);
    EXPECT_GE(movie->track(TrackKind::video)->packets, 15);
    EXPECT_GE(std::size_t(movie->track(TrackKind::video)->packets), written);
    auto pictures = testing_support::decodePictures(path, testing_support::PictureFormat::stored, 1000);
    ASSERT_TRUE(pictures) << pictures.error().localizedDescription();
    EXPECT_EQ(static_cast<std::int64_t>(pictures->size()), movie->track(TrackKind::video)->packets);
}

// Inputs added and metadata set from several threads at once: every input becomes a track of its
// own and nothing is lost.
TEST(AVAssetWriterQueueTests, ConfigurationFromSeveralThreadsKeepsEveryInput)
{
    auto path = testing_support::makeTempDir("writer") / "threads.mov";
    auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
    auto video = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(kWidth, kHeight));
    std::vector<std::shared_ptr<av::AVAssetWriterInput>> inputs{video};
    for (int i = 0; i < 5; ++i)
        inputs.push_back(av::AVAssetWriterInput::create(av::AVMediaType::audio, av::recommendedAudioSettings(48000, 1)));
    std::latch go(std::ptrdiff_t(inputs.size()) + 1);
    std::vector<std::thread> threads;
    std::vector<char> added(inputs.size(), 0);
    for (std::size_t i = 0; i < inputs.size(); ++i)
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            added[i] = writer->add(inputs[i]);
        });
    threads.emplace_back([&] {
        go.arrive_and_wait();
        writer->setMetadata({av::AVMetadataItem::make(av::AVMetadataKeySpaceQuickTimeMetadata,
            av::AVMetadataQuickTimeMetadataKeySoftware, "Bivista")});
    });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::count(added.begin(), added.end(), 1), std::ptrdiff_t(inputs.size()));
    auto kept = writer->inputs();
    EXPECT_EQ(std::set(kept.begin(), kept.end()), std::set(inputs.begin(), inputs.end()));

    ASSERT_TRUE(writer->startWriting());
    writer->startSession(kStart);
    for (int i = 0; i < 3; ++i) {
        appendWaiting(*writer, *video, syntheticFrame(kWidth, kHeight, i, frameTime(i)));
        for (std::size_t a = 1; a < inputs.size(); ++a)
            appendWaiting(*writer, *inputs[a], syntheticTone(48000, 1, 1600, i * 1600, frameTime(i)));
    }
    finish(*writer);
    ASSERT_EQ(writer->status(), av::AVAssetWriterStatus::completed) << writer->error()->localizedDescription();
    auto movie = testing_support::MovieReader::open(path);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->count(testing_support::TrackKind::video), 1);
    EXPECT_EQ(movie->count(testing_support::TrackKind::audio), int(inputs.size()) - 1);
    EXPECT_EQ(testing_support::metadataValue(*movie, "com.apple.quicktime.software"), "Bivista");
}

// An input added while another thread starts the writer is either refused or written: never
// accepted for a track the movie does not have.
TEST(AVAssetWriterQueueTests, InputAddedWhileTheWriterStartsIsWrittenOrRefused)
{
    int addedRounds = 0;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto path = testing_support::makeTempDir("writer") / "start.mov";
        auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
        auto video = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(64, 64));
        auto audio = av::AVAssetWriterInput::create(av::AVMediaType::audio, av::recommendedAudioSettings(48000, 1));
        ASSERT_TRUE(writer->add(video));
        std::latch go(2);
        bool started = false;
        bool added = false;
        std::thread starter([&] {
            go.arrive_and_wait();
            started = writer->startWriting();
        });
        go.arrive_and_wait();
        added = writer->add(audio);
        starter.join();
        ASSERT_TRUE(started);
        addedRounds += added;
        writer->startSession(kStart);
        appendWaiting(*writer, *video, syntheticFrame(64, 64, 0, kStart));
        if (added)
            appendWaiting(*writer, *audio, syntheticTone(48000, 1, 4800, 0, kStart));
        finish(*writer);
        ASSERT_EQ(writer->status(), av::AVAssetWriterStatus::completed) << writer->error()->localizedDescription();
        auto movie = testing_support::MovieReader::open(path);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->count(testing_support::TrackKind::audio), added ? 1 : 0);
    }
    RecordProperty("roundsWhereTheInputWasAdded", addedRounds);
}

// The completion holds the writer and lets go of it on the writer's own queue (the engine's
// recorder does): the writer ends its queue from there and the movie is complete.
TEST(AVAssetWriterQueueTests, ACompletionMayReleaseTheLastReferenceToItsWriter)
{
    auto path = testing_support::makeTempDir("writer") / "released.mov";
    auto f = makeWriter(path, false);
    writeMovie(f, 5, 0);
    auto writer = std::move(f.writer);
    std::promise<void> ownerGone;
    std::promise<av::AVAssetWriterStatus> released;
    writer->finishWriting([writer, owner = ownerGone.get_future().share(), &released]() mutable {
        owner.wait();
        auto status = writer->status();
        writer.reset(); // the last reference: the destructor runs here, on the writer's queue
        released.set_value(status);
    });
    writer.reset();
    ownerGone.set_value();
    auto done = released.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(done.get(), av::AVAssetWriterStatus::completed);
    auto movie = testing_support::MovieReader::open(path);
    ASSERT_TRUE(movie);
    ASSERT_NE(movie->track(testing_support::TrackKind::video), nullptr);
    EXPECT_EQ(movie->track(testing_support::TrackKind::video)->packets, 5);
}

// The encoders run at the program's priority: a recording that shares its cores with another
// busy process keeps its encoders' share of them (five nice steps lower, they lost two to three
// times as many pictures).
TEST(AVAssetWriterQueueTests, TheWriterQueueRunsAtTheCallersPriority)
{
    errno = 0;
    const int callerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_EQ(errno, 0);
    auto f = makeWriter(testing_support::makeTempDir("writer") / "nice.mov", false);
    writeMovie(f, 1, 0);
    std::promise<int> queueNice;
    f.writer->finishWriting([&] { queueNice.set_value(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))); });
    auto nice = queueNice.get_future();
    ASSERT_EQ(nice.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(nice.get(), callerNice);
}

namespace {

std::atomic<long> g_completionsDuringExit{0};


} // namespace

// The recorder's completion runs on the writer's queue and may log after the program has begun to
// exit and destroyed its statics (here it waits for exactly that).
TEST(AVAssetWriterQueueTests, ACompletionMayLogWhileTheProcessExits)
{
    auto path = testing_support::makeTempDir("writer") / "exit.mov";
    EXPECT_EXIT(
        {
            testing_support::holdExitUntil(g_completionsDuringExit, 1, testing_support::ExitHold::untilReached);
            foundation::installLogSink(std::make_shared<testing_support::SilentSink>());
            auto f = makeWriter(path, false);
            writeMovie(f, 3, 0);
            auto writer = std::move(f.writer);
            writer->finishWriting([writer] {
                while (!testing_support::exitIsHeld())
                    std::this_thread::yield();
                foundation::writeLog(foundation::OSLog("com.vantrel.Bivista-Pro", "App"), foundation::OSLogType::info,
                    "The movie was finished while the program exits.");
                g_completionsDuringExit.fetch_add(1);
            });
            writer.reset();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A writer killed while recording leaves a movie that plays up to its last fragment.
TEST(AVAssetWriterE2ETests, KilledWriterLeavesAPlayableMovie)
{
    auto path = testing_support::makeTempDir("writer") / "killed.mov";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto f = makeWriter(path, true);
        f.video->setExpectsMediaDataInRealTime(true);
        f.audio->setExpectsMediaDataInRealTime(true);
        if (!f.writer->startWriting())
            _exit(2);
        f.writer->startSession(kStart);
        auto begin = std::chrono::steady_clock::now();
        std::int64_t audioFrame = 0;
        for (int i = 0;; ++i) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds(i * 1'000'000 / 30));
            if (f.video->isReadyForMoreMediaData())
                f.video->append(syntheticFrame(kWidth, kHeight, i, frameTime(i)));
            while (audioFrame < std::int64_t(i + 1) * 1600) {
                if (f.audio->isReadyForMoreMediaData())
                    f.audio->append(syntheticTone(48000, 1, 1024, audioFrame, coremedia::CMTimeAdd(kStart, CMTimeMake(audioFrame, 48000))));
                audioFrame += 1024;
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writing child ended by itself: " << status;

    auto movie = MovieReader::open(path);
    ASSERT_TRUE(movie) << movie.error().localizedDescription();
    const auto* video = movie->track(TrackKind::video);
    ASSERT_NE(video, nullptr);
    // At least 2 s of pictures. A loaded machine may make the real-time child drop pictures when
    // its encoder falls behind, so the count bound is loose; the span is what must hold.
    EXPECT_GE(video->endTime, 2.0);
    EXPECT_GE(video->packets, 30) << "pictures up to " << video->endTime << " s";
}
