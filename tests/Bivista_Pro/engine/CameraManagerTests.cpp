/*
 * Exercises CameraManager's capture-session set-up, back-lens changes, microphone wiring, running
 * and recording against simulated devices described by an installed DeviceProfile. Each test
 * builds a Fixture, which first installs a profile (optionally changed), clears the saved
 * microphone and then creates a ProbeManager, so the manager only ever sees the profile chosen for
 * that test. Work the manager posts to its queues runs only when the test drains the
 * ManualRunLoop, which lets a test look at the session before and after a step. Results are read
 * back from the session's inputs, outputs and connections, from the captured log and console
 * lines, and from the calls ProbeManager records. RecordingComposer is passed in through the
 * composer factory to note recording starts and stops. StabilizationManager, MicrophoneController
 * and AVAudioSession are shared, so a test that changes them sets them again for its own cases.
 */
#include "Bivista_Pro/engine/CameraManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/MicrophoneController.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"

using namespace bivista;
using namespace avfoundation;

namespace {

// The manager with the steps that later changes fill in observed: each call is recorded, and the
// observers' registration keeps a running-state observation as the real one does.
class ProbeManager : public CameraManager {
public:
    ProbeManager(std::shared_ptr<coreimage::CIContext> context, std::shared_ptr<const LayoutManager> layout, OrientationManager& orientation,
        const ComposerFactory& makeComposer = {})
        : CameraManager(std::move(context), layout, orientation, makeComposer) {}

    // Records the requested state as text instead of touching a device, so tests can compare whole
    // call sequences such as "setTorch(false)" exactly.
    void setTorch(bool on) override { record(on ? "setTorch(true)" : "setTorch(false)"); }
    void recoverTemporaryMovies() override { record("recoverTemporaryMovies"); }
    void reduceSessionCostIfNeeded() override { record("reduceSessionCostIfNeeded"); }
    // Besides recording the call, keeps a running-state observation in keyValueObservations().
    // StartAndStopRunning relies on this: after each stop that vector is read back as empty, and a
    // later session start must no longer reach runningChanges.
    void addObservers() override
    {
        record("addObservers");
        keyValueObservations().push_back(session()->observeIsRunning([this](const bool&) {
            // The counter is read from the test thread through runningChangesSeen(), so it is
            // written under the same mutex, whatever thread the session notifies on.
            std::lock_guard lock(mutex);
            ++runningChanges;
        }));
    }

    // Returns a copy taken under the lock, so a test can compare it while queued work might still
    // append.
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(mutex);
        return m_calls;
    }
    int runningChangesSeen() const
    {
        std::lock_guard lock(mutex);
        return runningChanges;
    }

    // Mutable so the const readers can lock it; it guards both m_calls and runningChanges.
    mutable std::mutex mutex;
    int runningChanges = 0;

private:
    // Every overridden step goes through here, so the order of m_calls is the order in which the
    // manager called the steps.
    void record(std::string call)
    {
        std::lock_guard lock(mutex);
        m_calls.push_back(std::move(call));
    }
    std::vector<std::string> m_calls;
};

// A Composer whose recording entries only note how they were called; the start sets the flag at
// once, as the real one does.
class RecordingComposer : public Composer {
public:
    struct Start {
        std::optional<uikit::UIDeviceOrientation> orientation;
        bool isMute;
        bool operator==(const Start&) const = default;
    };

    RecordingComposer(std::shared_ptr<coreimage::CIContext> context, std::shared_ptr<const LayoutManager> layout,
        std::shared_ptr<const SavingSettings> settings)
        : Composer(std::move(context), std::move(layout), std::move(settings), &LayoutComposition::loadMainBundleAsset) {}

    // The flag is set at once, before the call is noted.
    // RecordingStartsOnceAndStopsOnlyWhileRecording expects a single entry after two back-to-back
    // startRecording calls, and it depends on the Composer already reporting that it is recording.
    void startRecording(std::optional<uikit::UIDeviceOrientation> orientation, bool isMute) override
    {
        setIsRecording(true);
        std::lock_guard lock(mutex);
        starts.push_back({orientation, isMute});
    }
    // Notes only whether the stop arrived on the Composer's own queue; nothing here clears the
    // recording flag.
    void stopRecording() override
    {
        std::lock_guard lock(mutex);
        stopsOnComposerQueue.push_back(queue()->isCurrent());
    }

    std::mutex mutex;
    std::vector<Start> starts;
    // One entry per stop received, true when it ran on queue().
    std::vector<bool> stopsOnComposerQueue;
};

// Has the shape of a ComposerFactory, so tests pass it as the Fixture's second argument to have
// the manager build a RecordingComposer.
std::shared_ptr<Composer> makeRecordingComposer(std::shared_ptr<coreimage::CIContext> context,
    std::shared_ptr<const LayoutManager> layout, std::shared_ptr<const SavingSettings> settings)
{
    return std::make_shared<RecordingComposer>(std::move(context), std::move(layout), std::move(settings));
}

// Collects what the set-up's completion handler saw. calls counts the invocations so a test can
// demand exactly one, and it stays 0 if the handler never ran.
struct Outcome {
    int calls = 0;
    std::optional<CameraError> error;
    bool onSessionQueue = false;
};

// Looks the device up in the installed profile. It can yield null when a test removed that device,
// which configurationIsCommitted checks for.
std::shared_ptr<AVCaptureDevice> deviceWithID(const std::string& id)
{
    return AVCaptureDevice::device(id);
}

// A profile changed by `change`, installed before anything looks at the devices.
using ProfileChange = std::function<void(DeviceProfile&)>;

// A fresh environment per test. The members are initialised in declaration order, so the log
// capture and the test defaults exist before the constructor body creates the manager.
struct Fixture {
    explicit Fixture(const ProfileChange& change = {}, CameraManager::ComposerFactory makeComposer = {})
    {
        // The embedded default profile provides the back wide, back telephoto, back ultra-wide and
        // front cameras and the built-in microphone that the tests look up by ID; `change` edits a
        // copy of it before it is installed.
        auto profile = DeviceProfile::embeddedDefault();
        if (change)
            change(profile);
        DeviceProfile::install(std::move(profile));
        // Drops a microphone saved by an earlier test so that it cannot steer this test's
        // microphone wiring.
        foundation::UserDefaults::standard()->removeObject("lastUsedMicrophone");
        manager = std::make_shared<ProbeManager>(context, layout, orientation, makeComposer);
    }
    // Stops the session so that no test leaves it running, then removes the log capture that was
    // installed for this fixture.
    ~Fixture()
    {
        manager->session()->stopRunning();
        log->uninstall();
    }

    // Queued work does not run by itself; it runs only when a test drains the loop, which makes
    // asynchronous steps happen at known points.
    foundation::ManualRunLoop loop;
    std::shared_ptr<testing_support::LogCapture> log = testing_support::LogCapture::install();
    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::openForTesting("camera-manager-tests");
    std::shared_ptr<LayoutManager> layout = std::make_shared<LayoutManager>(defaults);
    std::shared_ptr<coreimage::CIContext> context = std::make_shared<coreimage::CIContext>();
    OrientationManager orientation;
    std::shared_ptr<ProbeManager> manager;

    // Drains only the session queue; tests that need deliveries or Composer work drain those
    // queues themselves.
    void settle() { loop.drain({manager->sessionQueue()}); }

    // Outcome lives behind a shared pointer because the handler is stored and run later on the
    // session queue; the handler also captures that queue so it can record whether it was called
    // there. The copy returned after settle() holds whatever the handler wrote, or the defaults if
    // it never ran.
    Outcome configure()
    {
        auto outcome = std::make_shared<Outcome>();
        auto queue = manager->sessionQueue();
        manager->configureSession([outcome, queue](std::optional<CameraError> error) {
            ++outcome->calls;
            outcome->error = error;
            outcome->onSessionQueue = queue->isCurrent();
        });
        settle();
        return *outcome;
    }

    // The application log's records, which is where the set-up reports a failed step.
    std::vector<foundation::LogRecord> appRecords() const
    {
        // The set-up reports its failures under category "App", so other categories are filtered
        // out to let the failure tests expect exactly one record.
        std::vector<foundation::LogRecord> result;
        for (const auto& record : log->records())
            if (record.category == "App")
                result.push_back(record);
        return result;
    }
    bool printed(const std::string& line) const
    {
        auto lines = log->consoleLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Matches connections by output pointer identity, so a test finds the connections of one
    // specific data output object.
    std::vector<std::shared_ptr<AVCaptureConnection>> connectionsTo(const std::shared_ptr<AVCaptureOutput>& output) const
    {
        std::vector<std::shared_ptr<AVCaptureConnection>> result;
        for (const auto& c : manager->session()->connections())
            if (c->output() == output)
                result.push_back(c);
        return result;
    }
    // The one connection that feeds `output`, or null when there is none or more than one.
    std::shared_ptr<AVCaptureConnection> onlyConnectionTo(const std::shared_ptr<AVCaptureOutput>& output) const
    {
        auto connections = connectionsTo(output);
        // For example, two connections feeding the same output give null, so a following
        // ASSERT_TRUE fails instead of testing an arbitrary one of them.
        return connections.size() == 1 ? connections.front() : nullptr;
    }
    bool inSession(const std::shared_ptr<AVCaptureInput>& input) const
    {
        auto inputs = manager->session()->inputs();
        return std::find(inputs.begin(), inputs.end(), input) != inputs.end();
    }

    // Puts an input of the device into the session first, so that the manager cannot add its own.
    void occupy(const std::string& deviceID)
    {
        // A fatal assertion in a void helper returns only from the helper; the calling test then
        // goes on and fails later on what it expects.
        auto input = AVCaptureDeviceInput::create(deviceWithID(deviceID));
        ASSERT_TRUE(input);
        // The input is added without connections, so it claims the device while leaving the
        // session's connection count unchanged.
        manager->session()->addInputWithNoConnections(*input);
    }

    // Whether the session's configuration is closed: a connection added now must carry at once,
    // which it does only outside a configuration block. Uses the ultra-wide camera, which the
    // set-up never touches.
    bool configurationIsCommitted()
    {
        // Builds a throw-away input, output and connection for the ultra-wide camera and pumps one
        // frame through it. One delivered frame means the connection carried at once, so no
        // configuration block was left open.
        auto session = manager->session();
        auto camera = deviceWithID("back-ultrawide");
        auto input = AVCaptureDeviceInput::create(camera);
        // A missing camera or a failed input yields false, which makes the caller's EXPECT_TRUE
        // fail rather than crash.
        if (!camera || !input)
            return false;
        auto output = AVCaptureVideoDataOutput::create();
        session->addInputWithNoConnections(*input);
        session->addOutputWithNoConnections(output);
        auto connection = AVCaptureConnection::create({(*input)->ports().front()}, output);
        session->addConnection(connection);
        session->startRunning();
        int delivered = session->pumpVideo(camera);
        session->stopRunning();
        // The probe input is taken out again so it does not stay in the session.
        session->removeInput(*input);
        return delivered == 1;
    }
};

} // namespace

// Creation alone sets up the queues, outputs and Composer but adds nothing to the session. The two
// data output queues share a label yet are distinct objects, and the Composer holds the very same
// output objects as the manager.
TEST(CameraManagerTests, CreationMakesQueuesOutputsAndComposerButTouchesNoDevice)
{
    Fixture f;
    auto& m = *f.manager;
    EXPECT_EQ(m.sessionQueue()->label(), "Camera session queue");
    EXPECT_EQ(m.dataOutputVideoQueue()->label(), "Camera data output queue");
    EXPECT_EQ(m.dataOutputAudioQueue()->label(), "Camera data output queue");
    EXPECT_NE(m.dataOutputVideoQueue(), m.dataOutputAudioQueue());
    EXPECT_EQ(m.composer()->backCameraVideoDataOutput(), m.backCameraVideoDataOutput());
    EXPECT_EQ(m.composer()->frontCameraVideoDataOutput(), m.frontCameraVideoDataOutput());
    EXPECT_EQ(m.composer()->backMicrophoneAudioDataOutput(), m.backMicrophoneAudioDataOutput());
    EXPECT_EQ(m.composer()->frontMicrophoneAudioDataOutput(), m.frontMicrophoneAudioDataOutput());
    EXPECT_TRUE(m.session()->inputs().empty());
    EXPECT_TRUE(m.session()->outputs().empty());
    EXPECT_FALSE(m.setupCompleted());
    EXPECT_EQ(m.activeBackCameraLens(), ZoomLens::wide);
    EXPECT_FALSE(m.isTorchOn());
    EXPECT_FALSE(m.isSessionRunning());
    EXPECT_EQ(m.backCameraDeviceInput(), nullptr);
}

// Runs the whole set-up on the default profile and checks every input, output and connection it
// leaves, then that data actually flows once the session runs.
TEST(CameraManagerTests, DefaultProfileWiresBothCamerasAndTheMicrophone)
{
    Fixture f;
    auto outcome = f.configure();
    auto& m = *f.manager;
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_TRUE(outcome.onSessionQueue);
    EXPECT_TRUE(m.setupCompleted());
    EXPECT_TRUE(f.appRecords().empty());
    // The exact order is compared: torch off, temporary-movie recovery, then the cost check.
    // addObservers is absent because configuring does not start the session.
    EXPECT_EQ(m.calls(), (std::vector<std::string>{"setTorch(false)", "recoverTemporaryMovies", "reduceSessionCostIfNeeded"}));

    // Inputs: the wide back camera, the front camera, the built-in microphone.
    ASSERT_NE(m.backCameraDeviceInput(), nullptr);
    ASSERT_NE(m.frontCameraDeviceInput(), nullptr);
    ASSERT_NE(m.microphoneDeviceInput(), nullptr);
    EXPECT_EQ(m.backCameraDeviceInput()->device()->uniqueID(), "back-wide");
    EXPECT_EQ(m.frontCameraDeviceInput()->device()->uniqueID(), "front-wide");
    EXPECT_EQ(m.microphoneDeviceInput()->device()->uniqueID(), "builtin-microphone");
    // Exactly three inputs, so no stray input was left behind by the set-up.
    EXPECT_EQ(m.session()->inputs().size(), 3u);
    EXPECT_EQ(m.activeBackCameraLens(), ZoomLens::wide);

    // Outputs, in the order they were added.
    EXPECT_EQ(m.session()->outputs(), (std::vector<std::shared_ptr<AVCaptureOutput>>{m.backCameraVideoDataOutput(),
                                         m.frontCameraVideoDataOutput(), m.backMicrophoneAudioDataOutput(),
                                         m.frontMicrophoneAudioDataOutput()}));
    // Both video outputs share the video callback queue and drop late frames; the audio outputs
    // below share the audio queue instead.
    for (const auto& output : {m.backCameraVideoDataOutput(), m.frontCameraVideoDataOutput()}) {
        EXPECT_EQ(output->sampleBufferDelegate(), m.composer());
        EXPECT_EQ(output->sampleBufferCallbackQueue(), m.dataOutputVideoQueue());
        EXPECT_TRUE(output->alwaysDiscardsLateVideoFrames());
    }
    for (const auto& output : {m.backMicrophoneAudioDataOutput(), m.frontMicrophoneAudioDataOutput()}) {
        EXPECT_EQ(output->sampleBufferDelegate(), m.composer());
        EXPECT_EQ(output->sampleBufferCallbackQueue(), m.dataOutputAudioQueue());
    }

    // Exactly the four connections, each as the camera screen expects its pictures and sound.
    EXPECT_EQ(m.session()->connections().size(), 4u);
    auto back = f.onlyConnectionTo(m.backCameraVideoDataOutput());
    auto front = f.onlyConnectionTo(m.frontCameraVideoDataOutput());
    auto backMic = f.onlyConnectionTo(m.backMicrophoneAudioDataOutput());
    auto frontMic = f.onlyConnectionTo(m.frontMicrophoneAudioDataOutput());
    ASSERT_TRUE(back && front && backMic && frontMic);
    EXPECT_EQ(back->inputPorts().front()->input(), m.backCameraDeviceInput());
    EXPECT_EQ(back->videoOrientation(), AVCaptureVideoOrientation::portrait);
    EXPECT_EQ(back->preferredVideoStabilizationMode(), AVCaptureVideoStabilizationMode::standard);
    EXPECT_FALSE(back->isVideoMirrored());
    EXPECT_EQ(front->inputPorts().front()->input(), m.frontCameraDeviceInput());
    EXPECT_EQ(front->videoOrientation(), AVCaptureVideoOrientation::portrait);
    EXPECT_EQ(front->preferredVideoStabilizationMode(), AVCaptureVideoStabilizationMode::standard);
    EXPECT_FALSE(front->automaticallyAdjustsVideoMirroring());
    EXPECT_TRUE(front->isVideoMirrored());
    // The two microphone connections are told apart only by the position of their input port on
    // the single microphone input.
    EXPECT_EQ(backMic->inputPorts().front()->sourceDevicePosition(), AVCaptureDevicePosition::back);
    EXPECT_EQ(frontMic->inputPorts().front()->sourceDevicePosition(), AVCaptureDevicePosition::front);
    EXPECT_EQ(m.backMicrophoneAudioDataOutputConnection(), backMic);
    EXPECT_EQ(m.frontMicrophoneAudioDataOutputConnection(), frontMic);
    // These lines go to the console rather than the App log, so they are checked through
    // printed().
    EXPECT_TRUE(f.printed("AVCaptureDeviceInput mic: Built-in Microphone"));
    EXPECT_TRUE(f.printed("has2Ports: true"));

    // Committed: once running, every camera and both microphone directions reach the Composer.
    m.session()->startRunning();
    // pumpVideo and pumpAudio return how many connections a device fed. The microphone gives 2
    // because its one input drives both the back and front connections.
    EXPECT_EQ(m.session()->pumpVideo(m.backCameraDeviceInput()->device()), 1);
    EXPECT_EQ(m.session()->pumpVideo(m.frontCameraDeviceInput()->device()), 1);
    EXPECT_EQ(m.session()->pumpAudio(m.microphoneDeviceInput()->device()), 2);
    m.session()->stopRunning();
    // Deliveries pass through the data output queues and the Composer's queue, so all three are
    // drained before counting.
    f.loop.drain({m.dataOutputVideoQueue(), m.dataOutputAudioQueue(), m.composer()->queue()});
    EXPECT_EQ(m.backCameraVideoDataOutput()->deliveredCount(), 1u);
    EXPECT_EQ(m.frontCameraVideoDataOutput()->deliveredCount(), 1u);
    EXPECT_EQ(m.backMicrophoneAudioDataOutput()->deliveredCount(), 1u);
    EXPECT_EQ(m.frontMicrophoneAudioDataOutput()->deliveredCount(), 1u);
}

TEST(CameraManagerTests, StabilisationSwitchedOffAsksForNone)
{
    // The stabilisation switch is a shared setting read during set-up, so it is changed before the
    // Fixture exists and switched back on at the end for the tests that follow.
    StabilizationManager::shared().setEnableStabilization(false);
    Fixture f;
    ASSERT_EQ(f.configure().error, std::nullopt);
    for (const auto& output : {f.manager->backCameraVideoDataOutput(), f.manager->frontCameraVideoDataOutput()}) {
        auto connection = f.onlyConnectionTo(output);
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->preferredVideoStabilizationMode(), AVCaptureVideoStabilizationMode::off);
    }
    StabilizationManager::shared().setEnableStabilization(true);
}

TEST(CameraManagerTests, WithoutMultiCameraSupportNothingIsConfigured)
{
    // With multi-camera capture unsupported, the set-up must stop before touching any device.
    Fixture f([](DeviceProfile& p) { p.multiCamSupported = false; });
    auto outcome = f.configure();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.error, CameraError::multiCamNotSupported);
    EXPECT_TRUE(f.manager->session()->inputs().empty());
    EXPECT_TRUE(f.manager->calls().empty()); // no cost check either
    EXPECT_TRUE(f.appRecords().empty());
    EXPECT_FALSE(f.manager->setupCompleted());
    // A failed set-up leaves setupCompleted false, and starting then must leave the session
    // stopped.
    f.manager->startRunning();
    f.settle();
    EXPECT_FALSE(f.manager->session()->isRunning());
}

TEST(CameraManagerTests, EachFailedStepLogsOnceReportsConfigurationFailedAndCommits)
{
    // Marks the camera or microphone with this ID so that creating its input fails; the ID is
    // checked in both lists, so one helper covers all devices.
    auto failInput = [](std::string id) {
        return [id](DeviceProfile& p) {
            for (auto& c : p.cameras)
                if (c.uniqueID == id)
                    c.failInput = true;
            for (auto& m : p.microphones)
                if (m.uniqueID == id)
                    m.failInput = true;
        };
    };
    struct Case {
        const char* name;
        ProfileChange change;
        std::function<void(Fixture&)> before; // done to the session before the set-up
        std::string message;
        // Whether the sequence reached the microphone step before failing. For example, "no
        // microphone" is true and expects setTorch(false) then reduceSessionCostIfNeeded, while
        // each back or front camera failure expects only reduceSessionCostIfNeeded.
        // recoverTemporaryMovies appears in no failure case.
        bool microphoneStepRan;
    } cases[] = {
        {"back input fails", failInput("back-wide"), {}, "Cannot use Back Camera: the device is in use.", false},
        {"no wide back camera",
            [](DeviceProfile& p) {
                // Removing the wide back camera leaves the telephoto and ultra-wide cameras, yet
                // the set-up must still report the back camera as missing.
                std::erase_if(p.cameras, [](const DeviceProfileCamera& c) { return c.uniqueID == "back-wide"; });
            },
            {}, "Could not find the back camera", false},
        {"back input refused", {}, [](Fixture& f) { f.occupy("back-wide"); }, "Could not add back camera device input", false},
        {"front input fails", failInput("front-wide"), {}, "Cannot use Front Camera: the device is in use.", false},
        {"front input refused", {}, [](Fixture& f) { f.occupy("front-wide"); }, "Could not add front camera device input", false},
        {"front output refused", {},
            [](Fixture& f) { f.manager->session()->addOutputWithNoConnections(f.manager->frontCameraVideoDataOutput()); },
            "Could not add the front camera video data output", false},
        {"no microphone", [](DeviceProfile& p) { p.microphones.clear(); }, {}, "Could not find the microphone", true},
        {"microphone input fails", failInput("builtin-microphone"), {}, "Cannot use Built-in Microphone: the device is in use.", true},
        {"microphone input refused", {}, [](Fixture& f) { f.occupy("builtin-microphone"); }, "Could not add microphone device input", true},
        {"no back or front pick-up",
            [](DeviceProfile& p) { p.microphones.front().ports.resize(1); }, // "Bottom" only
            {}, "Could not find the camera device input's audio port(s)", true},
    };
    // Every case gets its own Fixture, so its profile change and session preparation do not carry
    // into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.change);
        if (c.before)
            c.before(f);
        auto outcome = f.configure();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.error, CameraError::configurationFailed);
        auto records = f.appRecords();
        // Exactly one App record of error type: the failed step logs once and the sequence does
        // not go on to log more.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().type, foundation::OSLogType::error);
        EXPECT_EQ(records.front().message, c.message);
        EXPECT_FALSE(f.manager->setupCompleted());
        // The failed step ended the sequence; the torch is re-applied only by the microphone step.
        auto expectedCalls = c.microphoneStepRan ? std::vector<std::string>{"setTorch(false)", "reduceSessionCostIfNeeded"}
                                                 : std::vector<std::string>{"reduceSessionCostIfNeeded"};
        EXPECT_EQ(f.manager->calls(), expectedCalls);
        // In every case the back microphone output ends with no connection, since its wiring comes
        // after any of the failing steps.
        EXPECT_TRUE(f.connectionsTo(f.manager->backMicrophoneAudioDataOutput()).empty());
        f.manager->startRunning();
        f.settle();
        EXPECT_FALSE(f.manager->session()->isRunning());
        // Even after a failure the session's configuration must be closed, or the probe connection
        // would not carry its frame.
        EXPECT_TRUE(f.configurationIsCommitted());
    }
}

// Switching the back lens must swap only the input: the four outputs stay, and the back output
// gets a single connection to the new input.
TEST(CameraManagerTests, ALensChangeReplacesTheBackInputAndKeepsTheOutput)
{
    Fixture f;
    ASSERT_EQ(f.configure().error, std::nullopt);
    auto& m = *f.manager;
    auto old = m.backCameraDeviceInput();
    std::vector<CameraManager::DeviceInputRef> told;
    // The observation is kept in a local variable for the whole test; `told` collects every input
    // the manager publishes.
    auto observation = m.observeBackCameraDeviceInput([&](const CameraManager::DeviceInputRef& input) { told.push_back(input); });

    CameraManager::StepResult result;
    // Run synchronously on the session queue, so `result` is set by the time sync returns.
    m.sessionQueue()->sync([&] { result = m.configureBackCamera(ZoomLens::telephoto); });
    ASSERT_TRUE(result) << result.error().localizedDescription();
    auto input = m.backCameraDeviceInput();
    EXPECT_EQ(input->device()->uniqueID(), "back-telephoto");
    // The observer is told exactly once, with the new telephoto input.
    EXPECT_EQ(told, std::vector{input});
    EXPECT_EQ(m.activeBackCameraLens(), ZoomLens::telephoto);
    EXPECT_FALSE(f.inSession(old));
    EXPECT_EQ(m.session()->outputs().size(), 4u);
    auto connection = f.onlyConnectionTo(m.backCameraVideoDataOutput());
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->inputPorts().front()->input(), input);
    EXPECT_EQ(connection->videoOrientation(), AVCaptureVideoOrientation::portrait);
    // Still four connections: the old back connection was replaced, not kept alongside the new
    // one.
    EXPECT_EQ(m.session()->connections().size(), 4u);
    m.session()->startRunning();
    EXPECT_EQ(m.session()->pumpVideo(input->device()), 1);
}

// A failed lens change must leave the wide input, its connection object and the published input
// exactly as they were, with the session committed.
TEST(CameraManagerTests, AFailedLensChangeLeavesTheFormerBackCameraWorking)
{
    struct Case {
        const char* name;
        ProfileChange change;
        bool occupyTelephoto;
        std::string message;
    } cases[] = {
        {"lens missing",
            [](DeviceProfile& p) {
                std::erase_if(p.cameras, [](const DeviceProfileCamera& c) { return c.uniqueID == "back-telephoto"; });
            },
            false, "Could not find the back camera"},
        {"input fails",
            [](DeviceProfile& p) {
                for (auto& c : p.cameras)
                    c.failInput = c.uniqueID == "back-telephoto";
            },
            false, "Cannot use Back Telephoto Camera: the device is in use."},
        // Refused only once the former input is out of the session: it has to be put back.
        {"input refused", {}, true, "Could not add back camera device input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.change);
        ASSERT_EQ(f.configure().error, std::nullopt);
        auto& m = *f.manager;
        // Occupying the telephoto camera only after a successful set-up makes its input refused at
        // the add step, which is reached after the old input has left the session.
        if (c.occupyTelephoto)
            f.occupy("back-telephoto");
        auto old = m.backCameraDeviceInput();
        auto oldConnection = f.onlyConnectionTo(m.backCameraVideoDataOutput());
        int told = 0;
        auto observation = m.observeBackCameraDeviceInput([&](const CameraManager::DeviceInputRef&) { ++told; });

        CameraManager::StepResult result;
        m.sessionQueue()->sync([&] { result = m.configureBackCamera(ZoomLens::telephoto); });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().localizedDescription(), c.message);
        EXPECT_EQ(m.backCameraDeviceInput(), old);
        // No publication on failure, so observers never see an input that is then withdrawn.
        EXPECT_EQ(told, 0);
        EXPECT_EQ(m.activeBackCameraLens(), ZoomLens::wide);
        EXPECT_TRUE(f.inSession(old));
        auto connection = f.onlyConnectionTo(m.backCameraVideoDataOutput());
        ASSERT_TRUE(connection);
        // The very same connection object, not a rebuilt one, feeds the back output again.
        EXPECT_EQ(connection, oldConnection);
        EXPECT_EQ(connection->inputPorts().front()->input(), old);
        // Committed and carrying the wide camera's pictures again.
        m.session()->startRunning();
        EXPECT_EQ(m.session()->pumpVideo(old->device()), 1);
        m.session()->stopRunning();
    }
}

// The microphone wiring depends on the audio route and on the saved choice: two built-in ports,
// one external port feeding both outputs, or no connection at all for mute.
TEST(CameraManagerTests, MicrophoneWiringByRoute)
{
    constexpr const char* kHeadsetID = "wired-headset";
    struct Case {
        const char* name;
        bool headsetBeforeSetUp;
        std::optional<MicrophoneOption> choice;
        bool connected;
        std::optional<AVCaptureDevicePosition> backPort, frontPort; // none: the input's first port
        const char* printedLine;
    } cases[] = {
        {"built-in only", false, std::nullopt, true, AVCaptureDevicePosition::back, AVCaptureDevicePosition::front, "has2Ports: true"},
        {"external microphone", true, std::nullopt, true, std::nullopt, std::nullopt, "has2Ports: false"},
        {"mute", false, MicrophoneOption::mute(), false, std::nullopt, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.headsetBeforeSetUp) {
            // The headset is plugged in before configure so the set-up sees it as the current
            // route.
            ASSERT_TRUE(AVAudioSession::sharedInstance().plugInput(kHeadsetID));
        }
        // The shared microphone choice outlives the Fixture, so each case sets it explicitly,
        // using automatic when the case names none.
        MicrophoneController::shared().setSavedMicrophoneOption(c.choice.value_or(MicrophoneOption::auto_()));
        ASSERT_EQ(f.configure().error, std::nullopt);
        auto& m = *f.manager;
        auto backMic = f.connectionsTo(m.backMicrophoneAudioDataOutput());
        auto frontMic = f.connectionsTo(m.frontMicrophoneAudioDataOutput());
        if (!c.connected) {
            EXPECT_TRUE(backMic.empty());
            EXPECT_TRUE(frontMic.empty());
            EXPECT_EQ(m.frontMicrophoneAudioDataOutputConnection(), nullptr);
            // With mute, the port check is skipped altogether, so neither has2Ports line is
            // printed.
            EXPECT_FALSE(f.printed("has2Ports: true") || f.printed("has2Ports: false"));
            continue;
        }
        ASSERT_EQ(backMic.size(), 1u);
        ASSERT_EQ(frontMic.size(), 1u);
        auto first = m.microphoneDeviceInput()->ports().front();
        // With a position given, the port must come from that side; without one, it must be the
        // input's first port. For example, with the headset both outputs use that first port.
        auto expectPort = [&](const std::shared_ptr<AVCaptureConnection>& connection, std::optional<AVCaptureDevicePosition> position) {
            const auto& port = connection->inputPorts().front();
            if (position) {
                EXPECT_EQ(port->sourceDevicePosition(), *position);
            } else {
                EXPECT_EQ(port, first);
            }
        };
        expectPort(backMic.front(), c.backPort);
        expectPort(frontMic.front(), c.frontPort);
        EXPECT_TRUE(f.printed(c.printedLine));
        // Two built-in ports let the session configure the application audio session itself; a
        // single port means the app's own audio session is used. For example, "has2Ports: false"
        // expects usesApplicationAudioSession true and automatic configuration false.
        bool twoPorts = std::string(c.printedLine) == "has2Ports: true";
        EXPECT_EQ(m.session()->usesApplicationAudioSession(), !twoPorts);
        EXPECT_EQ(m.session()->automaticallyConfiguresApplicationAudioSession(), twoPorts);
        // Two video and two microphone connections, whatever the route.
        EXPECT_TRUE(m.session()->connections().size() == 4u);
    }
}

// reconfigureMicrophoneConnections called off the session queue defers its work to that queue;
// called on it, the work is done before the call returns.
TEST(CameraManagerTests, ReconfiguringTheMicrophoneMovesToTheSessionQueue)
{
    Fixture f;
    ASSERT_EQ(f.configure().error, std::nullopt);
    auto& m = *f.manager;
    ASSERT_EQ(f.connectionsTo(m.backMicrophoneAudioDataOutput()).size(), 1u);

    // A mute choice made on the main thread: nothing changes there, the session queue does it.
    MicrophoneController::shared().setSavedMicrophoneOption(MicrophoneOption::mute());
    // With the session queue suspended, the posted work cannot run, so the unchanged count below
    // shows nothing was done on the calling thread.
    m.sessionQueue()->suspend();
    m.reconfigureMicrophoneConnections();
    EXPECT_EQ(f.connectionsTo(m.backMicrophoneAudioDataOutput()).size(), 1u);
    m.sessionQueue()->resume();
    f.settle();
    EXPECT_TRUE(f.connectionsTo(m.backMicrophoneAudioDataOutput()).empty());
    EXPECT_TRUE(f.connectionsTo(m.frontMicrophoneAudioDataOutput()).empty());

    // A headset plugged in and the choice back to automatic: both outputs fed by the one port.
    ASSERT_TRUE(AVAudioSession::sharedInstance().plugInput("wired-headset"));
    MicrophoneController::shared().setSavedMicrophoneOption(MicrophoneOption::auto_());
    m.reconfigureMicrophoneConnections();
    f.settle();
    auto back = f.onlyConnectionTo(m.backMicrophoneAudioDataOutput());
    auto front = f.onlyConnectionTo(m.frontMicrophoneAudioDataOutput());
    ASSERT_TRUE(back && front);
    // The same port object drives both outputs, because the headset route offers a single port.
    EXPECT_EQ(back->inputPorts().front(), front->inputPorts().front());
    EXPECT_EQ(m.frontMicrophoneAudioDataOutputConnection(), front);
    m.session()->startRunning();
    // Two connections fed by the one microphone, as after the first set-up.
    EXPECT_EQ(m.session()->pumpAudio(m.microphoneDeviceInput()->device()), 2);

    // Called on the session queue itself, it does its work at once.
    ASSERT_TRUE(AVAudioSession::sharedInstance().unplugInput("wired-headset"));
    bool rewired = false;
    // Checked inside the same sync block: had the work been posted instead, the back port would
    // still be the headset's when this check runs.
    m.sessionQueue()->sync([&] {
        m.reconfigureMicrophoneConnections();
        auto b = f.onlyConnectionTo(m.backMicrophoneAudioDataOutput());
        rewired = b && b->inputPorts().front()->sourceDevicePosition() == AVCaptureDevicePosition::back;
    });
    EXPECT_TRUE(rewired);
}

TEST(CameraManagerTests, StartAndStopRunning)
{
    Fixture f;
    auto& m = *f.manager;
    m.startRunning(); // before the set-up: nothing
    f.settle();
    EXPECT_FALSE(m.session()->isRunning());
    ASSERT_EQ(f.configure().error, std::nullopt);

    // Two rounds show that start and stop can repeat. addObservers is counted cumulatively, so it
    // equals the round number.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        m.startRunning();
        f.settle();
        EXPECT_TRUE(m.session()->isRunning());
        auto calls = m.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "addObservers"), round);
        m.stopRunning();
        f.settle();
        EXPECT_FALSE(m.session()->isRunning());
        int seen = 0;
        // keyValueObservations is read on the session queue, where the manager keeps it.
        m.sessionQueue()->sync([&] { seen = static_cast<int>(m.keyValueObservations().size()); });
        EXPECT_EQ(seen, 0);
    }
    // The observations were invalidated at each stop: a start outside the manager reaches none.
    int before = m.runningChangesSeen();
    EXPECT_EQ(before, 4); // true and false, twice
    // Starting the session directly, outside the manager, must not reach the invalidated
    // observers.
    m.session()->startRunning();
    EXPECT_EQ(m.runningChangesSeen(), before);
}

// Recording starts at most once and stops only while recording; stops are delivered on the
// Composer's queue.
TEST(CameraManagerTests, RecordingStartsOnceAndStopsOnlyWhileRecording)
{
    Fixture f({}, makeRecordingComposer);
    auto& m = *f.manager;
    auto composer = std::static_pointer_cast<RecordingComposer>(m.composer());
    // Start and stop pass through the session queue and the Composer's queue, so both are drained.
    auto settleAll = [&] { f.loop.drain({m.sessionQueue(), composer->queue()}); };

    m.stopRecording(); // not recording: nothing
    settleAll();
    EXPECT_TRUE(composer->stopsOnComposerQueue.empty());

    // Set before the start, so the start carries landscapeLeft as its orientation.
    f.orientation.setCurrentOrientation(uikit::UIDeviceOrientation::landscapeLeft);
    m.startRecording();
    m.startRecording();
    settleAll();
    using Start = RecordingComposer::Start;
    EXPECT_EQ(composer->starts, (std::vector<Start>{{uikit::UIDeviceOrientation::landscapeLeft, false}}));

    m.stopRecording();
    settleAll();
    EXPECT_FALSE(composer->isRecording());
    EXPECT_EQ(composer->stopsOnComposerQueue, std::vector<bool>{true});
    // By now the Composer no longer reports recording, so this stop must not reach it: the count
    // stays 1.
    m.stopRecording();
    settleAll();
    EXPECT_EQ(composer->stopsOnComposerQueue.size(), 1u);
}

// isMute is true only for the mute option itself, not for automatic or for any named device.
TEST(CameraManagerTests, RecordingIsMuteExactlyForTheMuteChoice)
{
    struct Case {
        MicrophoneOption choice;
        bool isMute;
    } cases[] = {
        {MicrophoneOption::auto_(), false},
        {MicrophoneOption::device("Built-in Microphone"), false},
        {MicrophoneOption::device("mute"), false},
        {MicrophoneOption::mute(), true},
    };
    for (const auto& c : cases) {
        // The option's stored text labels each case in failure output.
        SCOPED_TRACE(c.choice.storedText());
        Fixture f({}, makeRecordingComposer);
        auto composer = std::static_pointer_cast<RecordingComposer>(f.manager->composer());
        MicrophoneController::shared().setSavedMicrophoneOption(c.choice);
        f.manager->startRecording();
        f.settle();
        ASSERT_EQ(composer->starts.size(), 1u);
        EXPECT_EQ(composer->starts.front().isMute, c.isMute);
        // A fresh OrientationManager has not been given an orientation here, and the start is
        // expected to carry portrait.
        EXPECT_EQ(composer->starts.front().orientation, uikit::UIDeviceOrientation::portrait);
    }
}
