/*
 * Runs the real CameraManager with a manual run loop, on an installed device profile that each
 * test may edit. Work the manager posts to its session queue happens only when a test calls
 * settle, so each test alternates calls and settles. The tests check zoom ranges and ramps, lens
 * changes, the torch, stabilisation, and the manager's reaction to the running session's events.
 * They read the back device's state, the outputs' connections, console lines and logged App
 * errors. The fixture installs the profile before creating the manager, and stops and drains it
 * when torn down.
 */
#include "Bivista_Pro/engine/CameraManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/ComposerTestSupport.h"
#include "Bivista_Pro/engine/MicrophoneController.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"

using namespace bivista;
using namespace avfoundation;

namespace {

using ProfileChange = std::function<void(DeviceProfile&)>;

// Removes every camera with that id; an absent id changes nothing.
void removeCamera(DeviceProfile& profile, const std::string& id)
{
    std::erase_if(profile.cameras, [&](const DeviceProfileCamera& c) { return c.uniqueID == id; });
}

DeviceProfileCamera& camera(DeviceProfile& profile, const std::string& id)
{
    // The camera with this id must be in the profile, since the result of the search is
    // dereferenced.
    return *std::find_if(profile.cameras.begin(), profile.cameras.end(), [&](const auto& c) { return c.uniqueID == id; });
}

// The real manager on a profile changed by `change`, set up and ready.
struct Fixture {
    // An empty change keeps the embedded default profile. The remembered microphone is removed
    // from the standard defaults, so no earlier test's choice carries over.
    explicit Fixture(const ProfileChange& change = {})
    {
        auto profile = DeviceProfile::embeddedDefault();
        if (change)
            change(profile);
        DeviceProfile::install(std::move(profile));
        foundation::UserDefaults::standard()->removeObject("lastUsedMicrophone");
        // Runs after every member is built, so the log is captured and the profile installed
        // before the manager exists.
        manager = CameraManager::create(context, layout, orientation);
    }
    ~Fixture()
    {
        // The stop is drained before the log is uninstalled, and both run while the run loop and
        // log members still exist.
        manager->stopRunning();
        settle();
        log->uninstall();
    }

    foundation::ManualRunLoop loop;
    std::shared_ptr<testing_support::LogCapture> log = testing_support::LogCapture::install();
    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::openForTesting("camera-controls-tests");
    std::shared_ptr<LayoutManager> layout = std::make_shared<LayoutManager>(defaults);
    std::shared_ptr<coreimage::CIContext> context = std::make_shared<coreimage::CIContext>();
    OrientationManager orientation;
    std::shared_ptr<CameraManager> manager;

    // Drains only the manager's session queue on the manual run loop.
    void settle() { loop.drain({manager->sessionQueue()}); }

    void configure()
    {
        std::optional<CameraError> error;
        manager->configureSession([&](std::optional<CameraError> e) { error = e; });
        settle();
        // Configuration reports through its completion once the queue is drained; no error is
        // expected.
        ASSERT_EQ(error, std::nullopt);
    }

    std::shared_ptr<AVCaptureDevice> backDevice() const { return manager->backCameraDeviceInput()->device(); }

    // Counts console lines equal to this text; a line printed twice counts 2.
    int printed(const std::string& line) const
    {
        auto lines = log->consoleLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    int printedStartingWith(const std::string& prefix) const
    {
        auto lines = log->consoleLines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); }));
    }
    int appErrors(const std::string& message) const
    {
        int n = 0;
        for (const auto& record : log->records())
            n += record.category == "App" && record.type == foundation::OSLogType::error && record.message == message;
        return n;
    }
};

} // namespace

TEST(CameraManagerControlsTests, ZoomSetsFactorsInRangeAndDropsTheRest)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double factor;
        double expected;
    };
    // The back wide camera zooms from 1 to 16; every case starts at 3.
    for (const Case& c : {Case{2.0, 2.0}, Case{1.0, 1.0}, Case{16.0, 16.0}, Case{16.5, 3.0}, Case{0.5, 3.0}, Case{nan, 3.0},
             Case{std::numeric_limits<double>::infinity(), 3.0}}) {
        // Each case gets a new fixture, so the 3 set first is the only earlier zoom. The ends 1
        // and 16 are taken. 16.5, 0.5, NaN and infinity are dropped and leave 3, with no ramp and
        // no lock error logged.
        SCOPED_TRACE(c.factor);
        Fixture f;
        f.configure();
        f.manager->zoom(3.0);
        f.settle();
        f.manager->zoom(c.factor);
        f.settle();
        EXPECT_EQ(f.backDevice()->videoZoomFactor(), c.expected);
        EXPECT_FALSE(f.backDevice()->isRampingVideoZoom());
        EXPECT_EQ(f.appErrors("Error locking device for zoom"), 0);
    }
}

TEST(CameraManagerControlsTests, ZoomWithARateRampsAndBeforeTheSetUpDoesNothing)
{
    Fixture f;
    // Before configure there is no back input: zoom and torch do nothing, and the torch reads off
    // even after the drain.
    f.manager->zoom(2.0); // no back input yet
    f.manager->setTorch(true);
    f.settle();
    EXPECT_FALSE(f.manager->isTorchOn());

    f.configure();
    // The second argument is a rate, here 1.0, which turns the zoom into a ramp.
    f.manager->zoom(4.0, 1.0f);
    f.settle();
    EXPECT_TRUE(f.backDevice()->isRampingVideoZoom());
    EXPECT_EQ(f.backDevice()->videoZoomFactor(), 1.0); // moving towards 4, not set at once
}

TEST(CameraManagerControlsTests, ZoomOnADeviceThatCannotBeLockedLogsAndLeavesTheTorch)
{
    Fixture f([](DeviceProfile& p) { camera(p, "back-wide").failLock = true; });
    f.configure();
    // Counted after the set-up, so only torch errors caused by the zoom would change the count.
    int torchErrorsBefore = f.appErrors("Error locking device for torch");
    f.manager->zoom(2.0);
    f.settle();
    EXPECT_EQ(f.backDevice()->videoZoomFactor(), 1.0);
    EXPECT_EQ(f.appErrors("Error locking device for zoom"), 1);
    // The torch is not re-applied after a failed zoom.
    EXPECT_EQ(f.appErrors("Error locking device for torch"), torchErrorsBefore);
}

TEST(CameraManagerControlsTests, LensChanges)
{
    struct Case {
        ZoomLens lens;
        bool present;
    };
    for (const Case& c : {Case{ZoomLens::ultrawide, true}, Case{ZoomLens::telephoto, true}, Case{ZoomLens::wide, true},
             Case{ZoomLens::telephoto, false}}) {
        // Lens times 10 plus presence tells the two telephoto cases apart in the trace.
        SCOPED_TRACE(static_cast<int>(c.lens) * 10 + c.present);
        Fixture f([&](DeviceProfile& p) {
            if (!c.present)
                removeCamera(p, "back-telephoto");
        });
        f.configure();
        // Zooms to 2 first, so the reset to 1 on a lens change can be seen.
        f.manager->zoom(2.0);
        f.settle();
        auto formerInput = f.manager->backCameraDeviceInput();
        f.manager->changeLens(c.lens);
        f.settle();
        if (c.present) {
            EXPECT_EQ(f.manager->activeBackCameraLens(), c.lens);
            // A new input is expected for every present lens, even wide while wide is active, and
            // the zoom returns to 1.
            EXPECT_NE(f.manager->backCameraDeviceInput(), formerInput);
            EXPECT_EQ(f.backDevice()->videoZoomFactor(), 1.0);
        } else {
            // With no telephoto camera the change is refused: one App error is logged, and wide,
            // the same input and zoom 2 are all kept.
            EXPECT_EQ(f.appErrors("Could not find the back camera"), 1);
            EXPECT_EQ(f.manager->activeBackCameraLens(), ZoomLens::wide);
            EXPECT_EQ(f.manager->backCameraDeviceInput(), formerInput);
            EXPECT_EQ(f.backDevice()->videoZoomFactor(), 2.0); // no zoom reset
        }
    }
}

TEST(CameraManagerControlsTests, TorchFollowsTheWishWhereTheDeviceAllowsIt)
{
    {
        Fixture f;
        f.configure();
        f.manager->setTorch(true);
        EXPECT_TRUE(f.manager->isTorchOn()); // decided on the caller's thread
        f.settle();
        EXPECT_EQ(f.backDevice()->torchMode(), AVCaptureTorchMode::on);
        f.manager->zoom(2.0); // re-applies the torch: it stays on
        f.settle();
        EXPECT_EQ(f.backDevice()->torchMode(), AVCaptureTorchMode::on);
        f.manager->setTorch(false);
        f.settle();
        EXPECT_FALSE(f.manager->isTorchOn());
        EXPECT_EQ(f.backDevice()->torchMode(), AVCaptureTorchMode::off);
    }
    {
        // A camera without a torch: the wish is dropped, and the flag reads off after the drain.
        Fixture f([](DeviceProfile& p) { camera(p, "back-wide").torch = false; });
        f.configure();
        f.manager->setTorch(true);
        f.settle();
        EXPECT_FALSE(f.manager->isTorchOn());
    }
    {
        // A lock failure also turns the flag off. At least one torch error is logged, counting any
        // from the set-up.
        Fixture f([](DeviceProfile& p) { camera(p, "back-wide").failLock = true; });
        f.configure();
        f.manager->setTorch(true);
        f.settle();
        EXPECT_FALSE(f.manager->isTorchOn());
        EXPECT_GE(f.appErrors("Error locking device for torch"), 1);
    }
}

TEST(CameraManagerControlsTests, AvailableBackLenses)
{
    {
        Fixture f;
        // The fixture is built here only to install its profile. availableBackLenses is static and
        // lists ultra wide, wide and telephoto in that order, for those that exist.
        EXPECT_EQ(CameraManager::availableBackLenses(), (std::vector{ZoomLens::ultrawide, ZoomLens::wide, ZoomLens::telephoto}));
    }
    {
        Fixture f([](DeviceProfile& p) {
            removeCamera(p, "back-ultrawide");
            removeCamera(p, "back-telephoto");
        });
        EXPECT_EQ(CameraManager::availableBackLenses(), std::vector{ZoomLens::wide});
    }
    {
        Fixture f([](DeviceProfile& p) {
            removeCamera(p, "back-ultrawide");
            removeCamera(p, "back-wide");
            removeCamera(p, "back-telephoto");
        });
        // With no back camera the list is empty.
        EXPECT_TRUE(CameraManager::availableBackLenses().empty());
    }
}

TEST(CameraManagerControlsTests, StabilisationIsReappliedToBothLiveConnections)
{
    Fixture f;
    f.configure();
    auto firstConnection = [](const auto& output) { return output->connections().front(); };
    ASSERT_EQ(firstConnection(f.manager->backCameraVideoDataOutput())->preferredVideoStabilizationMode(),
        AVCaptureVideoStabilizationMode::standard);
    // The shared manager is switched off, and the change is applied and drained. It is then
    // switched back at once because the manager outlives the test. No drain follows, so both
    // connections still show off.
    StabilizationManager::shared().setEnableStabilization(false);
    f.manager->applyStabilization();
    f.settle();
    StabilizationManager::shared().setEnableStabilization(true);
    EXPECT_EQ(firstConnection(f.manager->backCameraVideoDataOutput())->preferredVideoStabilizationMode(),
        AVCaptureVideoStabilizationMode::off);
    EXPECT_EQ(firstConnection(f.manager->frontCameraVideoDataOutput())->preferredVideoStabilizationMode(),
        AVCaptureVideoStabilizationMode::off);
}

// Observation of the running session.

TEST(CameraManagerObservationTests, TheRunningFlagFollowsStartsAndStops)
{
    Fixture f;
    f.configure();
    EXPECT_FALSE(f.manager->isSessionRunning());
    f.manager->startRunning();
    f.settle();
    EXPECT_TRUE(f.manager->isSessionRunning());
    // Each start and each stop prints its line once.
    EXPECT_EQ(f.printed("Session running true"), 1);
    f.manager->stopRunning();
    f.settle();
    EXPECT_FALSE(f.manager->isSessionRunning());
    EXPECT_EQ(f.printed("Session running false"), 1);
}

TEST(CameraManagerObservationTests, AMediaServicesResetRestartsASessionMeantToRun)
{
    Fixture f;
    f.configure();
    auto session = f.manager->session();
    auto reset = foundation::NSError::withDescription("AVFoundationErrorDomain", AVErrorMediaServicesWereReset, "Media services were reset.");
    f.manager->startRunning();
    f.settle();
    session->stopRunning(); // the platform stops it, then reports the reset
    session->reportRuntimeError(reset);
    f.settle();
    // The reset restarts a session meant to run: both the session and the manager's flag say
    // running.
    EXPECT_TRUE(session->isRunning());
    EXPECT_TRUE(f.manager->isSessionRunning());
    EXPECT_EQ(f.printed("Capture session runtime error: " + reset.description()), 1);

    // Stopped on purpose: a reset does not bring it back.
    f.manager->stopRunning();
    f.settle();
    session->reportRuntimeError(reset);
    f.settle();
    EXPECT_FALSE(session->isRunning());

    // The reset's code in another domain is no reset: nothing is started, and it is not printed
    // as a capture error.
    session->reportRuntimeError(foundation::NSError::withDescription("OtherDomain", AVErrorMediaServicesWereReset, "x"));
    f.settle();
    EXPECT_FALSE(session->isRunning());
    // The two lines are the two resets in the AVFoundation domain, the one while running and the
    // one after the stop. The other domain adds none.
    EXPECT_EQ(f.printedStartingWith("Capture session runtime error: "), 2);
}

// A camera or a sound source that stopped used to be printed only, so the user never learnt why
// the picture froze: each runtime error now reaches the application's alert as "appHasError",
// also one that a source's reader names in its own domain. A reset of the media services is
// recovered from instead.
TEST(CameraManagerObservationTests, RuntimeErrorsReachTheUserExceptAResetOfTheMediaServices)
{
    struct Case {
        const char* name;
        foundation::NSError error;
        bool posted;
    } cases[] = {
        {"a source that stopped",
            foundation::NSError::withDescription("AVFoundationErrorDomain", AVErrorDeviceWasDisconnected,
                "\u201cBack Camera\u201d stopped delivering pictures."),
            true},
        {"a session that could not start",
            foundation::NSError::withDescription("AVFoundationErrorDomain", -11800, "The capture session could not start (error -11800)."), true},
        {"a reset of the media services",
            foundation::NSError::withDescription("AVFoundationErrorDomain", AVErrorMediaServicesWereReset, "Media services were reset."), false},
        {"a source that cannot be read", foundation::NSError::withDescription("FFmpeg", -1094995529, "Cannot open \"notes.txt\""), true},
        {"the reset code in another domain", foundation::NSError::withDescription("OtherDomain", AVErrorMediaServicesWereReset, "x"), true},
    };
    Fixture f;
    f.configure();
    f.manager->startRunning();
    f.settle();
    // Each case has its own ErrorWatch, so the count is for that case alone. A posted error must
    // equal the reported one, and the session stays running in every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        composer_testing::ErrorWatch appErrors;
        f.manager->session()->reportRuntimeError(c.error);
        f.settle();
        auto posted = appErrors.all();
        if (c.posted) {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0], c.error);
        } else {
            EXPECT_TRUE(posted.empty());
        }
        EXPECT_TRUE(f.manager->session()->isRunning());
    }
}

TEST(CameraManagerObservationTests, EachEventIsHandledOnceAfterTwoStarts)
{
    Fixture f;
    f.configure();
    f.manager->startRunning();
    f.manager->stopRunning();
    f.manager->startRunning();
    f.settle();
    EXPECT_EQ(f.printed("Session running true"), 2); // one per start

    auto session = f.manager->session();
    auto error = foundation::NSError::withDescription("AVFoundationErrorDomain", -11800, "The operation could not be completed.");
    // Checked with no drain: the line is printed on the reporting call, and only once although the
    // manager started twice.
    session->reportRuntimeError(error);
    EXPECT_EQ(f.printed("Capture session runtime error: " + error.description()), 1);

    session->interrupt(AVCaptureSessionInterruptionReason::videoDeviceInUseByAnotherClient);
    session->endInterruption();
    EXPECT_EQ(f.printed("Capture session was interrupted (videoDeviceInUseByAnotherClient)"), 1);

    // A pressure change is also printed at once, and only once.
    f.backDevice()->setSystemPressureState({AVCaptureSystemPressureLevel::serious});
    EXPECT_EQ(f.printedStartingWith("WARNING: Reached elevated system pressure level: "), 1);

    int wiredBefore = f.printedStartingWith("has2Ports: ");
    // The microphone's set-up signal is handled after a drain and prints one more "has2Ports: "
    // line.
    MicrophoneController::shared().setupCompleted().send();
    f.settle();
    EXPECT_EQ(f.printedStartingWith("has2Ports: "), wiredBefore + 1);
}

TEST(CameraManagerObservationTests, SystemPressureThrottlesTheBackCameraFollowingLensChanges)
{
    Fixture f;
    f.configure();
    f.manager->startRunning();
    f.settle();
    f.backDevice()->setSystemPressureState({AVCaptureSystemPressureLevel::serious});
    EXPECT_EQ(f.printed("WARNING: Reached elevated system pressure level: serious. Throttling frame rate."), 1);
    auto minDuration = f.backDevice()->activeVideoMinFrameDuration();
    // Serious pressure caps the frame rate at 20 a second. The shortest frame duration is value /
    // timescale, e.g. 1/20 s.
    EXPECT_EQ(minDuration.value * 20, minDuration.timescale);

    auto former = f.backDevice();
    // The lens change moves the pressure observation to the new back device.
    f.manager->changeLens(ZoomLens::ultrawide);
    f.settle();
    ASSERT_NE(f.backDevice(), former);
    former->setSystemPressureState({AVCaptureSystemPressureLevel::critical}); // no longer observed
    // Shutdown on the new device prints the stop line but no pressure warning, so the warning
    // count stays at the 1 from serious.
    f.backDevice()->setSystemPressureState({AVCaptureSystemPressureLevel::shutdown});
    EXPECT_EQ(f.printedStartingWith("WARNING: Reached elevated system pressure level: "), 1);
    EXPECT_EQ(f.printed("Session stopped running due to system pressure level."), 1);
}

TEST(CameraManagerObservationTests, TheStabilisationSwitchReappliesTheModeOnChangesOnly)
{
    Fixture f;
    f.configure();
    f.manager->startRunning();
    f.settle();
    auto back = f.manager->backCameraVideoDataOutput()->connections().front();
    StabilizationManager::shared().setEnableStabilization(false);
    f.settle();
    EXPECT_EQ(back->preferredVideoStabilizationMode(), AVCaptureVideoStabilizationMode::off);
    // Set by hand, so that any re-application of the mode would show.
    back->setPreferredVideoStabilizationMode(AVCaptureVideoStabilizationMode::standard);
    StabilizationManager::shared().setEnableStabilization(false); // same value: nothing
    f.settle();
    EXPECT_EQ(back->preferredVideoStabilizationMode(), AVCaptureVideoStabilizationMode::standard);
    // Turned back on and drained, so the shared switch is on again for later tests.
    StabilizationManager::shared().setEnableStabilization(true);
    f.settle();
}
