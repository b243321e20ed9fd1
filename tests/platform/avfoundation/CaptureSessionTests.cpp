/*
 * Tests a capture session built by the Rig fixture, mostly against a manual run loop. A typical
 * test wires the rig, starts the session, advances simulated time with loop.advance, pushes
 * pictures or sound through with pumpVideo or pumpAudio, then calls rig.drain and inspects what
 * the recorder received per output. Pictures carry a frame code, read with readFrameCode, that
 * gives the frame number, the camera index and the start and step of the code row, so turning and
 * mirroring are checked from the pixels themselves. Profiles edited from the embedded default JSON
 * and then installed script costs, failures and sources. Notification observers and observation
 * callbacks capture errors, route changes and state changes.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>

#include "platform/avfoundation/AVAudioSession.h"
#include "platform/avfoundation/AVOutputSettings.h"
#include "platform/avfoundation/CaptureTestPattern.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/platform/avfoundation/CaptureFixture.h"

using namespace avfoundation;
using capture_testing::Rig;

namespace {

// Rescales to a timescale of one billion so the value is in nanoseconds and can be compared with
// Clock::monotonicNanos readings; for example, a time of 3 at timescale 30 becomes 100000000.
std::int64_t nanosOf(coremedia::CMTime t)
{
    return coremedia::CMTimeConvertScale(t, 1'000'000'000).value;
}

// The frequency of a mono 16-bit tone, from its zero crossings.
double toneFrequency(const coremedia::CMSampleBuffer& buffer, double sampleRate)
{
    auto data = buffer.audioData();
    // Reads the buffer's bytes as packed signed 16-bit samples, so this is only meaningful for
    // mono 16-bit audio.
    const auto* samples = reinterpret_cast<const std::int16_t*>(data->data());
    auto n = static_cast<std::size_t>(buffer.numSamples());
    int crossings = 0;
    // A sine changes sign twice per period, so crossings / 2 counts cycles and dividing by the
    // duration n / sampleRate gives hertz; for example, 1024 samples at 48000 Hz last about 21.3
    // ms, a 660 Hz tone makes about 28 crossings, and 14 / 0.0213 ≈ 656 Hz.
    for (std::size_t i = 1; i < n; ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings / 2.0 / (static_cast<double>(n) / sampleRate);
}

} // namespace

TEST(CaptureSessionTests, HandBuiltSessionDeliversTurnedMirroredPicturesAndSoundOnOneClock)
{
    foundation::ManualRunLoop loop;
    Rig rig;
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    // The graph must be wired before starting, or the pumps below have no connections to deliver
    // through.
    rig.session->startRunning();
    ASSERT_TRUE(rig.session->isRunning());

    std::vector<std::int64_t> clockAt;
    // Each tick advances by one 30 fps frame and reads the clock before pumping, because every
    // buffer pumped in that tick must be stamped with exactly that reading.
    for (int i = 0; i < 3; ++i) {
        loop.advance(1.0 / 30);
        clockAt.push_back(foundation::Clock::current().monotonicNanos());
        // The expected 4 is one picture per camera plus one buffer for each of the two audio
        // outputs that the single microphone feeds.
        EXPECT_EQ(rig.session->pumpVideo(rig.back) + rig.session->pumpVideo(rig.front) + rig.session->pumpAudio(rig.microphone), 4);
    }
    // Deliveries go through queues, so the recorder only sees them after the drain.
    rig.drain();

    struct Expectation {
        std::shared_ptr<AVCaptureOutput> output;
        int cameraIndex;
        int startX, stepY; // portrait: the code runs down the right edge, or the left one when mirrored
    };
    // An unmirrored portrait picture starts its code at x = width − 1, which is 1079 for 1080
    // pixels; the front camera's 0 is the mirrored start.
    const Expectation cameras[] = {
        {rig.backVideo, rig.back->profileIndex(), 1079, 1},
        {rig.frontVideo, rig.front->profileIndex(), 0, 1},
    };
    for (const auto& camera : cameras) {
        auto frames = rig.recorder->from(camera.output);
        ASSERT_EQ(frames.size(), 3u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            auto image = frames[i].buffer->imageBuffer();
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width(), 1080);
            EXPECT_EQ(image->height(), 1920);
            auto code = readFrameCode(*image);
            ASSERT_TRUE(code) << "no frame code in picture " << i;
            // Frame numbers count separately for each camera from 0, so both cameras show 0, 1 and
            // 2.
            EXPECT_EQ(code->frameNumber, i);
            EXPECT_EQ(code->cameraIndex, camera.cameraIndex);
            EXPECT_EQ(code->startX, camera.startX);
            EXPECT_EQ(code->startY, 0);
            EXPECT_EQ(code->stepX, 0);
            EXPECT_EQ(code->stepY, camera.stepY);
            // The picture time must equal the clock reading of its tick to the nanosecond, not
            // merely be close to it.
            EXPECT_EQ(nanosOf(frames[i].buffer->presentationTimeStamp()), clockAt[i]);
        }
    }
    // The two cameras must differ in index, or the cameraIndex checks above could not tell their
    // pictures apart.
    EXPECT_NE(rig.back->profileIndex(), rig.front->profileIndex());

    const struct {
        std::shared_ptr<AVCaptureOutput> output;
        double tone;
    } microphones[] = {{rig.backAudio, 660}, {rig.frontAudio, 880}};
    for (const auto& mic : microphones) {
        auto buffers = rig.recorder->from(mic.output);
        ASSERT_EQ(buffers.size(), 3u);
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            const auto& b = *buffers[i].buffer;
            EXPECT_EQ(b.numSamples(), kAudioBufferFrames);
            // The buffer ends at the reading of the same clock that stamped the pictures.
            EXPECT_NEAR(static_cast<double>(nanosOf(b.presentationTimeStamp() + b.duration())), static_cast<double>(clockAt[i]), 1.0);
            // The 8 % tolerance, about ±53 Hz for 660 Hz, allows for the coarseness of counting
            // crossings over one short buffer.
            EXPECT_NEAR(toneFrequency(b, 48000), mic.tone, mic.tone * 0.08);
        }
    }
    // The connection meters the sound it passes: a loud tone reads above −20 dB on its first
    // channel.
    EXPECT_GT(rig.backAudioConnection->audioChannels().at(0)->averagePowerLevel(), -20.f);
    rig.session->stopRunning();
}

TEST(CaptureSessionTests, PicturesAreTurnedAndMirroredAsTheConnectionSays)
{
    foundation::ManualRunLoop loop;
    Rig rig;
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    ASSERT_TRUE(rig.back->lockForConfiguration());
    rig.back->setActiveFormat(rig.back->formats().front()); // 640 × 480 keeps the test quick
    rig.back->unlockForConfiguration();
    // Automatic mirroring is switched off so that setVideoMirrored alone decides each case below.
    rig.backConnection->setAutomaticallyAdjustsVideoMirroring(false);
    rig.session->startRunning();

    // Worked cases for 640 × 480: landscapeRight is the sensor picture itself, with the code at
    // (0,0) stepping +x. Mirroring starts it at x 639 stepping −x. Portrait swaps the sizes to 480
    // × 640 and runs the code down column 479. LandscapeLeft turns it half round, starting at
    // (639,479) stepping −x. PortraitUpsideDown runs the code up from row 639.
    const int w = 640, h = 480;
    struct Case {
        AVCaptureVideoOrientation orientation;
        bool mirrored;
        int width, height, startX, startY, stepX, stepY;
    } cases[] = {
        {AVCaptureVideoOrientation::landscapeRight, false, w, h, 0, 0, 1, 0},
        {AVCaptureVideoOrientation::landscapeRight, true, w, h, w - 1, 0, -1, 0},
        {AVCaptureVideoOrientation::portrait, false, h, w, h - 1, 0, 0, 1},
        {AVCaptureVideoOrientation::portrait, true, h, w, 0, 0, 0, 1},
        {AVCaptureVideoOrientation::landscapeLeft, false, w, h, w - 1, h - 1, -1, 0},
        {AVCaptureVideoOrientation::landscapeLeft, true, w, h, 0, h - 1, 1, 0},
        {AVCaptureVideoOrientation::portraitUpsideDown, false, h, w, 0, w - 1, 0, -1},
        {AVCaptureVideoOrientation::portraitUpsideDown, true, h, w, h - 1, w - 1, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "orientation " << static_cast<int>(c.orientation) << " mirrored " << c.mirrored);
        rig.backConnection->setVideoOrientation(c.orientation);
        rig.backConnection->setVideoMirrored(c.mirrored);
        // Exactly one picture is captured per case and drained before reading, so frames.back() is
        // the one made under this case's settings.
        loop.advance(1.0 / 30);
        ASSERT_EQ(rig.session->pumpVideo(rig.back), 1);
        rig.drain();
        auto frames = rig.recorder->from(rig.backVideo);
        auto image = frames.back().buffer->imageBuffer();
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        auto code = readFrameCode(*image);
        ASSERT_TRUE(code);
        // Frame numbers keep counting across cases from the start of the session, so the newest
        // picture's number is its index among all frames received.
        EXPECT_EQ(code->frameNumber, frames.size() - 1);
        EXPECT_EQ(code->startX, c.startX);
        EXPECT_EQ(code->startY, c.startY);
        EXPECT_EQ(code->stepX, c.stepX);
        EXPECT_EQ(code->stepY, c.stepY);
    }
}

TEST(CaptureSessionTests, ChangesInsideAConfigurationBlockReachThePumpAtTheOutermostCommit)
{
    foundation::ManualRunLoop loop;
    Rig rig;
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    rig.session->startRunning();

    // Outside a configuration block the removal applies at once: the pump finds nothing to
    // deliver, the output loses its connection and the connection goes inactive.
    rig.session->removeConnection(rig.backConnection);
    EXPECT_EQ(rig.session->pumpVideo(rig.back), 0);
    EXPECT_TRUE(rig.backVideo->connections().empty());
    EXPECT_FALSE(rig.backConnection->isActive());

    // The new connection reuses the removed connection's input ports and output, so it rebuilds
    // the same path.
    auto again = AVCaptureConnection::create(rig.backConnection->inputPorts(), rig.backVideo);
    rig.session->beginConfiguration();
    // Blocks nest, so the first commitConfiguration only closes the inner one and applies nothing.
    rig.session->beginConfiguration();
    ASSERT_TRUE(rig.session->canAddConnection(again));
    rig.session->addConnection(again);
    rig.session->commitConfiguration();
    EXPECT_EQ(rig.session->pumpVideo(rig.back), 0) << "the pump still follows the graph of before the outer block";
    rig.session->commitConfiguration();
    // Only the outer commit hands the new graph to the pump, which then delivers one picture
    // again.
    EXPECT_EQ(rig.session->pumpVideo(rig.back), 1);
}

TEST(CaptureSessionTests, RemovingAnInputTakesItsConnectionsAlong)
{
    Rig rig;
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    auto input = rig.backConnection->inputPorts().front()->input();
    rig.session->removeInput(input);
    // Removing the back camera's input drops only its video connection, which leaves three
    // connections.
    EXPECT_EQ(rig.session->connections().size(), 3u);
    EXPECT_TRUE(rig.backVideo->connections().empty());
    // A second input of a device already in the session is refused.
    auto again = AVCaptureDeviceInput::create(rig.front);
    ASSERT_TRUE(again);
    EXPECT_FALSE(rig.session->canAddInput(*again));
    // A second connection to an output that already has one is refused.
    auto extra = AVCaptureConnection::create({rig.frontConnection->inputPorts().front()}, rig.frontVideo);
    EXPECT_FALSE(rig.session->canAddConnection(extra));
}

namespace {

// Stays inside its first video callback until released.
class BlockingRecorder : public capture_testing::Recorder {
public:
    // The picture is recorded before blocking, so frame 0 counts as delivered even while its
    // callback is still held.
    void captureOutput(const std::shared_ptr<AVCaptureOutput>& output, const coremedia::CMSampleBufferRef& buffer,
        const std::shared_ptr<AVCaptureConnection>& connection) override
    {
        Recorder::captureOutput(output, buffer, connection);
        // exchange makes exactly one call, the first, block, even if callbacks overlap; every
        // later call returns at once.
        if (first.exchange(false)) {
            entered.set_value();
            release.get_future().wait();
        }
    }
    std::atomic<bool> first{true};
    // Single-use signals: entered tells the test that the callback is inside, and release lets it
    // return; each may be set only once.
    std::promise<void> entered;
    std::promise<void> release;
};

// Entries with no image, such as audio buffers or dropped pictures, are skipped; every picture
// left is assumed to carry a readable frame code.
std::vector<std::uint32_t> frameNumbers(const std::vector<capture_testing::Received>& received)
{
    std::vector<std::uint32_t> numbers;
    for (const auto& r : received)
        if (auto image = r.buffer->imageBuffer())
            numbers.push_back(readFrameCode(*image)->frameNumber);
    return numbers;
}

} // namespace

TEST(CaptureSessionTests, LateFramesAreThoseBehindABusyDelegateAndAPictureAlreadyWaitingUnlessAskedToQueue)
{
    foundation::ManualRunLoop loop;
    for (bool discard : {true, false}) {
        SCOPED_TRACE(discard);
        Rig rig;
        auto recorder = std::make_shared<BlockingRecorder>();
        // The blocking recorder must replace the default one before wire, so that it becomes the
        // delegate that the outputs call.
        rig.recorder = recorder;
        std::string problem;
        ASSERT_TRUE(rig.wire(problem)) << problem;
        rig.backVideo->setAlwaysDiscardsLateVideoFrames(discard);
        rig.session->startRunning();
        auto pump = [&] {
            loop.advance(1.0 / 30);
            rig.session->pumpVideo(rig.back);
        };
        pump();
        // Waiting until the callback for frame 0 is entered makes certain that the next pumps find
        // the delegate busy.
        recorder->entered.get_future().wait();
        pump(); // captured while the delegate is inside its callback for frame 0: waits behind it
        pump(); // frame 1 already waits: late
        // Frame 1 still waits, so frame 3 is late as well.
        pump();
        // Releasing lets frame 0's callback return, and the drain then delivers frame 1, which was
        // waiting.
        recorder->release.set_value();
        rig.drain();
        pump(); // the delegate is free again
        rig.drain();
        auto delivered = rig.recorder->from(rig.backVideo);
        if (discard) {
            // Traced with discarding: 0 is delivered at once, 1 waits behind it, 2 and 3 are
            // dropped as late, and 4 arrives once the delegate is free.
            EXPECT_EQ(frameNumbers(delivered), (std::vector<std::uint32_t> {0, 1, 4}));
            ASSERT_EQ(rig.recorder->dropped.size(), 2u);
            EXPECT_FALSE(rig.recorder->dropped[0].buffer->imageBuffer()) << "a dropped picture carries no image";
            EXPECT_TRUE(rig.recorder->dropped[0].buffer->presentationTimeStamp().isValid());
            EXPECT_EQ(rig.backVideo->droppedCount(), 2u);
        } else {
            // With queueing, late pictures wait instead of being dropped, so all five arrive in
            // capture order.
            EXPECT_EQ(frameNumbers(delivered), (std::vector<std::uint32_t> {0, 1, 2, 3, 4}));
            EXPECT_TRUE(rig.recorder->dropped.empty());
        }
        rig.session->stopRunning();
    }
}

TEST(CaptureSessionTests, PicturesWaitingForTheirQueueAreKeptUpToALimit)
{
    // A stalled queue is not a busy delegate: the first pictures wait and are delivered in order,
    // later ones are dropped so the stall cannot hoard the camera's buffers.
    foundation::ManualRunLoop loop;
    Rig rig;
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    rig.session->startRunning();
    // A suspended queue holds back every delivery, so captured pictures pile up waiting for it.
    rig.videoQueue->suspend();
    const int kept = AVCaptureVideoDataOutput::kMaxWaitingVideoFrames;
    // Two more pictures than the limit are captured: the first kMaxWaitingVideoFrames wait, and
    // the last two find the limit reached and are dropped.
    for (int i = 0; i < kept + 2; ++i) {
        loop.advance(1.0 / 30);
        rig.session->pumpVideo(rig.back);
    }
    // The queue must be resumed before draining, or the waiting pictures would never be delivered.
    rig.videoQueue->resume();
    rig.drain();
    std::vector<std::uint32_t> expected(kept);
    // The expected numbers are 0 through kept − 1 in order, because the kept pictures are the
    // earliest ones.
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(frameNumbers(rig.recorder->from(rig.backVideo)), expected);
    EXPECT_EQ(rig.backVideo->droppedCount(), 2u);
    rig.session->stopRunning();
}

TEST(CaptureSessionTests, RecommendedSettingsFollowTheConnectionAndTheSource)
{
    Rig rig;
    std::string problem;
    EXPECT_FALSE(rig.backVideo->recommendedVideoSettingsForAssetWriter(AVFileTypeQuickTimeMovie)) << "no connection yet";
    ASSERT_TRUE(rig.wire(problem)) << problem;
    auto video = rig.backVideo->recommendedVideoSettingsForAssetWriter(AVFileTypeQuickTimeMovie);
    ASSERT_TRUE(video);
    // The sizes follow the connection's portrait output, 1080 × 1920, and not the camera's 1920 ×
    // 1080 format.
    EXPECT_EQ(*video, recommendedVideoSettings(1080, 1920, 30));
    auto audio = rig.backAudio->recommendedAudioSettingsForAssetWriter(AVFileTypeQuickTimeMovie);
    ASSERT_TRUE(audio);
    EXPECT_EQ(*audio, recommendedAudioSettings(48000, 1));
    // Settings are given only for the QuickTime movie type; another file type yields none.
    EXPECT_FALSE(rig.backVideo->recommendedVideoSettingsForAssetWriter("public.mpeg-4"));
}

TEST(CaptureSessionTests, CostsFollowTheModelAndItsScriptedOverride)
{
    Rig rig;
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    // Two cameras at 1920 × 1080 and 30 frames per second use the whole default budget.
    EXPECT_FLOAT_EQ(rig.session->hardwareCost(), 1.0f);
    ASSERT_TRUE(rig.front->lockForConfiguration());
    rig.front->setActiveFormat(rig.front->formats().front());
    rig.front->unlockForConfiguration();
    // Worked: with the front camera at 640 × 480 the cost is (2073600 + 307200) / 4147200 ≈ 0.574
    // of the budget.
    EXPECT_FLOAT_EQ(rig.session->hardwareCost(), static_cast<float>((1920.0 * 1080 + 640.0 * 480) / (2 * 1920.0 * 1080)));
    auto input = std::dynamic_pointer_cast<AVCaptureDeviceInput>(rig.backConnection->inputPorts().front()->input());
    // A minimum frame duration of 1/20 runs the back camera at 20 fps, and the pressure cost
    // weights each camera by its rate: (2073600·20 + 307200·30) / (4147200·30) ≈ 0.407.
    input->setVideoMinFrameDurationOverride(coremedia::CMTimeMake(1, 20));
    EXPECT_FLOAT_EQ(rig.session->systemPressureCost(),
        static_cast<float>((1920.0 * 1080 * 20 + 640.0 * 480 * 30) / (2 * 1920.0 * 1080 * 30)));

    auto json = DeviceProfile::embeddedDefaultJSON();
    // A scripted hardwareCost replaces the computed value, and the change reaches the
    // already-wired session as soon as the profile is installed.
    json["cost"]["hardwareCost"] = 1.5;
    auto profile = DeviceProfile::parse(json, "scripted");
    ASSERT_TRUE(profile) << profile.error().localizedDescription();
    DeviceProfile::install(*profile);
    EXPECT_FLOAT_EQ(rig.session->hardwareCost(), 1.5f);
}

TEST(CaptureSessionTests, RunningStateIsObservableAndAStartFailureIsReported)
{
    foundation::ManualRunLoop loop;
    Rig rig;
    std::vector<bool> seen;
    // The observation stays active only while its token is held, so the token is kept until the
    // end of the test.
    auto observation = rig.session->observeIsRunning([&](const bool& running) { seen.push_back(running); });
    rig.session->startRunning();
    rig.session->stopRunning();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    auto json = DeviceProfile::embeddedDefaultJSON();
    // With this failure scripted, startRunning posts a runtime error notification for the session,
    // and the session stays stopped.
    json["fail"]["runtimeErrorOnStart"] = AVErrorMediaServicesWereReset;
    DeviceProfile::install(*DeviceProfile::parse(json, "failing"));
    std::optional<long> code;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(AVCaptureSessionRuntimeErrorNotification,
        rig.session.get(), nullptr, [&](const foundation::Notification& n) {
            if (const auto* e = n.value<foundation::NSError>(AVCaptureSessionErrorKey))
                code = e->code();
        });
    rig.session->startRunning();
    EXPECT_FALSE(rig.session->isRunning());
    EXPECT_EQ(code, AVErrorMediaServicesWereReset);
}

TEST(CaptureSessionTests, AudioSessionRoutesToAPluggedHeadsetAndBack)
{
    foundation::ManualRunLoop loop;
    auto& audio = AVAudioSession::sharedInstance();
    std::vector<std::uint64_t> reasons;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(AVAudioSessionRouteChangeNotification,
        [&](const foundation::Notification& n) {
            if (const auto* r = n.value<std::uint64_t>(AVAudioSessionRouteChangeReasonKey))
                reasons.push_back(*r);
        });
    // Before any plugging, the only available input is the built-in microphone, which is also the
    // current route.
    ASSERT_TRUE(audio.availableInputs());
    EXPECT_EQ(audio.availableInputs()->size(), 1u);
    EXPECT_EQ(audio.currentRoute().inputs.at(0).portType, AVAudioSessionPortBuiltInMic);

    Rig rig;
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    rig.session->startRunning();

    // A plugged headset becomes the current input right away, without needing to be preferred.
    ASSERT_TRUE(audio.plugInput("wired-headset"));
    EXPECT_EQ(audio.availableInputs()->size(), 2u);
    EXPECT_EQ(audio.currentRoute().inputs.at(0).portType, AVAudioSessionPortHeadsetMic);
    // Time is advanced before pumping so that there is sound to capture.
    loop.advance(0.1);
    rig.session->pumpAudio(rig.microphone);
    rig.drain();
    // Every port now carries the headset's sound.
    EXPECT_NEAR(toneFrequency(*rig.recorder->from(rig.backAudio).back().buffer, 48000), 330, 30);
    EXPECT_NEAR(toneFrequency(*rig.recorder->from(rig.frontAudio).back().buffer, 48000), 330, 30);

    // A preferred built-in microphone wins over the headset.
    auto builtIn = audio.availableInputs()->at(0);
    ASSERT_TRUE(audio.setPreferredInput(builtIn));
    EXPECT_EQ(audio.currentRoute().inputs.at(0), builtIn);

    ASSERT_TRUE(audio.unplugInput("wired-headset"));
    // Once the headset is unplugged, it can no longer be chosen as the preferred input.
    EXPECT_FALSE(audio.setPreferredInput(AVAudioSessionPortDescription{AVAudioSessionPortHeadsetMic, "Headset Microphone", "wired-headset"}));
    ASSERT_TRUE(audio.setCategory(AVAudioSessionCategoryPlayAndRecord, AVAudioSessionModeVideoRecording,
        AVAudioSessionCategoryOptionAllowBluetooth));
    EXPECT_EQ(reasons, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(audio.mode(), AVAudioSessionModeVideoRecording);
}

TEST(CaptureSessionTests, CameraAuthorisationComesFromThePlatformSettings)
{
    EXPECT_EQ(AVCaptureDevice::authorizationStatus(AVMediaType::video), AVAuthorizationStatus::authorized);
    auto camera = AVCaptureDevice::defaultDevice(AVMediaType::video);
    ASSERT_TRUE(camera);

    // The environment variable overrides the camera's authorization. A denied camera makes input
    // creation fail with the error code checked below, while audio authorization is unaffected.
    setenv("BIVISTA_CAMERAAUTHORIZATION", "denied", 1);
    EXPECT_EQ(AVCaptureDevice::authorizationStatus(AVMediaType::video), AVAuthorizationStatus::denied);
    auto refused = AVCaptureDeviceInput::create(camera);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), -11852);
    EXPECT_EQ(AVCaptureDevice::authorizationStatus(AVMediaType::audio), AVAuthorizationStatus::authorized);

    setenv("BIVISTA_CAMERAAUTHORIZATION", "notDetermined", 1);
    // With the status not yet determined, requestAccess takes the scripted answer, calls back with
    // false and leaves the status denied.
    setenv("BIVISTA_CAMERAPERMISSIONANSWER", "false", 1);
    std::promise<bool> answer;
    AVCaptureDevice::requestAccess(AVMediaType::video, [&](bool granted) { answer.set_value(granted); });
    EXPECT_FALSE(answer.get_future().get());
    EXPECT_EQ(AVCaptureDevice::authorizationStatus(AVMediaType::video), AVAuthorizationStatus::denied);
    // The variables are cleared so that later tests see the default authorized status.
    unsetenv("BIVISTA_CAMERAAUTHORIZATION");
    unsetenv("BIVISTA_CAMERAPERMISSIONANSWER");
}

TEST(CaptureSessionTests, DeviceControlsKeepToTheirRanges)
{
    foundation::ManualRunLoop loop;
    auto back = AVCaptureDevice::defaultDevice(AVCaptureDeviceType::builtInWideAngleCamera, AVMediaType::video,
        AVCaptureDevicePosition::back);
    ASSERT_TRUE(back);
    auto formats = back->formats();
    // The formats are ordered smallest first, and the largest one is active by default.
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats.front()->dimensions, (CMVideoDimensions{640, 480}));
    EXPECT_EQ(formats.back()->dimensions, (CMVideoDimensions{1920, 1080}));
    EXPECT_EQ(back->activeFormat(), formats.back());
    EXPECT_EQ(back->activeVideoMinFrameDuration(), coremedia::CMTimeMake(1, 30));

    ASSERT_TRUE(back->lockForConfiguration());
    // A factor above the maximum is ignored, leaving the zoom at its earlier 1.0.
    back->setVideoZoomFactor(back->maxAvailableVideoZoomFactor() + 1);
    EXPECT_EQ(back->videoZoomFactor(), 1.0);
    back->setActiveVideoMinFrameDuration(coremedia::CMTimeMake(1, 20));
    back->setActiveVideoMaxFrameDuration(coremedia::CMTimeMake(1, 15));
    EXPECT_EQ(back->activeVideoMinFrameDuration(), coremedia::CMTimeMake(1, 20));
    EXPECT_EQ(back->activeVideoMaxFrameDuration(), coremedia::CMTimeMake(1, 15));
    back->setActiveVideoMinFrameDuration(coremedia::CMTimeMake(1, 60)); // faster than the format: refused
    EXPECT_EQ(back->activeVideoMinFrameDuration(), coremedia::CMTimeMake(1, 20));
    back->setTorchMode(AVCaptureTorchMode::on);
    EXPECT_EQ(back->torchMode(), AVCaptureTorchMode::on);
    back->rampToVideoZoomFactor(4.0, 2.0f); // two doublings in one second of pictures
    back->unlockForConfiguration();
    // There are 31 calls from time 10.0 to 11.0 in 1/30 s steps. Going from 1 to 4 is two
    // doublings, which at 2 doublings per second takes exactly one second, so the ramp ends on the
    // last call.
    for (int i = 0; i <= 30; ++i)
        back->advanceZoomRamp(10.0 + i / 30.0);
    EXPECT_NEAR(back->videoZoomFactor(), 4.0, 1e-9);
    EXPECT_FALSE(back->isRampingVideoZoom());

    auto front = AVCaptureDevice::defaultDevice(AVCaptureDeviceType::builtInWideAngleCamera, AVMediaType::video,
        AVCaptureDevicePosition::front);
    EXPECT_FALSE(front->isTorchModeSupported(AVCaptureTorchMode::on));

    std::vector<AVCaptureSystemPressureLevel> levels;
    auto observation = back->observeSystemPressureState([&](const AVCaptureSystemPressureState& s) { levels.push_back(s.level); });
    back->setSystemPressureState({AVCaptureSystemPressureLevel::serious});
    // Setting the same level twice reports only one change, and after invalidate nothing more is
    // reported, so only one serious level is seen.
    back->setSystemPressureState({AVCaptureSystemPressureLevel::serious});
    observation.invalidate();
    back->setSystemPressureState({AVCaptureSystemPressureLevel::nominal});
    EXPECT_EQ(levels, (std::vector<AVCaptureSystemPressureLevel>{AVCaptureSystemPressureLevel::serious}));
}

TEST(CaptureSessionTests, ProfileFailureSwitchesFailInputsAndLocks)
{
    auto json = DeviceProfile::embeddedDefaultJSON();
    // As the checks below show, camera 1 of the profile is back-wide and camera 3 is front-wide;
    // each gets one failure switch.
    json["cameras"][1]["fail"] = {{"input", true}};
    json["cameras"][3]["fail"] = {{"lock", true}};
    auto profile = DeviceProfile::parse(json, "switches");
    ASSERT_TRUE(profile) << profile.error().localizedDescription();
    DeviceProfile::install(*profile);
    auto back = AVCaptureDevice::device("back-wide");
    auto front = AVCaptureDevice::device("front-wide");
    EXPECT_FALSE(AVCaptureDeviceInput::create(back));
    EXPECT_TRUE(AVCaptureDeviceInput::create(front));
    EXPECT_FALSE(front->lockForConfiguration());
}

TEST(CaptureSessionTests, DiscoveryFollowsTheOrderOfTheTypesAskedFor)
{
    // Devices are listed by the order of the requested types, telephoto first, and not by their
    // order in the profile.
    AVCaptureDeviceDiscoverySession discovery({AVCaptureDeviceType::builtInTelephotoCamera,
                                                  AVCaptureDeviceType::builtInUltraWideCamera},
        AVMediaType::video, AVCaptureDevicePosition::back);
    auto devices = discovery.devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->uniqueID(), "back-telephoto");
    EXPECT_EQ(devices[1]->uniqueID(), "back-ultrawide");
    EXPECT_FALSE(AVCaptureDevice::defaultDevice(AVCaptureDeviceType::builtInTripleCamera, AVMediaType::video,
        AVCaptureDevicePosition::back));
}

TEST(CaptureSessionTests, StabilisationIsWhatTheActiveFormatSupports)
{
    Rig rig;
    // A connection without input ports has no format to stabilise with, so it reports off.
    EXPECT_EQ(AVCaptureConnection::create({}, rig.backVideo)->activeVideoStabilizationMode(), AVCaptureVideoStabilizationMode::off);
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    // Format 2 supports standard and cinematicExtended, and auto resolves to standard. Format 0
    // supports no stabilisation, so even a preferred cinematic mode comes out off.
    struct Case {
        std::size_t format;
        AVCaptureVideoStabilizationMode preferred, active;
    } cases[] = {
        {2, AVCaptureVideoStabilizationMode::standard, AVCaptureVideoStabilizationMode::standard},
        {2, AVCaptureVideoStabilizationMode::auto_, AVCaptureVideoStabilizationMode::standard},
        {2, AVCaptureVideoStabilizationMode::cinematicExtended, AVCaptureVideoStabilizationMode::cinematicExtended},
        {0, AVCaptureVideoStabilizationMode::cinematic, AVCaptureVideoStabilizationMode::off},
        {0, AVCaptureVideoStabilizationMode::off, AVCaptureVideoStabilizationMode::off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(rig.back->lockForConfiguration());
        rig.back->setActiveFormat(rig.back->formats()[c.format]);
        rig.back->unlockForConfiguration();
        rig.backConnection->setPreferredVideoStabilizationMode(c.preferred);
        EXPECT_EQ(rig.backConnection->activeVideoStabilizationMode(), c.active);
    }
}

TEST(CaptureSessionTests, AnObserverMayStopTheSessionFromThePumpThread)
{
    // A camera whose file is missing makes the real-time pump report a runtime error on its own
    // thread; stopping the session there must neither deadlock nor wait for itself.
    auto json = DeviceProfile::embeddedDefaultJSON();
    // Camera 1 is given a file source at a path that does not exist, so the pump fails as soon as
    // it reads.
    json["cameras"][1]["source"] = {{"kind", "file"}, {"path", "/nonexistent/movie.mp4"}};
    DeviceProfile::install(*DeviceProfile::parse(json, "missing file"));
    Rig rig(false);
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    // The pump reads its first pictures as soon as it starts, so the error comes at once; the
    // wait only guards against a hang.
    auto stoppedInside = std::make_shared<std::promise<std::thread::id>>();
    auto stopped = stoppedInside->get_future();
    // The error may be posted more than once, and setting a promise twice throws, so call_once
    // sets it only the first time.
    std::once_flag once;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(AVCaptureSessionRuntimeErrorNotification,
        rig.session.get(), nullptr, [&rig, &once, stoppedInside](const foundation::Notification&) {
            rig.session->stopRunning();
            std::call_once(once, [&] { stoppedInside->set_value(std::this_thread::get_id()); });
        });
    rig.session->startRunning();
    // Sixty seconds only bounds a hang; if the wait times out, the stop deadlocked or never
    // happened.
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // A different thread id shows that the stop ran on the pump's own thread and still returned.
    EXPECT_NE(stopped.get(), std::this_thread::get_id()) << "stopped from the pump's thread";
    EXPECT_FALSE(rig.session->isRunning());
}
