// Recording with the Composer: the encoders opened ahead, the drift compensation, the writers'
// settings and orientation, the writers that cannot be set up, the outputs recorded, the sound
// queues, and a Composer queue that stays ahead of the cameras. What becomes of the movies once a
// recording stops or fails is ComposerSavingTests'.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "Bivista_Pro/engine/CameraError.h"
#include "Bivista_Pro/engine/ComposerRecordingFixture.h"
#include "support/TempHome.h"
#include "support/scripted/ScriptedLocationSource.h"

using namespace composer_testing;
using avfoundation::AVCaptureVideoOrientation;

namespace {

int countWhere(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    for (const auto& line : lines)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

} // namespace


// While the camera only previews, the encoders of the next recording are opened ahead (a picture
// and a sound encoder a movie); its writers take them, and the next ones are opened once it has
// stopped and the camera delivers again.
TEST(ComposerRecordingTests, TheNextRecordingsEncodersAreOpenedAheadAndTakenByItsWriters)
{
    Fixture f;
    auto prepared = [] {
        foundation::ManualRunLoop::drain(*avfoundation::AVAssetWriter::preparationQueue());
        return avfoundation::AVAssetWriter::preparedEncoderCount();
    };
    f.composer->setRecordingOutputs(std::vector{MediaOutput::composite, MediaOutput::back});
    f.frame(0);
    EXPECT_EQ(prepared(), 4u);
    f.start();
    f.frame(1);
    EXPECT_EQ(prepared(), 0u) << "taken by the two writers";
    f.stop();
    EXPECT_EQ(prepared(), 0u) << "not before the camera's next picture";
    f.frame(2);
    EXPECT_EQ(prepared(), 4u);
}

// A recording started while the encoders for it are still being prepared (the camera has only just
// started) is set up once they are ready, and its writers take them instead of opening their own
// beside them; a start stopped meanwhile sets up nothing.
TEST(ComposerRecordingTests, ARecordingStartedWhileItsEncodersArePreparedIsSetUpOnceTheyAreReady)
{
    Fixture f;
    f.composer->setRecordingOutputs(std::vector{MediaOutput::composite, MediaOutput::back});
    std::promise<void> release;
    auto gate = release.get_future().share();
    // The preparation is held up behind this; nothing here may settle the queue it is on.
    avfoundation::AVAssetWriter::preparationQueue()->async([gate] { gate.wait(); });
    for (const auto& [output, sample] : f.deliveriesOf(0))
        f.composer->captureOutput(output, sample, nullptr);
    auto recordersMade = [&] { return f.onQueue([&] { return f.composer->made.size(); }); };
    EXPECT_EQ(recordersMade(), 0u);

    f.composer->startRecording(uikit::UIDeviceOrientation::portrait, false);
    f.composer->setIsRecording(false); // stopped, as the camera manager stops
    f.composer->queue()->async([c = f.composer] { c->stopRecording(); });
    f.composer->startRecording(uikit::UIDeviceOrientation::portrait, false);
    EXPECT_EQ(recordersMade(), 0u) << "set up before the encoders prepared for it were ready";

    release.set_value();
    f.settle();
    EXPECT_EQ(recordersMade(), 1u) << "the second start alone is set up";
    EXPECT_TRUE(f.composer->isRecording());
    for (int i = 1; i <= 3; ++i)
        f.frame(i);
    EXPECT_EQ(avfoundation::AVAssetWriter::preparedEncoderCount(), 0u) << "taken by the two writers";
    f.stop();
    ASSERT_TRUE(f.savedVideos(2));
    EXPECT_TRUE(f.appErrors.all().empty());
}

TEST(ComposerRecordingTests, AVideoGapTriggersOneCompensationAndTheMovieStaysIncreasing)
{
    Fixture f;
    f.start();
    ASSERT_TRUE(f.composer->isRecording());
    // Three seconds at 30 frames per second; the back camera stalls after frame 30 (101.0 s) and
    // comes back at frame 46 (101.53 s) while both microphones go on.
    int written = 0;
    for (int i = 0; i < 90; ++i) {
        const bool stalled = i > 30 && i < 46;
        f.frame(i, !stalled);
        written += !stalled;
    }
    f.stop();
    ASSERT_TRUE(f.savedVideos(1));

    // The last written frame is 101.0 s and the audio written ends at buffer 47's start
    // (101.0027 s). At 101.53 s the queued audio runs up to buffer 71 (101.5147 s): taking back
    // that one buffer would leave an audio gap of 0.512 s and the frame 21 ms after the last one;
    // taking back two leaves 0.4907 s and a step of 43 ms, more than a frame.
    auto console = f.logs->consoleLines();
    EXPECT_EQ(countWhere(console, "Significant lag at currentVideoTime: "), 1);
    EXPECT_NE(std::find(console.begin(), console.end(),
                  "Significant lag at currentVideoTime: 101.53, lastVideoRecordedTime=101.0, lastAudioRecordedEndTime=101.0"),
        console.end());
    EXPECT_NE(std::find(console.begin(), console.end(), "Offset OK. Breaking loop."), console.end());
    EXPECT_NE(std::find(console.begin(), console.end(), "currentBackAudioSampleBuffers count 2, front 2"), console.end());
    EXPECT_EQ(countWhere(f.logs->messages(), "⚠️ There is a newOffset of "), 1);
    EXPECT_TRUE(f.logs->contains("⚠️ There is a newOffset of 0.49s! Now total offset is 0.49s."));
    EXPECT_EQ(f.composer->driftCorrectionCount(), 1u);
    EXPECT_EQ(f.onQueue([&] { return *f.composer->offset(); }), CMTimeMake(23552, kAudioScale));

    // The movie: every frame, each at least a frame after the one before, the gap closed up to
    // the one frame that stands for it; FFmpeg reads and decodes it without a word.
    auto movie = f.library->videos.at(0).first.path();
    auto times = videoPacketTimes(movie);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(written));
    for (std::size_t i = 1; i < times.size(); ++i)
        ASSERT_GE(times[i] - times[i - 1], 1.0 / 30 - 1e-3) << "packet " << i;
    EXPECT_NEAR(times[31] - times[30], 16.0 / 30 - 23552.0 / kAudioScale, 0.002);
    if (auto complaints = testing_support::ffmpegComplaints(movie)) {
        EXPECT_EQ(*complaints, "");
    }
    EXPECT_TRUE(f.logs->contains("Video saved"));
    EXPECT_TRUE(f.appErrors.all().empty());
}

TEST(ComposerRecordingTests, WithoutAGapNothingIsCompensatedAndTimesAreKept)
{
    Fixture f;
    f.start();
    for (int i = 0; i < 20; ++i)
        f.frame(i);
    EXPECT_FALSE(f.onQueue([&] { return f.composer->offset().has_value(); }));
    // The audio written ends with the buffer that starts at or before the last frame.
    EXPECT_EQ(f.onQueue([&] { return *f.composer->lastAudioRecordedEndTime(); }), audioTime(30));
    EXPECT_EQ(f.onQueue([&] { return *f.composer->lastVideoRecordedEndTime(); }), frameTime(19));
    f.stop();
    ASSERT_TRUE(f.savedVideos(1));
    EXPECT_EQ(f.composer->driftCorrectionCount(), 0u);
    EXPECT_EQ(countWhere(f.logs->consoleLines(), "Significant lag"), 0);
    auto times = videoPacketTimes(f.library->videos.at(0).first.path());
    ASSERT_EQ(times.size(), 20u);
    // Written with their capture spacing, from the first frame on.
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_NEAR(times[i] - times[i - 1], 1.0 / 30, 1e-3) << "frame " << i;
}

TEST(ComposerRecordingTests, DriftAbortsLeaveEverythingAsItWas)
{
    // A gap while the back audio queue is empty; and a gap whose queued audio is all too late.
    struct Case {
        const char* name;
        bool audioDuringGap;
        const char* expected;
    } cases[] = {
        {"empty", false, "🧨 ABORT: All empty!"},
        {"too late", true, "🧨 ABORT: No more in Delete to borrow!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.start();
        for (int i = 0; i < 5; ++i)
            f.frame(i);
        if (c.audioDuringGap) {
            // One buffer queued that starts a whole second after the written audio ended.
            f.deliver(f.rig.backAudio, testing_support::syntheticTone(kAudioScale, 1, kSamplesPerAudioBuffer, 0, frameTime(35)));
        } else {
            f.nextAudio = 1000; // the microphones fall silent
        }
        auto queued = f.onQueue([&] { return f.composer->currentBackAudioSampleBuffers().size(); });
        f.deliver(f.rig.frontVideo, testing_support::syntheticFrame(kWidth, kHeight, 20, frameTime(20)));
        f.deliver(f.rig.backVideo, testing_support::syntheticFrame(kWidth, kHeight, 20, frameTime(20)));
        EXPECT_TRUE(f.logs->contains(c.expected));
        EXPECT_EQ(countWhere(f.logs->consoleLines(), "Significant lag"), 1);
        EXPECT_FALSE(f.onQueue([&] { return f.composer->offset().has_value(); }));
        EXPECT_EQ(f.onQueue([&] { return f.composer->currentBackAudioSampleBuffers().size(); }), queued);
        f.stop();
    }
}

TEST(ComposerRecordingTests, WriterSettingsFollowTheRecommendations)
{
    using namespace avfoundation;
    auto tagOf = [](const foundation::Dictionary& s) { return channelLayoutTag(*s.at(AVChannelLayoutKey).data()); };
    struct Case {
        std::optional<foundation::Dictionary> recommended;
        std::int64_t channels;
        coremedia::AudioChannelLayoutTag tag;
        double sampleRate;
    } cases[] = {
        {std::nullopt, 1, coremedia::kAudioChannelLayoutTag_Mono, 44100},
        {foundation::Dictionary{{AVNumberOfChannelsKey, 2}}, 2, coremedia::kAudioChannelLayoutTag_Stereo, 44100},
        {foundation::Dictionary{{AVNumberOfChannelsKey, 3}, {AVSampleRateKey, 48000.0}}, 1, coremedia::kAudioChannelLayoutTag_Mono, 48000},
        // A layout recommended for another count than the one recorded is replaced.
        {foundation::Dictionary{{AVNumberOfChannelsKey, 3}, {AVChannelLayoutKey, channelLayoutData(coremedia::kAudioChannelLayoutTag_Stereo)}},
            1, coremedia::kAudioChannelLayoutTag_Mono, 44100},
        {foundation::Dictionary{{AVNumberOfChannelsKey, 6}}, 1, coremedia::kAudioChannelLayoutTag_Mono, 44100},
        {recommendedAudioSettings(48000, 2), 2, coremedia::kAudioChannelLayoutTag_Stereo, 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recommended ? describe(*c.recommended) : "none");
        auto settings = Composer::recordingAudioSettings(c.recommended);
        EXPECT_EQ(settings.at(AVNumberOfChannelsKey).integer(), c.channels);
        EXPECT_EQ(tagOf(settings), c.tag);
        EXPECT_EQ(settings.at(AVFormatIDKey).integer(), std::int64_t{coremedia::kAudioFormatMPEG4AAC});
        EXPECT_EQ(settings.at(AVSampleRateKey).number(), c.sampleRate);
        // Whatever was recommended, the writer takes the result.
        auto input = AVAssetWriterInput::create(avfoundation::AVMediaType::audio, settings);
        auto writer = AVAssetWriter::create(foundation::URL::fileURL(testing_support::makeTempDir("settings") / "a.mov"));
        ASSERT_TRUE(writer.has_value());
        EXPECT_EQ((*writer)->addRefusal(*input), std::nullopt);
    }

    auto video = Composer::recordingVideoSettings(recommendedVideoSettings(1080, 1920, 30));
    ASSERT_TRUE(video.has_value());
    const auto& compression = *video->at(AVVideoCompressionPropertiesKey).dictionary();
    EXPECT_EQ(compression.at(AVVideoAllowFrameReorderingKey).boolean(), false);
    EXPECT_EQ(compression.at(AVVideoAverageBitRateKey), recommendedVideoSettings(1080, 1920, 30)
                                                            .at(AVVideoCompressionPropertiesKey)
                                                            .dictionary()
                                                            ->at(AVVideoAverageBitRateKey));
    EXPECT_FALSE(Composer::recordingVideoSettings(std::nullopt).has_value());
    EXPECT_FALSE(Composer::recordingVideoSettings(foundation::Dictionary{{AVVideoCodecKey, AVVideoCodecTypeH264}}).has_value());
}

TEST(ComposerRecordingTests, OrientationAtStartBecomesTheMoviesOrientation)
{
    struct Case {
        std::optional<uikit::UIDeviceOrientation> device;
        AVCaptureVideoOrientation expected;
    } cases[] = {
        {uikit::UIDeviceOrientation::portraitUpsideDown, AVCaptureVideoOrientation::portraitUpsideDown},
        {uikit::UIDeviceOrientation::landscapeLeft, AVCaptureVideoOrientation::landscapeRight},
        {uikit::UIDeviceOrientation::landscapeRight, AVCaptureVideoOrientation::landscapeLeft},
        {uikit::UIDeviceOrientation::faceUp, AVCaptureVideoOrientation::portrait},
        {uikit::UIDeviceOrientation::unknown, AVCaptureVideoOrientation::portrait},
        {std::nullopt, AVCaptureVideoOrientation::landscapeLeft}, // kept as it was
    };
    for (const auto& c : cases) {
        Fixture f;
        f.composer->setVideoOrientation(AVCaptureVideoOrientation::landscapeLeft);
        f.composer->startRecording(c.device, false);
        EXPECT_EQ(f.composer->videoOrientation(), c.expected);
        // A second start while recording changes nothing.
        f.composer->startRecording(uikit::UIDeviceOrientation::portrait, false);
        EXPECT_EQ(f.composer->videoOrientation(), c.expected);
        f.settle();
        EXPECT_EQ(f.onQueue([&] { return f.composer->made.size(); }), 1u);
        f.stop();
    }
}

TEST(ComposerRecordingTests, WritersThatCannotBeSetUpClearTheFlagAndReport)
{
    // The user is told what failed, not only that something did: the alert's message is
    // followed by the reason (it used to be dropped, the writer's own reason with it).
    struct Case {
        const char* name;
        std::function<void(Fixture&)> breakIt;
        const char* reason;
    } cases[] = {
        {"no back camera output", [](Fixture& f) { f.composer->setBackCameraVideoDataOutput(nullptr); }, "is not available"},
        {"no back microphone output", [](Fixture& f) { f.composer->setBackMicrophoneAudioDataOutput(nullptr); }, "is not available"},
        {"settings refused", [](Fixture& f) { f.composer->codec = "hvc1"; },
            "The movie writer refused the video settings. The video settings need AVVideoCodecKey \"avc1\" (H.264)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.settings->enable(MediaOutput::back);
        c.breakIt(f);
        f.start();
        EXPECT_FALSE(f.composer->isRecording());
        auto errors = f.appErrors.all();
        ASSERT_EQ(errors.size(), 1u);
        const auto plain = toNSError(CameraError::configurationFailed);
        EXPECT_EQ(errors[0].domain(), plain.domain());
        EXPECT_EQ(errors[0].code(), plain.code());
        EXPECT_TRUE(errors[0].localizedDescription().starts_with(plain.localizedDescription() + " ")) << errors[0].localizedDescription();
        EXPECT_NE(errors[0].localizedDescription().find(c.reason), std::string::npos) << errors[0].localizedDescription();
        const auto reason = errors[0].userInfo().find(foundation::NSLocalizedFailureReasonErrorKey);
        ASSERT_NE(reason, errors[0].userInfo().end());
        ASSERT_TRUE(reason->second.text());
        EXPECT_NE(reason->second.text()->find(c.reason), std::string::npos) << *reason->second.text();
        // Nothing is left behind, and frames are not written anywhere.
        EXPECT_TRUE(verorere::FileIndexManager::temporaryMovieFiles().empty());
        f.frame(0);
        EXPECT_FALSE(f.onQueue([&] { return f.composer->lastVideoRecordedEndTime().has_value(); }));
        // Once the cause is gone, the next start works.
        f.composer->codec.reset();
        f.composer->setBackCameraVideoDataOutput(f.rig.backVideo);
        f.composer->setBackMicrophoneAudioDataOutput(f.rig.backAudio);
        f.start();
        EXPECT_TRUE(f.composer->isRecording());
        f.stop();
    }
}

// The outputs of one run (bivista-record's --outputs) replace the saved choice for the movies
// made and for the free-space floor, which counts the movies actually recorded; none returns to
// the saved choice.
TEST(ComposerRecordingTests, RecordingOutputsReplaceTheSavedChoiceForTheMoviesAndTheFloor)
{
    Fixture f; // the saved choice: the composite alone
    using avfoundation::AVFileTypeQuickTimeMovie;
    const auto audio = Composer::recordingAudioSettings(f.rig.backAudio->recommendedAudioSettingsForAssetWriter(AVFileTypeQuickTimeMovie));
    const auto video = Composer::recordingVideoSettings(f.rig.backVideo->recommendedVideoSettingsForAssetWriter(AVFileTypeQuickTimeMovie));
    ASSERT_TRUE(video);
    const auto twoMovies = Composer::freeSpaceFloor(audio, *video, 2, Sound::recorded);
    ASSERT_GT(twoMovies, Composer::freeSpaceFloor(audio, *video, 1, Sound::recorded));
    std::atomic<std::uint64_t> space{twoMovies - 1}; // enough for one movie, not for two
    photos::setAvailableSpaceForTesting([&](const fs::path&) { return std::optional<std::uint64_t>(space.load()); });

    f.composer->setRecordingOutputs(std::vector<MediaOutput>{MediaOutput::back, MediaOutput::front, MediaOutput::back});
    f.start();
    EXPECT_FALSE(f.composer->isRecording());
    EXPECT_EQ(f.appErrors.all().size(), 1u);

    space = twoMovies;
    f.start();
    ASSERT_TRUE(f.composer->isRecording());
    auto made = f.onQueue([&] { return f.composer->made.back(); });
    std::set<MediaOutput> outputs;
    for (const auto& [output, movie] : made->recorders())
        outputs.insert(output);
    EXPECT_EQ(outputs, (std::set<MediaOutput>{MediaOutput::back, MediaOutput::front}));
    for (int i = 0; i < 3; ++i)
        f.frame(i);
    f.stop();
    ASSERT_TRUE(f.savedVideos(2));

    f.composer->setRecordingOutputs(std::nullopt);
    f.start();
    ASSERT_TRUE(f.composer->isRecording());
    made = f.onQueue([&] { return f.composer->made.back(); });
    ASSERT_EQ(made->recorders().size(), 1u);
    EXPECT_TRUE(made->recorders().contains(MediaOutput::composite));
    f.stop();
}

TEST(ComposerRecordingTests, AMutedRecordingStillDrainsTheAudioQueues)
{
    Fixture f;
    f.start(Sound::muted);
    for (int i = 0; i < 10; ++i)
        f.frame(i);
    EXPECT_EQ(f.onQueue([&] { return *f.composer->lastAudioRecordedEndTime(); }), audioTime(15));
    EXPECT_TRUE(f.onQueue([&] { return f.composer->currentFrontAudioSampleBuffers().size() <= 1; }));
    f.stop();
    ASSERT_TRUE(f.savedVideos(1));
    EXPECT_EQ(testing_support::trackCount(f.library->videos.at(0).first.path()), 1);
}

TEST(ComposerRecordingTests, ABusyQueueDropsCameraFramesInsteadOfFallingBehind)
{
    Fixture f;
    f.start();
    // The Composer queue is held up (a slow frame); the cameras go on delivering.
    f.composer->queue()->suspend();
    const int waiting = Composer::kMaxPendingFramesPerCamera;
    for (int i = 0; i < waiting + 4; ++i) {
        f.composer->captureOutput(f.rig.frontVideo, testing_support::syntheticFrame(kWidth, kHeight, i, frameTime(i)), nullptr);
        f.composer->captureOutput(f.rig.backVideo, testing_support::syntheticFrame(kWidth, kHeight, i, frameTime(i)), nullptr);
        f.composer->captureOutput(f.rig.backAudio, testing_support::syntheticTone(kAudioScale, 1, kSamplesPerAudioBuffer, 0, audioTime(i)), nullptr);
    }
    EXPECT_EQ(f.composer->lateBackFrameDropCount(), 4u);
    f.composer->queue()->resume();
    f.settle();
    // The back frames that waited were handled; audio was all kept; later frames flow again.
    EXPECT_EQ(f.onQueue([&] { return *f.composer->lastVideoRecordedEndTime(); }), frameTime(waiting - 1));
    f.frame(waiting + 10);
    EXPECT_EQ(f.onQueue([&] { return *f.composer->lastVideoRecordedEndTime(); }), frameTime(waiting + 10));
    EXPECT_EQ(f.composer->lateBackFrameDropCount(), 4u);
    f.stop();
}

namespace {

// SQLite's own file system with its sleep held at a gate: a connection that waits for a lock (its
// busy handler sleeps between tries) waits from its first sleep on until the gate opens, however
// long that is, and the test hears that it waits. The busy timeout counts the sleeps asked for,
// not the time that passed, so it does not run out meanwhile. Made the default file system, so a
// connection opened while it lives uses it.
class SleepGate {
public:
    SleepGate()
    {
        {
            std::lock_guard lock(s_mutex);
            s_sleepers = 0;
            s_open = false;
        }
        s_base = sqlite3_vfs_find(nullptr);
        s_vfs = *s_base;
        s_vfs.zName = "sleep-gate";
        s_vfs.pNext = nullptr;
        s_vfs.xSleep = &SleepGate::sleep;
        sqlite3_vfs_register(&s_vfs, 1);
    }
    // Opens the gate and puts SQLite's own file system back as the default. A connection opened
    // on the gate's may outlive it: what it points to is static.
    ~SleepGate()
    {
        open();
        sqlite3_vfs_unregister(&s_vfs);
        sqlite3_vfs_register(s_base, 1);
    }
    // True once a connection sleeps at the gate; false when none has within `watchdog`.
    bool waitForASleeper(std::chrono::seconds watchdog)
    {
        std::unique_lock lock(s_mutex);
        return s_changed.wait_for(lock, watchdog, [] { return s_sleepers > 0; });
    }
    void open()
    {
        {
            std::lock_guard lock(s_mutex);
            s_open = true;
        }
        s_changed.notify_all();
    }

private:
    static int sleep(sqlite3_vfs*, int microseconds)
    {
        std::unique_lock lock(s_mutex);
        ++s_sleepers;
        s_changed.notify_all();
        s_changed.wait(lock, [] { return s_open; });
        return microseconds;
    }
    static inline sqlite3_vfs* s_base = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline int s_sleepers = 0;
    static inline bool s_open = false;
};

} // namespace

// Another connection holding the preferences file's write lock used to make a settings write wait
// in SQLite, holding the preferences' own lock, and anything that read those preferences meanwhile
// with it. The write never waits now: with SQLite's sleep shut at the gate, a write that waited for
// the lock would stand still there. The frames go on, the new choice is read at once, and it
// reaches the file once the lock frees.
TEST(ComposerRecordingTests, ASettingsWriteWhileAnotherConnectionHoldsTheLockHoldsUpNoFrame)
{
    // Before the preferences are opened, so that their connection would sleep at the gate.
    SleepGate gate;
    // The composer reads the application's saving choices, kept current by their preferences.
    auto preferences = foundation::UserDefaults::openForTesting("composer-recording-settings");
    App app(preferences, std::make_shared<testing_support::ScriptedLocationSource>());
    app.setEnableSaveComposite(true);
    app.setMirrorFrontCameraInCompositeSaved(true);
    ASSERT_TRUE(preferences->isPersistent());
    Fixture f(app.savingSettings());
    f.start();
    for (int i = 0; i < 3; ++i)
        f.frame(i);

    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(preferences->databasePath().c_str(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::promise<void> written;
    std::thread writer([&] {
        app.setMirrorFrontCameraInCompositeSaved(false);
        written.set_value();
    });
    struct LetTheLockGo {
        sqlite3* blocker;
        SleepGate& gate;
        std::thread& writer;
        ~LetTheLockGo()
        {
            sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(blocker);
            gate.open();
            writer.join();
        }
    };
    std::optional<LetTheLockGo> release(std::in_place, blocker, gate, writer);
    // A watchdog: the write returns at once, but for a write that sleeps at the gate.
    ASSERT_EQ(written.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the write waited for the lock";
    EXPECT_FALSE(gate.waitForASleeper(std::chrono::seconds(0))) << "a connection waited for the lock";

    constexpr int kFrames = 10;
    bool composed = true;
    for (int i = 3; i < 3 + kFrames && composed; ++i)
        for (const auto& [output, sample] : f.deliveriesOf(i)) {
            f.composer->captureOutput(output, sample, nullptr);
            composed = composed && testing_support::drainWithin(*f.composer->queue());
        }
    EXPECT_TRUE(composed);
    f.settle();
    EXPECT_EQ(f.onQueue([&] { return *f.composer->lastVideoRecordedEndTime(); }), frameTime(2 + kFrames));
    EXPECT_FALSE(app.savingSettings()->mirrorFrontCameraInCompositeSaved());

    release.reset();
    EXPECT_TRUE(preferences->synchronize());
    auto stored = foundation::UserDefaults::openForTesting("composer-recording-settings")->object("mirrorFrontCameraInCompositeSaved");
    EXPECT_EQ(stored, foundation::PropertyList(false));
    f.stop();
    ASSERT_TRUE(f.savedVideos(1));
    EXPECT_EQ(videoPacketTimes(f.library->videos.at(0).first.path()).size(), static_cast<std::size_t>(3 + kFrames));
}
