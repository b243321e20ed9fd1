// The camera's narrow face, driven as a screen drives it: commands from the main thread, state
// observed through the main-queue bridge, on the synthetic device profile with a manual pump.

#include "Bivista_Pro/engine/Camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Bivista_Pro/engine/AppError.h"
#include "Bivista_Pro/engine/CameraManager.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Bivista_Pro/engine/MicrophoneController.h"
#include "Bivista_Pro/engine/OrientationManager.h"
#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/combine/MainQueueObserver.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/scripted/ScriptedMotionSource.h"

using namespace bivista;
using avfoundation::DeviceProfile;
using combine::MainQueueObserver;
using uikit::UIDeviceOrientation;

namespace {

using ProfileChange = std::function<void(DeviceProfile&)>;

// Returns a mutable reference so that a ProfileChange can set a failure flag such as failInput or
// failLock on one camera before the profile is installed. The id must name a camera in the
// profile; the cases here use "back-wide" and "back-telephoto".
avfoundation::DeviceProfileCamera& camera(DeviceProfile& profile, const std::string& id)
{
    return *std::find_if(profile.cameras.begin(), profile.cameras.end(), [&](const auto& c) { return c.uniqueID == id; });
}

// A Composer whose recording only sets and clears its flag, as the real one does at once; the
// writers are not this face's business.
class FlagComposer : public Composer {
public:
    FlagComposer(std::shared_ptr<coreimage::CIContext> context, std::shared_ptr<const LayoutManager> layout,
        std::shared_ptr<const SavingSettings> settings)
        : Composer(std::move(context), std::move(layout), std::move(settings), &LayoutComposition::loadMainBundleAsset) {}
    // The orientation and the second argument are ignored, and the flag is set at once.
    // stopRecording does nothing, so a test that wants a writer failure clears the flag itself
    // with setIsRecording(false).
    void startRecording(std::optional<UIDeviceOrientation>, bool) override { setIsRecording(true); }
    void stopRecording() override {}
};

// What the screen saw through the bridge, in arrival order, and whether all of it came on the
// main thread.
struct Screen {
    // Each entry is the watched name, a space and the described value, for example "recording
    // true". The entries are kept in arrival order across all the publishers that are watched.
    std::vector<std::string> events;
    // Starts true and is ANDed at each delivery, so a single value that arrives off the main
    // thread turns it false for the rest of the Screen's life.
    bool allOnMain = true;
    // Holds the subscriptions so that the observations last as long as the Screen.
    std::set<combine::AnyCancellable> cancellables;

    // The handler captures name and describe by value because it runs after this call returns. It
    // captures this, so the Screen has to outlive its cancellables, which it owns.
    template <class T, class Describe>
    void watch(const combine::AnyPublisher<T>& publisher, std::string name, Describe describe)
    {
        MainQueueObserver::observe(publisher, [this, name, describe](const T& value) {
            allOnMain = allOnMain && foundation::isMainThread();
            events.push_back(name + " " + describe(value));
        }).store(cancellables);
    }
    // Overload for bool publishers that writes the value as the words true or false.
    void watch(const combine::AnyPublisher<bool>& publisher, std::string name)
    {
        watch(publisher, std::move(name), [](bool b) { return std::string(b ? "true" : "false"); });
    }
    // Hands back everything gathered so far and leaves the list empty, so the next take() sees
    // only later events.
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

// The real Composer, as the screen makes the camera, or one whose recording is only its flag.
enum class Recording { real, flagOnly };

struct Fixture {
    // The profile is changed and installed before the camera is created, so the camera sees the
    // changed devices. In flagOnly mode a CameraManager is built with a factory that returns a
    // FlagComposer instead of the real Composer.
    explicit Fixture(const ProfileChange& change = {}, Recording recording = Recording::real)
    {
        auto profile = DeviceProfile::embeddedDefault();
        // An empty ProfileChange means the embedded default profile is used unchanged.
        if (change)
            change(profile);
        DeviceProfile::install(std::move(profile));
        // Clears the saved microphone in the standard defaults, so a choice saved by an earlier
        // test, such as mute, does not carry into this one.
        foundation::UserDefaults::standard()->removeObject("lastUsedMicrophone");
        if (recording == Recording::real) {
            camera = Camera::create(context, layout, orientation);
        } else {
            camera = Camera::create(CameraManager::create(context, layout, orientation,
                [](std::shared_ptr<coreimage::CIContext> c, std::shared_ptr<const LayoutManager> l,
                    std::shared_ptr<const SavingSettings> s) { return std::make_shared<FlagComposer>(std::move(c), std::move(l), std::move(s)); }));
        }
        // The manager is kept so that settle() and the tests can reach its queues, session and
        // composer.
        manager = camera->manager();
    }
    // A test may already have reset the camera. In that case there is nothing left to stop or
    // settle, and only the log capture is removed.
    ~Fixture()
    {
        if (camera) {
            camera->stopRunning();
            settle();
        }
        log->uninstall();
    }

    // Declared first, so the loop exists before every member that follows it is constructed.
    foundation::ManualRunLoop loop;
    // Installed while the members are built, before the constructor body creates the camera, so
    // the camera's logging is captured from the start.
    std::shared_ptr<testing_support::LogCapture> log = testing_support::LogCapture::install();
    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::openForTesting("camera-face-tests");
    std::shared_ptr<LayoutManager> layout = std::make_shared<LayoutManager>(defaults);
    std::shared_ptr<coreimage::CIContext> context = std::make_shared<coreimage::CIContext>();
    std::shared_ptr<testing_support::ScriptedMotionSource> motion = std::make_shared<testing_support::ScriptedMotionSource>();
    // Built on the scripted motion source, so a test decides the gravity that the orientation is
    // computed from.
    OrientationManager orientation{motion};
    std::shared_ptr<CameraManager> manager;
    std::shared_ptr<Camera> camera;

    // Drains every queue a camera command can pass through, from the session queue to the writer
    // preparation queue, so a command and the work it posts have run before the test checks.
    void settle()
    {
        loop.drain({manager->sessionQueue(), manager->dataOutputVideoQueue(), manager->dataOutputAudioQueue(),
            manager->composer()->queue(), avfoundation::AVAssetWriter::preparationQueue()});
    }

    void configureAndRun()
    {
        // Starts as an error rather than nullopt, so a configure that never answers fails the
        // assertion instead of passing.
        std::optional<CameraError> error{CameraError::configurationFailed};
        camera->configure([&](std::optional<CameraError> e) { error = e; });
        settle();
        // ASSERT in this void helper only returns from the helper; the calling test goes on after
        // a failure here.
        ASSERT_EQ(error, std::nullopt);
        camera->startRunning();
        settle();
        ASSERT_TRUE(camera->isRunning());
    }

    std::shared_ptr<avfoundation::AVCaptureDevice> device(const std::string& id) const { return avfoundation::AVCaptureDevice::device(id); }
};

} // namespace

// Each case installs its own profile. Before configure, no figures exist yet: there is no zoom
// range, no torch and no microphone level.
TEST(CameraTests, ConfigureAnswersOnTheMainQueueAndTheFiguresFollow)
{
    struct Case {
        const char* name;
        ProfileChange change;
        std::optional<CameraError> expected;
    } cases[] = {
        {"default profile", {}, std::nullopt},
        {"one camera at a time", [](DeviceProfile& p) { p.multiCamSupported = false; }, CameraError::multiCamNotSupported},
        {"back camera busy", [](DeviceProfile& p) { camera(p, "back-wide").failInput = true; }, CameraError::configurationFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.change);
        auto& cam = *f.camera;
        EXPECT_EQ(cam.zoomRange(), std::nullopt);
        EXPECT_FALSE(cam.hasTorch());
        EXPECT_EQ(cam.frontMicrophoneAveragePower(), std::nullopt);

        int calls = 0;
        bool onMain = false;
        std::optional<CameraError> error;
        cam.configure([&](std::optional<CameraError> e) {
            ++calls;
            onMain = foundation::isMainThread();
            error = e;
        });
        // Only the session queue is drained here, which runs the configuration. The answer is
        // posted to the main loop, so it has not arrived yet.
        foundation::ManualRunLoop::drain(*f.manager->sessionQueue());
        EXPECT_EQ(calls, 0) << "the answer waits for the main loop";
        f.loop.runUntilIdle();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMain);
        EXPECT_EQ(error, c.expected);
        // setupCompleted is true only when configure answered with no error.
        EXPECT_EQ(cam.setupCompleted(), !c.expected);
        if (c.expected)
            continue;
        // These are the default profile's figures with the wide lens active: a zoom range of 1 to
        // 16 and a torch.
        EXPECT_EQ(cam.zoomRange(), (Camera::ZoomRange{1, 16}));
        EXPECT_TRUE(cam.hasTorch());
        EXPECT_EQ(cam.activeBackCameraLens(), ZoomLens::wide);
        EXPECT_EQ(Camera::availableBackLenses(), (std::vector{ZoomLens::ultrawide, ZoomLens::wide, ZoomLens::telephoto}));
    }
}

TEST(CameraTests, RunningAndRecordingArePublishedOnTheMainThreadInOrder)
{
    // flagOnly mode, so recording is only the Composer's flag, which starts and stops without any
    // writers.
    Fixture f({}, Recording::flagOnly);
    Screen screen;
    // Subscribing before configure means that each publisher first delivers its current value.
    // This is why the expected list starts with "running false" and "recording false".
    screen.watch(f.camera->isRunningPublisher(), "running");
    screen.watch(f.camera->isRecordingPublisher(), "recording");
    f.configureAndRun();
    f.camera->startRecording();
    f.settle();
    EXPECT_TRUE(f.camera->isRecording());
    f.camera->stopRecording();
    f.settle();
    EXPECT_FALSE(f.camera->isRecording());
    f.camera->stopRunning();
    f.settle();
    EXPECT_FALSE(f.camera->isRunning());
    // The expected events are the two initial values, then one event per change in the order the
    // commands were issued: running true, recording true, recording false, running false.
    EXPECT_EQ(screen.take(), (std::vector<std::string>{"running false", "recording false", "running true", "recording true",
                                 "recording false", "running false"}));
    EXPECT_TRUE(screen.allOnMain);
}

TEST(CameraTests, ARecordingThatEndsByItselfPublishesFalseWhenItsErrorIsPosted)
{
    Fixture f({}, Recording::flagOnly);
    f.configureAndRun();
    Screen screen;
    // Watching starts after configureAndRun, so only recording events appear: the initial false,
    // true on start, and false when the flag is cleared.
    screen.watch(f.camera->isRecordingPublisher(), "recording");
    f.camera->startRecording();
    f.settle();

    // What the Composer does when its writers fail: clear the flag, then post the reason.
    std::thread([&] {
        f.manager->composer()->setIsRecording(false);
        postAppError(foundation::NotificationCenter::defaultCenter(), foundation::NSError::withDescription("", 0, "Disk full."));
    }).join();
    f.settle();
    EXPECT_EQ(screen.take(), (std::vector<std::string>{"recording false", "recording true", "recording false"}));
    EXPECT_TRUE(screen.allOnMain);
}

TEST(CameraTests, EachStartHasANumberThatIsPublishedOnceWhenItsRecordingEndsWithoutAStop)
{
    // Writes the start number in decimal, so the second recording is seen as "ended 2".
    auto numbers = [](std::uint64_t start) { return std::to_string(start); };
    {
        Fixture f({}, Recording::flagOnly);
        f.configureAndRun();
        Screen screen;
        screen.watch(f.camera->recordingEndedPublisher(), "ended", numbers);
        // Start numbers count up from 1 for each camera.
        EXPECT_EQ(f.camera->startRecording(), 1u);
        f.settle();
        f.camera->stopRecording();
        f.settle();
        EXPECT_EQ(f.camera->startRecording(), 2u);
        f.settle();
        // The writers fail: the Composer clears its flag and posts the reason.
        std::thread([&] {
            f.manager->composer()->setIsRecording(false);
            postAppError(foundation::NotificationCenter::defaultCenter(), foundation::NSError::withDescription("", 0, "Disk full."));
        }).join();
        f.settle();
        // Another error later tells nothing more about that recording.
        std::thread([] { foundation::NotificationCenter::defaultCenter().post(std::string(kAppHasErrorNotification)); }).join();
        f.settle();
        EXPECT_EQ(screen.take(), std::vector<std::string>{"ended 2"}) << "a stop is no end of this kind";
        EXPECT_TRUE(screen.allOnMain);
    }
    // Without a configured camera the real Composer cannot set its writers up: the start ends at
    // once, whichever of the two queues gets there first.
    Fixture f;
    Screen screen;
    screen.watch(f.camera->recordingEndedPublisher(), "ended", numbers);
    EXPECT_EQ(f.camera->startRecording(), 1u);
    f.settle();
    // The real Composer clears its flag, and the end of start 1 is published once.
    EXPECT_FALSE(f.camera->isRecording());
    EXPECT_EQ(screen.take(), std::vector<std::string>{"ended 1"});
}

TEST(CameraTests, LensAndTorchArePublishedOncePerChange)
{
    struct Case {
        const char* name;
        bool torchLockFails;
        std::vector<std::string> expected;
    } cases[] = {
        {"torch works", false, {"lens 1", "torch false", "torch true", "lens 2"}},
        // The device refuses: the wish is withdrawn again.
        {"torch refused", true, {"lens 1", "torch false", "torch true", "torch false", "lens 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda captures the case by reference, which is safe because the Fixture constructor
        // calls it at once. failLock on back-wide makes locking that device fail, which the torch
        // and the zoom both need.
        Fixture f([&](DeviceProfile& p) { camera(p, "back-wide").failLock = c.torchLockFails; });
        f.configureAndRun();
        Screen screen;
        screen.watch(f.camera->activeBackCameraLensPublisher(), "lens", [](ZoomLens l) { return std::to_string(static_cast<int>(l)); });
        screen.watch(f.camera->isTorchOnPublisher(), "torch");
        // Asking for the torch publishes true at once. In the refused case it is published false
        // again once the lock fails.
        f.camera->setTorch(true);
        f.settle();
        // Zooming re-applies the torch; an unchanged wish is not published again.
        f.camera->zoom(2.0);
        f.settle();
        f.camera->changeLens(ZoomLens::telephoto);
        f.settle();
        EXPECT_EQ(screen.take(), c.expected);
        EXPECT_TRUE(screen.allOnMain);
        // After the change to telephoto the range is 1 to 10, and the new lens starts at factor 1.
        EXPECT_EQ(f.camera->zoomRange(), (Camera::ZoomRange{1, 10}));
        EXPECT_EQ(f.device("back-telephoto")->videoZoomFactor(), 1.0);
        // The wide camera keeps the 2x zoom only when its lock works; when the lock fails the zoom
        // is never applied and the factor stays at 1.
        EXPECT_EQ(f.device("back-wide")->videoZoomFactor(), c.torchLockFails ? 1.0 : 2.0);
    }
}

TEST(CameraTests, ALensChangeAnswersOnTheMainQueueWithTheLensItLeft)
{
    struct Case {
        const char* name;
        bool telephotoFails;
        ZoomLens opened;
    } cases[] = {
        {"opened", false, ZoomLens::telephoto},
        {"failed to open: the former lens stays", true, ZoomLens::wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // failInput on the telephoto camera makes the lens change fail, so the wide lens stays
        // active.
        Fixture f([&](DeviceProfile& p) { camera(p, "back-telephoto").failInput = c.telephotoFails; });
        f.configureAndRun();
        std::optional<ZoomLens> answer;
        bool onMain = false;
        f.camera->changeLens(ZoomLens::telephoto, [&](ZoomLens opened) {
            answer = opened;
            onMain = foundation::isMainThread();
        });
        // The callback is not run during changeLens itself; it comes only after the queues are
        // drained.
        EXPECT_EQ(answer, std::nullopt) << "not before the change was tried";
        f.settle();
        EXPECT_EQ(answer, c.opened);
        EXPECT_TRUE(onMain);
        EXPECT_EQ(f.camera->activeBackCameraLens(), c.opened);
    }
}

TEST(CameraTests, FrontMicrophoneLevelIsThereOnlyWhileItsConnectionIsActive)
{
    Fixture f;
    f.configureAndRun();
    auto microphone = f.device("builtin-microphone");
    // -160 is reported while the microphone is connected but no audio has been pumped yet.
    EXPECT_EQ(f.camera->frontMicrophoneAveragePower(), -160.f) << "connected, nothing heard yet";
    ASSERT_EQ(f.manager->session()->pumpAudio(microphone), 2);
    auto level = f.camera->frontMicrophoneAveragePower();
    ASSERT_TRUE(level);
    // After audio is pumped, the level is a decibel figure between -60 and 0.
    EXPECT_GT(*level, -60.f);
    EXPECT_LT(*level, 0.f);

    Screen screen;
    screen.watch(f.camera->currentRouteNamePublisher(), "route", [](const std::string& s) { return s; });
    // Choosing mute takes the front microphone's connection away, so no level is reported.
    // Choosing auto brings the level back once audio is pumped again.
    f.camera->selectMicrophoneOption(MicrophoneOption::mute());
    f.settle();
    EXPECT_EQ(f.camera->savedMicrophoneOption(), MicrophoneOption::mute());
    EXPECT_EQ(f.camera->frontMicrophoneAveragePower(), std::nullopt);
    f.camera->selectMicrophoneOption(MicrophoneOption::auto_());
    f.settle();
    ASSERT_EQ(f.manager->session()->pumpAudio(microphone), 2);
    EXPECT_TRUE(f.camera->frontMicrophoneAveragePower());
    // The route name starts empty, then follows each selection: "Mute", then "Built-in
    // Microphone".
    EXPECT_EQ(screen.take(), (std::vector<std::string>{"route ", "route Mute", "route Built-in Microphone"}));
}

TEST(CameraTests, PhotoRequestOrientationAndResults)
{
    Fixture f;
    const auto& composer = f.manager->composer();
    using avfoundation::AVCaptureVideoOrientation;
    // The device's landscapeLeft maps to the video's landscapeRight, because device and capture
    // landscape orientations are named from opposite sides.
    f.camera->setVideoOrientation(UIDeviceOrientation::landscapeLeft);
    EXPECT_EQ(composer->videoOrientation(), AVCaptureVideoOrientation::landscapeRight);
    f.camera->setVideoOrientation(UIDeviceOrientation::faceUp); // not upright: kept
    EXPECT_EQ(composer->videoOrientation(), AVCaptureVideoOrientation::landscapeRight);
    f.camera->setIsShootingPhoto(true);
    EXPECT_TRUE(composer->isShootingPhoto());
    EXPECT_TRUE(f.camera->isShootingPhoto());

    Screen screen;
    screen.watch(f.camera->photoTakenPublisher(), "photo", [](const Camera::PhotoResult& r) {
        return r ? std::to_string(r->size()) + " saved" : std::string("failed");
    });
    // The Composer calls back on the photo library's thread once the pictures are saved.
    std::thread([&] { composer->composerPhotoTaken()(Camera::PhotoResult(std::vector<foundation::Data>(2))); }).join();
    f.settle();
    EXPECT_EQ(screen.take(), std::vector<std::string>{"photo 2 saved"});
    EXPECT_TRUE(screen.allOnMain);

    // Gone with the camera: the Composer has nobody to tell any more.
    f.camera.reset();
    // Destroying the camera empties the Composer's photo callback, so a later report reaches no
    // one.
    EXPECT_FALSE(composer->composerPhotoTaken());
}

TEST(CameraTests, PreviewPicturesReachTheHandlerOnTheMainQueueWhileRenderingIsOn)
{
    Fixture f;
    f.configureAndRun();
    auto session = f.manager->session();
    // Pumps one frame from each camera. One pair of frames makes one preview picture.
    auto pumpFrame = [&] {
        session->pumpVideo(f.device("front-wide"));
        session->pumpVideo(f.device("back-wide"));
    };
    int pictures = 0;
    bool onMain = true;
    f.camera->setPreviewHandler([&](const coreimage::CIImage&) {
        ++pictures;
        onMain = onMain && foundation::isMainThread();
    });
    // There is no preview PNG until a picture has been rendered.
    EXPECT_EQ(f.camera->previewFramePNGData(), std::nullopt);
    pumpFrame();
    f.settle();
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(onMain);
    auto png = f.camera->previewFramePNGData();
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), 8u);
    // Byte 1 of the PNG signature is 'P'; the size check above makes sure that byte exists.
    EXPECT_EQ((*png)[1], 'P');

    f.camera->setRenderingEnabled(false);
    EXPECT_FALSE(f.camera->renderingEnabled());
    pumpFrame();
    f.settle();
    // With rendering off the pumped frames reach no handler, and the count stays at 1.
    EXPECT_EQ(pictures, 1);
    f.camera->clearPreviewFrame();
    EXPECT_EQ(f.camera->previewFramePNGData(), std::nullopt);

    // A picture already on its way when the camera goes is not handed over.
    f.camera->setRenderingEnabled(true);
    pumpFrame();
    // Only the video and composer queues are drained, so the picture is already posted to the main
    // loop but not yet delivered when the camera is reset.
    foundation::ManualRunLoop::drain(*f.manager->dataOutputVideoQueue());
    foundation::ManualRunLoop::drain(*f.manager->composer()->queue());
    ASSERT_TRUE(foundation::RunLoop::main().hasPendingWork());
    f.camera.reset();
    f.loop.runUntilIdle();
    EXPECT_EQ(pictures, 1);
}

TEST(CameraTests, StabilisationSwitchIsPublishedAndAppliedToTheCameras)
{
    Fixture f;
    f.configureAndRun();
    Screen screen;
    // The switch starts on, so the first event is "stabilisation true".
    screen.watch(f.camera->isStabilizationEnabledPublisher(), "stabilisation");
    f.camera->setStabilizationEnabled(false);
    f.settle();
    EXPECT_FALSE(f.camera->isStabilizationEnabled());
    // The first connection of the back camera's data output shows the mode that each setting
    // applied.
    auto back = f.manager->backCameraVideoDataOutput()->connections().front();
    EXPECT_EQ(back->preferredVideoStabilizationMode(), avfoundation::AVCaptureVideoStabilizationMode::off);
    f.camera->setStabilizationEnabled(true);
    f.settle();
    EXPECT_EQ(back->preferredVideoStabilizationMode(), avfoundation::AVCaptureVideoStabilizationMode::standard);
    EXPECT_EQ(screen.take(), (std::vector<std::string>{"stabilisation true", "stabilisation false", "stabilisation true"}));
}

TEST(CameraTests, MotionUpdatesFollowTheDeviceUntilStopped)
{
    Fixture f;
    std::vector<UIDeviceOrientation> posted;
    auto observation = MainQueueObserver::observe(foundation::NotificationCenter::defaultCenter(), kOrientationDidChangeNotification,
        [&](const foundation::Notification& n) {
            // value() gives a pointer, which is null when the notification has no "new" entry;
            // such notifications are skipped.
            if (const auto* now = n.value<UIDeviceOrientation>("new"))
                posted.push_back(*now);
        });
    // Gravity along +x reads as landscapeRight once the update queue runs.
    f.motion->setGravity(coremotion::CMAcceleration{1, 0, 0});
    f.camera->startMotionUpdates();
    f.loop.drain({f.orientation.updateQueue()});
    EXPECT_EQ(f.camera->deviceOrientation(), UIDeviceOrientation::landscapeRight);
    f.camera->stopMotionUpdates();
    f.motion->setGravity(coremotion::CMAcceleration{0, 1, 0});
    // After the updates are stopped, neither a new gravity nor two seconds of loop time change the
    // orientation, and no second notification is posted.
    f.loop.advance(2.0);
    f.loop.drain({f.orientation.updateQueue()});
    EXPECT_EQ(f.camera->deviceOrientation(), UIDeviceOrientation::landscapeRight);
    EXPECT_EQ(posted, std::vector{UIDeviceOrientation::landscapeRight});
}
