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

#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/AppError.h"
#include "Bivista_Pro/engine/CameraError.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Bivista_Pro/engine/MultiMovieRecorder.h"
#include "Bivista_Pro/engine/ComposerTestSupport.h"
#include "VeRorere/FileIndexManager.h"
#include "VeRorere/PhotoLibraryManager.h"
#include "VeRorere/TemporaryMovie.h"
#include "platform/avfoundation/CaptureFixture.h"
#include "platform/avfoundation/SyntheticMedia.h"
#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/photos/AvailableSpace.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"
#include "tests/support/MovieReader.h"
#include "support/LogCapture.h"
#include "support/scripted/ScriptedLocationSource.h"

using namespace bivista;
using avfoundation::AVCaptureVideoOrientation;
using coremedia::CMSampleBufferRef;
using coremedia::CMTime;
using coremedia::CMTimeMake;
namespace fs = std::filesystem;

using composer_testing::ErrorWatch;
using composer_testing::FakeLibrary;
using composer_testing::LibraryLog;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 112;
constexpr std::int64_t kStartSeconds = 100;
constexpr int kAudioScale = 48000;
constexpr int kSamplesPerAudioBuffer = 1024; // about 21 ms
constexpr int kSamplesPerFrame = 1600;       // 30 frames per second

CMTime frameTime(int frame) { return CMTimeMake(kStartSeconds * kAudioScale + std::int64_t{frame} * kSamplesPerFrame, kAudioScale); }
CMTime audioTime(int buffer)
{
    return CMTimeMake(kStartSeconds * kAudioScale + std::int64_t{buffer} * kSamplesPerAudioBuffer, kAudioScale);
}

// A recording of stopped writers whose results are held back until the test lets them go, and
// optionally turned into failures, as a writer that failed while finishing reports them.
class HeldMultiMovieRecorder : public MultiMovieRecorder, public std::enable_shared_from_this<HeldMultiMovieRecorder> {
public:
    using MultiMovieRecorder::MultiMovieRecorder;
    bool failAtFinish = false;
    std::mutex mutex;
    std::vector<std::pair<std::function<void(MovieResult)>, MovieResult>> held;
    bool holding = true;
    std::atomic<int> finishing{0};

    void stopRecording(std::function<void(MovieResult)> completion) override
    {
        // Only a writer that has started answers.
        for (const auto& [output, movie] : recorders()) {
            auto writer = movie->assetWriter();
            finishing += writer && writer->status() != avfoundation::AVAssetWriterStatus::unknown;
        }
        // The writers finish on their own threads, possibly after the test let go of the composer
        // and its recorders: the completion keeps this recorder alive until it has run.
        MultiMovieRecorder::stopRecording([this, self = shared_from_this(), completion](MovieResult result) {
            struct Answered {
                std::atomic<int>& finishing;
                ~Answered() { --finishing; }
            } answered{finishing};
            if (failAtFinish && result)
                result = std::unexpected(foundation::NSError::withDescription("AVFoundationErrorDomain", -11800, "The movie could not be completed."));
            std::unique_lock lock(mutex);
            if (holding) {
                held.emplace_back(completion, std::move(result));
                return;
            }
            lock.unlock();
            completion(std::move(result));
        });
    }
    // Whether every writer stopped so far has answered (held or passed on).
    bool answered() const { return finishing.load() == 0; }
    std::size_t heldCount()
    {
        std::lock_guard lock(mutex);
        return held.size();
    }
    void release()
    {
        std::vector<std::pair<std::function<void(MovieResult)>, MovieResult>> out;
        {
            std::lock_guard lock(mutex);
            holding = false;
            out.swap(held);
        }
        for (auto& [completion, result] : out)
            completion(std::move(result));
    }
};

// The composer with small movies (the pictures of the tests are small), and the writers made
// observable.
class RecordingComposer : public Composer {
public:
    RecordingComposer(std::shared_ptr<coreimage::CIContext> context, std::shared_ptr<const LayoutManager> layout,
        std::shared_ptr<const SavingSettings> settings)
        : Composer(std::move(context), std::move(layout), std::move(settings), &LayoutComposition::loadMainBundleAsset) {}

    std::optional<std::string> codec;  // replaces the recommended codec (a refused one fails the set-up)
    bool holdResults = false;
    bool failAtFinish = false;
    std::vector<std::shared_ptr<HeldMultiMovieRecorder>> made; // Composer queue
    foundation::Dictionary lastAudioSettings;                  // Composer queue

protected:
    RecordingSettings recordingSettings() const override
    {
        auto settings = Composer::recordingSettings();
        if (settings.video) {
            (*settings.video)[avfoundation::AVVideoWidthKey] = kWidth;
            (*settings.video)[avfoundation::AVVideoHeightKey] = kHeight;
            if (codec)
                (*settings.video)[avfoundation::AVVideoCodecKey] = *codec;
        }
        return settings;
    }
    std::shared_ptr<MultiMovieRecorder> makeMovieRecorder(foundation::Dictionary audio, foundation::Dictionary video,
        avfoundation::CGAffineTransform transform, const std::vector<MediaOutput>& outputs,
        std::optional<corelocation::CLLocation> location, Sound sound) override
    {
        lastAudioSettings = audio;
        auto recorder = std::make_shared<HeldMultiMovieRecorder>(audio, video, transform, outputs, location, sound);
        recorder->holding = holdResults;
        recorder->failAtFinish = failAtFinish;
        made.push_back(recorder);
        return recorder;
    }
};

corelocation::CLLocation place(double latitude, double longitude)
{
    corelocation::CLLocation location;
    location.coordinate = {latitude, longitude};
    location.altitude = 10;
    return location;
}

using testing_support::videoPacketTimes;

int countWhere(const std::vector<std::string>& lines, const std::string& prefix)
{
    int n = 0;
    for (const auto& line : lines)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

struct Fixture {
    foundation::ManualRunLoop loop;
    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::openForTesting("composer-recording-tests");
    std::shared_ptr<LayoutManager> layout = std::make_shared<LayoutManager>(defaults);
    // The composite alone, the front camera mirrored in it, as the application starts.
    std::shared_ptr<SavingSettings> settings = std::make_shared<SavingSettings>();
    std::shared_ptr<coreimage::CIContext> context = std::make_shared<coreimage::CIContext>();
    std::shared_ptr<RecordingComposer> composer;
    capture_testing::Rig rig;
    std::shared_ptr<LibraryLog> library = std::make_shared<LibraryLog>();
    std::shared_ptr<kykit::KyLocationManager> locations = kykit::KyLocationManager::create();
    std::shared_ptr<testing_support::LogCapture> logs = testing_support::LogCapture::install();
    ErrorWatch appErrors;
    int nextAudio = 0;

    // The composer reads `composerSettings` when given, else the fixture's own `settings`.
    explicit Fixture(std::shared_ptr<const SavingSettings> composerSettings = {})
        : composer(std::make_shared<RecordingComposer>(context, layout, composerSettings ? composerSettings : settings))
    {
        std::string problem;
        EXPECT_TRUE(rig.wire(problem)) << problem;
        layout->setLayout(LayoutMode::sbs1_1);
        composer->setBackCameraVideoDataOutput(rig.backVideo);
        composer->setFrontCameraVideoDataOutput(rig.frontVideo);
        composer->setBackMicrophoneAudioDataOutput(rig.backAudio);
        composer->setFrontMicrophoneAudioDataOutput(rig.frontAudio);
        composer->setPhotoLibraryFactory([log = library] { return std::make_shared<FakeLibrary>(log); });
        App::shared().setLocationManager(locations);
        locations->setLatestLocation(std::nullopt);
        photos::setAvailableSpaceForTesting({});
    }
    ~Fixture()
    {
        // A writer still finishing would answer into the next test (or into the program's end).
        settle();
        auto made = composer->queue()->sync([&] { return composer->made; });
        EXPECT_TRUE(std::ranges::all_of(made, [](const auto& recorder) { return recorder->answered(); }));
        photos::setAvailableSpaceForTesting({});
        logs->uninstall();
        for (const auto& url : verorere::FileIndexManager::temporaryMovieFiles())
            fs::remove(url.path());
    }

    template <class F>
    auto onQueue(F&& f)
    {
        return composer->queue()->sync(std::forward<F>(f));
    }
    // The Composer queue and the queues of every writer it made, settled together: the writers
    // encode what they were given, a writer's failure stops the recording on the Composer queue,
    // and the completions of finished movies (on the writers' queues) save them.
    void settle()
    {
        for (std::size_t settled = 0;;) {
            auto queues = onQueue([&] {
                std::vector<std::shared_ptr<foundation::DispatchQueue>> found{composer->queue()};
                for (const auto& recorder : composer->made)
                    for (const auto& [output, movie] : recorder->recorders())
                        if (auto writer = movie->assetWriter())
                            found.push_back(writer->queue());
                return found;
            });
            // Writers made while the last ones settled are settled in another round.
            if (queues.size() == settled)
                return;
            settled = queues.size();
            loop.drain(queues);
        }
    }

    void start(Sound sound = Sound::recorded, std::optional<uikit::UIDeviceOrientation> orientation = uikit::UIDeviceOrientation::portrait)
    {
        composer->startRecording(orientation, sound == Sound::muted);
        settle();
    }
    // As the camera manager stops: the flag on its queue, then the writers on the Composer queue.
    void stop()
    {
        composer->setIsRecording(false);
        composer->queue()->async([c = composer] { c->stopRecording(); });
        settle();
    }

    // The manual pump: the microphones' audio up to the frame's time (both directions), then a
    // front frame and a back frame; everything settles after each delivery.
    void deliver(const std::shared_ptr<avfoundation::AVCaptureOutput>& output, const CMSampleBufferRef& sample)
    {
        composer->captureOutput(output, sample, nullptr);
        settle();
    }
    using Delivery = std::pair<std::shared_ptr<avfoundation::AVCaptureOutput>, CMSampleBufferRef>;
    // What the cameras deliver for frame `index`, in order: the microphones' sound up to its time
    // (both, buffer by buffer), then the front picture and the back one.
    std::vector<Delivery> deliveriesOf(int index, bool backDelivers = true)
    {
        std::vector<Delivery> deliveries;
        for (; audioTime(nextAudio) <= frameTime(index); ++nextAudio)
            for (const auto& microphone : {rig.backAudio, rig.frontAudio})
                deliveries.emplace_back(microphone, testing_support::syntheticTone(kAudioScale, 1, kSamplesPerAudioBuffer,
                                                        std::int64_t{nextAudio} * kSamplesPerAudioBuffer, audioTime(nextAudio)));
        deliveries.emplace_back(rig.frontVideo, testing_support::syntheticFrame(kWidth, kHeight, index, frameTime(index)));
        if (backDelivers)
            deliveries.emplace_back(rig.backVideo, testing_support::syntheticFrame(kWidth, kHeight, index, frameTime(index)));
        return deliveries;
    }
    void frame(int index, bool backDelivers = true)
    {
        for (const auto& [output, sample] : deliveriesOf(index, backDelivers))
            deliver(output, sample);
    }
    // Every movie stopped so far has answered (settled with the writers); whether the library
    // holds `count` of them.
    bool savedVideos(std::size_t count)
    {
        settle();
        return library->videoCount() >= count;
    }
};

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
    // that one buffer leaves an audio gap of 0.512 s, below the video gap of 0.533 s.
    auto console = f.logs->consoleLines();
    EXPECT_EQ(countWhere(console, "Significant lag at currentVideoTime: "), 1);
    EXPECT_NE(std::find(console.begin(), console.end(),
                  "Significant lag at currentVideoTime: 101.53, lastVideoRecordedTime=101.0, lastAudioRecordedEndTime=101.0"),
        console.end());
    EXPECT_NE(std::find(console.begin(), console.end(), "Offset OK. Breaking loop."), console.end());
    EXPECT_NE(std::find(console.begin(), console.end(), "currentBackAudioSampleBuffers count 1, front 1"), console.end());
    EXPECT_EQ(countWhere(f.logs->messages(), "⚠️ There is a newOffset of "), 1);
    EXPECT_TRUE(f.logs->contains("⚠️ There is a newOffset of 0.51s! Now total offset is 0.51s."));
    EXPECT_EQ(f.composer->driftCorrectionCount(), 1u);
    EXPECT_EQ(f.onQueue([&] { return *f.composer->offset(); }), CMTimeMake(24576, kAudioScale));

    // The movie: every frame, in strictly increasing time, the gap closed up to the one frame
    // that stands for it.
    auto movie = f.library->videos.at(0).first.path();
    auto times = videoPacketTimes(movie);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(written));
    for (std::size_t i = 1; i < times.size(); ++i)
        ASSERT_GT(times[i], times[i - 1]) << "packet " << i;
    EXPECT_NEAR(times[31] - times[30], 16.0 / 30 - 0.512, 0.002);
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

TEST(ComposerRecordingTests, EachRecordingIsSavedWithItsOwnLocation)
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
TEST(ComposerRecordingTests, AMovieStaysHeldUntilTheLibraryHasAnswered)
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

TEST(ComposerRecordingTests, AFailedMovieIsReportedAndKeptForRecovery)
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

TEST(ComposerRecordingTests, AFailedSaveIsLoggedAndPosted)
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

TEST(ComposerRecordingTests, RunningOutOfSpaceStopsTheRecordingAndSavesIt)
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
TEST(ComposerRecordingTests, ASecondStopSavesNothingTwice)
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
TEST(ComposerRecordingTests, AFailedWriteStopsTheRecordingAtOnceAndSavesWhatWasWritten)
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
