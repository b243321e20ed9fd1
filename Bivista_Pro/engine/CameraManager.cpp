/*
 * Owns the multi-camera capture session, its serial session queue, two video and two audio data
 * outputs, and the Composer that receives their buffers. Public entries only enqueue work that
 * holds the manager strongly. Set-up adds the back camera, the front camera and then the
 * microphone inside one outer configuration block, and each step also opens its own block. The
 * input references and microphone connections are read from other threads, so they are guarded by
 * m_mutex. startRunning needs a completed set-up and installs the per-start observers; the
 * notification and publisher subscriptions are made once. Zoom, torch and lens changes lock the
 * device on the session queue.
 */
#include "Bivista_Pro/engine/CameraManager.h"

#include <algorithm>
#include <cmath>

#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/AppError.h"
#include "Bivista_Pro/engine/LeftoverMovieRecovery.h"
#include "Bivista_Pro/engine/MicrophoneController.h"
#include "Bivista_Pro/engine/SessionCostReducer.h"
#include "Bivista_Pro/engine/SystemPressureHandler.h"
#include "Kykit2/services/ErrorExtensions.h"
#include "Kykit2/services/Logging.h"
#include "VeRorere/CaptureDevices.h"
#include "platform/corevideo/CVPixelBuffer.h"
#include "platform/foundation/OSLog.h"

namespace bivista {

namespace {

using avfoundation::AVCaptureConnection;
using avfoundation::AVCaptureDeviceInput;
using avfoundation::AVCaptureDevicePosition;
using avfoundation::AVCaptureVideoOrientation;
using avfoundation::AVMediaType;

constexpr const char* kSessionQueueLabel = "Camera session queue";
constexpr const char* kDataOutputQueueLabel = "Camera data output queue";

// Gives the error value of a StepResult from a plain message.
std::unexpected<foundation::NSError> failure(std::string message)
{
    return std::unexpected(kykit::errorWithMessage(std::move(message)));
}

// One configuration block of the session, closed on every path out of the scope.
class ConfigurationBlock {
public:
    // Each step opens one of these. During setUpSession they sit inside its own begin/commit pair,
    // and an early return still commits.
    explicit ConfigurationBlock(avfoundation::AVCaptureMultiCamSession& session) : m_session(session)
    {
        m_session.beginConfiguration();
    }
    ~ConfigurationBlock() { m_session.commitConfiguration(); }
    ConfigurationBlock(const ConfigurationBlock&) = delete;
    ConfigurationBlock& operator=(const ConfigurationBlock&) = delete;

private:
    avfoundation::AVCaptureMultiCamSession& m_session;
};

// Returns null for a lens this device lacks, or for a value outside the enum. availableBackLenses
// uses exactly this test.
verorere::DeviceRef backDevice(ZoomLens lens)
{
    switch (lens) {
    case ZoomLens::ultrawide:
        return verorere::backUltraWideCamera();
    case ZoomLens::wide:
        return verorere::backWideAngleCamera();
    case ZoomLens::telephoto:
        return verorere::backTelephotoCamera();
    }
    return nullptr;
}

// Compares pointers, so it answers whether this very output object is in the session.
bool contains(const std::vector<std::shared_ptr<avfoundation::AVCaptureOutput>>& outputs,
    const std::shared_ptr<avfoundation::AVCaptureOutput>& output)
{
    return std::find(outputs.begin(), outputs.end(), output) != outputs.end();
}

} // namespace

// The constructor is private, and the entry points need shared_from_this, so the manager is only
// ever made here inside a shared_ptr.
std::shared_ptr<CameraManager> CameraManager::create(std::shared_ptr<coreimage::CIContext> ciContext,
    std::shared_ptr<const LayoutManager> layoutManager, OrientationManager& orientationManager, ComposerFactory makeComposer)
{
    return std::shared_ptr<CameraManager>(
        new CameraManager(std::move(ciContext), std::move(layoutManager), orientationManager, makeComposer));
}

// All four outputs are made here and handed to the Composer before any of them is added to the
// session.
CameraManager::CameraManager(std::shared_ptr<coreimage::CIContext> ciContext, std::shared_ptr<const LayoutManager> layoutManager,
    OrientationManager& orientationManager, const ComposerFactory& makeComposer)
    : m_stabilizer(StabilizationManager::shared())
    , m_orientationManager(orientationManager)
    , m_session(avfoundation::AVCaptureMultiCamSession::create())
    , m_sessionQueue(foundation::DispatchQueue::create(kSessionQueueLabel))
    , m_dataOutputVideoQueue(foundation::DispatchQueue::create(kDataOutputQueueLabel))
    , m_dataOutputAudioQueue(foundation::DispatchQueue::create(kDataOutputQueueLabel))
    , m_backCameraVideoDataOutput(avfoundation::AVCaptureVideoDataOutput::create())
    , m_frontCameraVideoDataOutput(avfoundation::AVCaptureVideoDataOutput::create())
    , m_backMicrophoneAudioDataOutput(avfoundation::AVCaptureAudioDataOutput::create())
    , m_frontMicrophoneAudioDataOutput(avfoundation::AVCaptureAudioDataOutput::create())
{
    // The Composer reads the saving choices for every frame from the application's snapshot, never
    // from the preferences themselves.
    auto savingSettings = App::shared().savingSettings();
    // An injected factory replaces the default Composer; the saving snapshot is passed to it the
    // same way.
    m_composer = makeComposer
        ? makeComposer(std::move(ciContext), std::move(layoutManager), std::move(savingSettings))
        : Composer::create(std::move(ciContext), std::move(layoutManager), std::move(savingSettings));
    m_composer->setBackCameraVideoDataOutput(m_backCameraVideoDataOutput);
    m_composer->setFrontCameraVideoDataOutput(m_frontCameraVideoDataOutput);
    m_composer->setBackMicrophoneAudioDataOutput(m_backMicrophoneAudioDataOutput);
    m_composer->setFrontMicrophoneAudioDataOutput(m_frontMicrophoneAudioDataOutput);
}

CameraManager::~CameraManager() = default;

// Observable and shared fields

CameraManager::DeviceInputRef CameraManager::backCameraDeviceInput() const
{
    // These getters take the lock because the fields are written on the session queue while Camera
    // reads them from the main thread (zoomRange, hasTorch, the microphone meter).
    std::lock_guard lock(m_mutex);
    return m_backCameraDeviceInput;
}

// Observers are notified after the lock is released and get the same input, so they may call the
// getter without waiting on this call's lock.
void CameraManager::setBackCameraDeviceInput(DeviceInputRef input)
{
    {
        std::lock_guard lock(m_mutex);
        m_backCameraDeviceInput = input;
    }
    m_backCameraDeviceInputObservers.notify(input);
}

avfoundation::NSKeyValueObservation CameraManager::observeBackCameraDeviceInput(std::function<void(const DeviceInputRef&)> observer)
{
    return m_backCameraDeviceInputObservers.observe(std::move(observer));
}

CameraManager::DeviceInputRef CameraManager::frontCameraDeviceInput() const
{
    std::lock_guard lock(m_mutex);
    return m_frontCameraDeviceInput;
}

CameraManager::DeviceInputRef CameraManager::microphoneDeviceInput() const
{
    std::lock_guard lock(m_mutex);
    return m_microphoneDeviceInput;
}

CameraManager::ConnectionRef CameraManager::backMicrophoneAudioDataOutputConnection() const
{
    std::lock_guard lock(m_mutex);
    return m_backMicrophoneAudioDataOutputConnection;
}

CameraManager::ConnectionRef CameraManager::frontMicrophoneAudioDataOutputConnection() const
{
    std::lock_guard lock(m_mutex);
    return m_frontMicrophoneAudioDataOutputConnection;
}

// Public entries: they only enqueue. The queued work holds the manager until it has run, so a
// configuration's completion is called exactly once even if the camera screen lets go meanwhile.

void CameraManager::configureSession(Completion completion)
{
    // The strong capture keeps the manager alive until setUpSession has run and called the
    // completion.
    m_sessionQueue->async([self = shared_from_this(), completion = std::move(completion)] { self->setUpSession(completion); });
}

// A start before a successful set-up is dropped, not deferred. The running flag is set only when
// the session reports running after startRunning.
void CameraManager::startRunning()
{
    if (!setupCompleted())
        return;
    m_sessionQueue->async([self = shared_from_this()] {
        self->addObservers();
        self->m_session->startRunning();
        if (self->m_session->isRunning())
            self->m_isSessionRunning.store(true);
    });
}

// The flag is cleared first, so a media-services reset handled afterwards does not restart the
// session. Only the per-start observations end here; the notification tokens and cancellables
// stay.
void CameraManager::stopRunning()
{
    m_sessionQueue->async([self = shared_from_this()] {
        self->m_isSessionRunning.store(false);
        self->m_session->stopRunning();
        for (auto& observation : self->m_keyValueObservations)
            observation.invalidate();
        self->m_keyValueObservations.clear();
    });
}

// A start while the composer is already recording does nothing. The mute choice and the
// orientation are read at the moment the queued start runs.
void CameraManager::startRecording()
{
    m_sessionQueue->async([self = shared_from_this()] {
        if (self->m_composer->isRecording())
            return;
        bool isMute = MicrophoneController::shared().savedMicrophoneOption() == MicrophoneOption::mute();
        self->m_composer->startRecording(self->m_orientationManager.currentOrientation(), isMute);
    });
}

// The flag is cleared on the session queue at once, so anything queued behind this (Camera's
// refresh) reads false. The recording itself is finished on the composer's own queue.
void CameraManager::stopRecording()
{
    m_sessionQueue->async([self = shared_from_this()] {
        if (!self->m_composer->isRecording())
            return;
        self->m_composer->setIsRecording(false);
        self->m_composer->queue()->async([composer = self->m_composer] { composer->stopRecording(); });
    });
}

// Set-up

void CameraManager::setUpSession(Completion completion)
{
    // When multi-camera capture is unsupported, configuration is never begun and setupCompleted
    // stays false.
    m_sessionQueue->assertCurrent();
    if (!avfoundation::AVCaptureMultiCamSession::isMultiCamSupported()) {
        if (completion)
            completion(CameraError::multiCamNotSupported);
        return;
    }

    m_session->beginConfiguration();
    // The first step that fails ends the sequence.
    auto result = configureBackCamera(ZoomLens::wide);
    if (result)
        result = configureFrontCamera();
    if (result)
        result = configureMicrophone();
    // On failure setupCompleted stays false, so every later startRunning does nothing.
    if (!result) {
        kykit::logError(result.error(), kykit::Logs::app());
        if (completion)
            completion(CameraError::configurationFailed);
    } else {
        // The flag is set before the completion, so a start that the completion triggers passes
        // the check in startRunning.
        m_setupCompleted.store(true);
        if (completion)
            completion(std::nullopt);
        // Leftover movies are recovered only after a successful set-up.
        recoverTemporaryMovies();
    }
    // The completion runs first: its reaction (starting the session) is queued behind this block.
    m_session->commitConfiguration();
    // Runs after the outer commit on both the success path and the failure path.
    reduceSessionCostIfNeeded();
}

// Asks for 32-bit BGRA and drops late frames. The Composer is held weakly as the delegate, and
// both video outputs deliver on the same video data queue.
void CameraManager::prepareVideoOutput(avfoundation::AVCaptureVideoDataOutput& output)
{
    output.setVideoSettings({{corevideo::kCVPixelBufferPixelFormatTypeKey, foundation::PropertyList(corevideo::kCVPixelFormatType_32BGRA)}});
    output.setAlwaysDiscardsLateVideoFrames(true);
    output.setSampleBufferDelegate(std::weak_ptr<avfoundation::AVCaptureVideoDataOutputSampleBufferDelegate>(m_composer),
        m_dataOutputVideoQueue);
}

// Standard where the stabilizer reports it available for that position, off otherwise. It is read
// when a connection is made and again by applyStabilization.
avfoundation::AVCaptureVideoStabilizationMode CameraManager::stabilizationMode(AVCaptureDevicePosition position) const
{
    return m_stabilizer.isStabilizationAvailable(position) ? avfoundation::AVCaptureVideoStabilizationMode::standard
                                                           : avfoundation::AVCaptureVideoStabilizationMode::off;
}

// Serves both the first set-up (no old input yet) and each lens change. Either the whole swap
// happens inside one configuration block, or the session is put back.
CameraManager::StepResult CameraManager::configureBackCamera(ZoomLens lens)
{
    m_sessionQueue->assertCurrent();
    ConfigurationBlock block(*m_session);
    auto device = backDevice(lens);
    if (!device)
        return failure("Could not find the back camera");
    // The new input is made before the old one goes, so a lens that cannot be opened changes nothing.
    auto input = AVCaptureDeviceInput::create(device);
    if (!input)
        return std::unexpected(input.error());

    // The old input's connections are collected before it is removed, so they can be added again
    // if the new lens cannot be connected.
    auto old = backCameraDeviceInput();
    std::vector<ConnectionRef> oldConnections;
    if (old) {
        for (const auto& connection : m_session->connections()) {
            const auto& ports = connection->inputPorts();
            if (std::any_of(ports.begin(), ports.end(), [&](const auto& port) { return port->input() == old; }))
                oldConnections.push_back(connection);
        }
        m_session->removeInput(old);
    }

    auto added = addBackCamera(*input);
    if (!added) {
        // Put the former lens back as it was; the whole change stays inside this one block.
        m_session->removeInput(*input);
        // The old lens is restored only if the session accepts it again, and then each saved
        // connection that can still be added.
        if (old && m_session->canAddInput(old)) {
            m_session->addInputWithNoConnections(old);
            for (const auto& connection : oldConnections)
                if (m_session->canAddConnection(connection))
                    m_session->addConnection(connection);
        }
        return added;
    }
    // Publishing the input notifies its observers first, which moves the system-pressure
    // observation to the new device; then the active lens is set.
    setBackCameraDeviceInput(*input);
    setActiveBackCameraLens(lens);
    return {};
}

// The input is added with no connections and one connection is built by hand, from the first video
// port that matches the device's type and position to the back output.
CameraManager::StepResult CameraManager::addBackCamera(const DeviceInputRef& input)
{
    if (!m_session->canAddInput(input))
        return failure("Could not add back camera device input");
    m_session->addInputWithNoConnections(input);

    // On a lens change the output is already there and stays as it is.
    if (!contains(m_session->outputs(), m_backCameraVideoDataOutput)) {
        if (!m_session->canAddOutput(m_backCameraVideoDataOutput))
            return failure("Could not add the back camera video data output");
        m_session->addOutputWithNoConnections(m_backCameraVideoDataOutput);
        prepareVideoOutput(*m_backCameraVideoDataOutput);
    }

    const auto& device = input->device();
    auto ports = input->ports(AVMediaType::video, device->deviceType(), device->position());
    if (ports.empty())
        return failure("Could not find the back camera device input's video port");
    auto connection = AVCaptureConnection::create({ports.front()}, m_backCameraVideoDataOutput);
    connection->setPreferredVideoStabilizationMode(stabilizationMode(AVCaptureDevicePosition::back));
    if (!m_session->canAddConnection(connection))
        return failure("Could not add a connection to the back camera video data output");
    m_session->addConnection(connection);
    // The portrait orientation is set after the connection has joined the session.
    connection->setVideoOrientation(AVCaptureVideoOrientation::portrait);
    return {};
}

// Same shape as addBackCamera, for the front wide-angle camera only. The output is always added
// here, because this runs once during set-up.
CameraManager::StepResult CameraManager::configureFrontCamera()
{
    m_sessionQueue->assertCurrent();
    ConfigurationBlock block(*m_session);
    auto device = verorere::frontWideAngleCamera();
    if (!device)
        return failure("Could not find the front camera");
    auto input = AVCaptureDeviceInput::create(device);
    if (!input)
        return std::unexpected(input.error());
    {
        std::lock_guard lock(m_mutex);
        m_frontCameraDeviceInput = *input;
    }
    if (!m_session->canAddInput(*input))
        return failure("Could not add front camera device input");
    m_session->addInputWithNoConnections(*input);

    if (!m_session->canAddOutput(m_frontCameraVideoDataOutput))
        return failure("Could not add the front camera video data output");
    m_session->addOutputWithNoConnections(m_frontCameraVideoDataOutput);
    prepareVideoOutput(*m_frontCameraVideoDataOutput);

    auto ports = (*input)->ports(AVMediaType::video, device->deviceType(), device->position());
    if (ports.empty())
        return failure("Could not find the front camera device input's video port");
    auto connection = AVCaptureConnection::create({ports.front()}, m_frontCameraVideoDataOutput);
    connection->setPreferredVideoStabilizationMode(stabilizationMode(AVCaptureDevicePosition::front));
    if (!m_session->canAddConnection(connection))
        return failure("Could not add a connection to the front camera video data output");
    m_session->addConnection(connection);
    connection->setVideoOrientation(AVCaptureVideoOrientation::portrait);
    // Automatic mirroring is turned off first, since the platform only accepts a manual mirroring
    // value while the automatic adjustment is off.
    connection->setAutomaticallyAdjustsVideoMirroring(false);
    connection->setVideoMirrored(true);
    return {};
}

CameraManager::StepResult CameraManager::configureMicrophone()
{
    m_sessionQueue->assertCurrent();
    StepResult result;
    {
        ConfigurationBlock block(*m_session);
        result = addMicrophone();
    }
    // The block is closed first. Then the stored torch wish is applied to the back camera that now
    // exists; setTorch does nothing when the device has no torch.
    setTorch(isTorchOn());
    return result;
}

// Adds the default microphone's input, then both audio outputs, skipping any output already in the
// session. Both outputs get the Composer as a weak delegate on the audio data queue, and then the
// connections are built.
CameraManager::StepResult CameraManager::addMicrophone()
{
    auto device = verorere::defaultMicrophone();
    if (!device)
        return failure("Could not find the microphone");
    auto input = AVCaptureDeviceInput::create(device);
    if (!input)
        return std::unexpected(input.error());
    {
        std::lock_guard lock(m_mutex);
        m_microphoneDeviceInput = *input;
    }
    if (!m_session->canAddInput(*input))
        return failure("Could not add microphone device input");
    foundation::printLine("AVCaptureDeviceInput mic: " + device->localizedName());
    m_session->addInputWithNoConnections(*input);

    auto addAudioOutput = [this](const std::shared_ptr<avfoundation::AVCaptureAudioDataOutput>& output,
                              const char* refusal) -> StepResult {
        if (contains(m_session->outputs(), output))
            return {};
        if (!m_session->canAddOutput(output))
            return failure(refusal);
        m_session->addOutputWithNoConnections(output);
        output->setSampleBufferDelegate(std::weak_ptr<avfoundation::AVCaptureAudioDataOutputSampleBufferDelegate>(m_composer),
            m_dataOutputAudioQueue);
        return {};
    };
    if (auto added = addAudioOutput(m_backMicrophoneAudioDataOutput, "Could not add the back microphone audio data output"); !added)
        return added;
    if (auto added = addAudioOutput(m_frontMicrophoneAudioDataOutput, "Could not add the front microphone audio data output"); !added)
        return added;
    return configureMicrophoneConnections();
}

// Every existing connection to either audio output is removed first, so calling this again
// rebuilds the wiring from nothing. A mute choice, or a missing microphone input, leaves no audio
// connection and still counts as success.
CameraManager::StepResult CameraManager::configureMicrophoneConnections()
{
    m_sessionQueue->assertCurrent();
    for (const auto& connection : m_session->connections()) {
        auto output = connection->output();
        if (output == m_backMicrophoneAudioDataOutput || output == m_frontMicrophoneAudioDataOutput)
            m_session->removeConnection(connection);
    }

    auto& microphones = MicrophoneController::shared();
    if (microphones.savedMicrophoneOption() == MicrophoneOption::mute())
        return {};
    auto input = microphoneDeviceInput();
    if (!input)
        return {};

    // The built-in microphone alone gives a back-facing and a front-facing pick-up, one per output;
    // any other route has one sound for both, so the capture session then leaves the application's
    // audio session to us.
    bool twoPorts = microphones.isUsingBuiltInMicrophoneOnly();
    m_session->setUsesApplicationAudioSession(!twoPorts);
    m_session->setAutomaticallyConfiguresApplicationAudioSession(twoPorts);
    foundation::printLine(std::string("has2Ports: ") + (twoPorts ? "true" : "false"));

    std::shared_ptr<avfoundation::AVCaptureInputPort> backPort, frontPort;
    // With the built-in microphone alone, each output gets the port for its own position.
    // Otherwise the first port of the input feeds both outputs; a headset, for example, gives two
    // connections from one port.
    if (twoPorts) {
        const auto& device = input->device();
        auto back = input->ports(AVMediaType::audio, device->deviceType(), AVCaptureDevicePosition::back);
        auto front = input->ports(AVMediaType::audio, device->deviceType(), AVCaptureDevicePosition::front);
        backPort = back.empty() ? nullptr : back.front();
        frontPort = front.empty() ? nullptr : front.front();
    } else if (!input->ports().empty()) {
        backPort = frontPort = input->ports().front();
    }
    if (!backPort || !frontPort)
        return failure("Could not find the camera device input's audio port(s)");

    // The field is updated under the lock before the session is asked. A refused connection is
    // only printed, so the step still succeeds.
    auto connect = [this](const std::shared_ptr<avfoundation::AVCaptureInputPort>& port,
                       const std::shared_ptr<avfoundation::AVCaptureAudioDataOutput>& output, ConnectionRef& field,
                       const char* refusal) {
        auto connection = AVCaptureConnection::create({port}, output);
        {
            std::lock_guard lock(m_mutex);
            field = connection;
        }
        if (m_session->canAddConnection(connection))
            m_session->addConnection(connection);
        else
            foundation::printLine(refusal);
    };
    connect(backPort, m_backMicrophoneAudioDataOutput, m_backMicrophoneAudioDataOutputConnection,
        "Could not add a connection to the back microphone audio data output");
    connect(frontPort, m_frontMicrophoneAudioDataOutput, m_frontMicrophoneAudioDataOutputConnection,
        "Could not add a connection to the front microphone audio data output");
    return {};
}

// Each run opens its own configuration block.
void CameraManager::reconfigureMicrophoneConnections()
{
    // A choice arrives on the main thread and a route change on the audio session's thread; the
    // session's connections are only ever changed on the session queue.
    auto work = [self = shared_from_this()] {
        StepResult result;
        {
            ConfigurationBlock block(*self->m_session);
            result = self->configureMicrophoneConnections();
        }
        if (!result)
            foundation::printLine(result.error().localizedDescription());
    };
    // On the session queue the work runs inline, inside the current task; from other threads it is
    // queued.
    if (m_sessionQueue->isCurrent())
        work();
    else
        m_sessionQueue->async(std::move(work));
}

// Camera controls

void CameraManager::zoom(double factor, std::optional<float> rate)
{
    // Example: with a device range of 1 to 10, a factor of 0.5 or 12 is dropped. After a change
    // the torch wish is applied again.
    m_sessionQueue->async([self = shared_from_this(), factor, rate] {
        auto input = self->backCameraDeviceInput();
        if (!input)
            return;
        const auto& device = input->device();
        // Not a number fails both comparisons, so it is tested on its own.
        if (std::isnan(factor) || factor < device->minAvailableVideoZoomFactor() || factor > device->maxAvailableVideoZoomFactor())
            return;
        if (!device->lockForConfiguration()) {
            kykit::logError("Error locking device for zoom", kykit::Logs::app());
            return;
        }
        if (rate)
            device->rampToVideoZoomFactor(factor, *rate);
        else
            device->setVideoZoomFactor(factor);
        device->unlockForConfiguration();
        self->setTorch(self->isTorchOn());
    });
}

void CameraManager::changeLens(ZoomLens lens)
{
    // A failed change is only logged. On success zoom(1.0) queues another task, so the new lens
    // starts at factor 1.
    m_sessionQueue->async([self = shared_from_this(), lens] {
        auto changed = self->configureBackCamera(lens);
        if (!changed) {
            kykit::logError(changed.error().localizedDescription(), kykit::Logs::app());
            return;
        }
        self->zoom(1.0);
    });
}

// Callable from any thread. With no back input, or a lens without a torch, the wish is left
// unchanged. Otherwise the wish is stored at once and the device captured now is locked later on
// the queue; a failed lock clears the wish.
void CameraManager::setTorch(bool on)
{
    auto input = backCameraDeviceInput();
    if (!input)
        return;
    auto device = input->device();
    if (!device->isTorchModeSupported(avfoundation::AVCaptureTorchMode::on))
        return;
    setIsTorchOn(on);
    m_sessionQueue->async([self = shared_from_this(), device, on] {
        if (!device->lockForConfiguration()) {
            kykit::logError("Error locking device for torch", kykit::Logs::app());
            self->setIsTorchOn(false);
            return;
        }
        device->setTorchMode(on ? avfoundation::AVCaptureTorchMode::on : avfoundation::AVCaptureTorchMode::off);
        device->unlockForConfiguration();
    });
}

// Only the first connection of each video output gets the mode, using the position's current
// availability.
void CameraManager::applyStabilization()
{
    m_sessionQueue->async([self = shared_from_this()] {
        auto apply = [&](const std::shared_ptr<avfoundation::AVCaptureVideoDataOutput>& output, AVCaptureDevicePosition position) {
            auto connections = output->connections();
            if (!connections.empty())
                connections.front()->setPreferredVideoStabilizationMode(self->stabilizationMode(position));
        };
        apply(self->m_backCameraVideoDataOutput, AVCaptureDevicePosition::back);
        apply(self->m_frontCameraVideoDataOutput, AVCaptureDevicePosition::front);
    });
}

// The order is fixed as ultrawide, wide, telephoto, keeping only the lenses the device has.
std::vector<ZoomLens> CameraManager::availableBackLenses()
{
    std::vector<ZoomLens> lenses;
    for (auto lens : {ZoomLens::ultrawide, ZoomLens::wide, ZoomLens::telephoto})
        if (backDevice(lens))
            lenses.push_back(lens);
    return lenses;
}

// Session care

void CameraManager::recoverTemporaryMovies()
{
    // The future is stored before the recovery starts, so leftoverRecoveryDone sees it even if the
    // outcome comes at once. When start refuses, the promise is fulfilled with an empty outcome.
    auto done = std::make_shared<std::promise<LeftoverMovieRecovery::Outcome>>();
    {
        std::lock_guard lock(m_recoveryMutex);
        m_leftoverRecoveryDone = done->get_future().share();
    }
    // The recovery keeps itself alive until it has gone through its list.
    if (!LeftoverMovieRecovery::start({}, [done](const LeftoverMovieRecovery::Outcome& outcome) { done->set_value(outcome); }))
        done->set_value({});
}

// Before any recovery has begun, an already-ready future with an empty outcome is returned, so a
// waiter never blocks.
std::shared_future<LeftoverMovieRecovery::Outcome> CameraManager::leftoverRecoveryDone() const
{
    std::lock_guard lock(m_recoveryMutex);
    if (m_leftoverRecoveryDone.valid())
        return m_leftoverRecoveryDone;
    std::promise<LeftoverMovieRecovery::Outcome> none;
    none.set_value({});
    return none.get_future().share();
}

void CameraManager::reduceSessionCostIfNeeded()
{
    SessionCostReducer(*m_session).reduceSessionCostIfNeeded();
}

// Observation

namespace {

// Returns null for a code outside these cases; the caller then prints the number itself.
const char* interruptionReasonName(std::int64_t reason)
{
    using Reason = avfoundation::AVCaptureSessionInterruptionReason;
    switch (static_cast<Reason>(reason)) {
    case Reason::videoDeviceNotAvailableInBackground:
        return "videoDeviceNotAvailableInBackground";
    case Reason::audioDeviceInUseByAnotherClient:
        return "audioDeviceInUseByAnotherClient";
    case Reason::videoDeviceInUseByAnotherClient:
        return "videoDeviceInUseByAnotherClient";
    case Reason::videoDeviceNotAvailableWithMultipleForegroundApps:
        return "videoDeviceNotAvailableWithMultipleForegroundApps";
    case Reason::videoDeviceNotAvailableDueToSystemPressure:
        return "videoDeviceNotAvailableDueToSystemPressure";
    }
    return nullptr;
}

constexpr const char* kCaptureErrorDomain = "AVFoundationErrorDomain";

} // namespace

// Runs at each start on the session queue. It replaces the per-start observations and registers
// the lasting subscriptions only the first time.
void CameraManager::addObservers()
{
    m_sessionQueue->assertCurrent();
    // The observers hold the manager weakly: the manager owns their tokens.
    std::weak_ptr<CameraManager> weak = weak_from_this();

    // Per start: a stop invalidates these; a second start without a stop replaces them.
    for (auto& observation : m_keyValueObservations)
        observation.invalidate();
    m_keyValueObservations.clear();
    m_keyValueObservations.push_back(m_session->observeIsRunning([weak](const bool& running) {
        if (auto self = weak.lock())
            self->sessionRunningDidChange(running);
    }));
    // Follows the back camera across lens changes: each new input's device is observed in turn.
    struct DeviceObservation {
        std::mutex mutex;
        avfoundation::NSKeyValueObservation device;
    };
    // Shared by the input observer and the closure that ends it. Both replace or end the device
    // observation, so they go through its mutex.
    auto current = std::make_shared<DeviceObservation>();
    // Moving the new observation in drops the previous device's one; a null input leaves no device
    // observed.
    auto observeDevice = [weak, current](const DeviceInputRef& input) {
        avfoundation::NSKeyValueObservation next;
        if (input)
            next = input->device()->observeSystemPressureState([weak](const avfoundation::AVCaptureSystemPressureState& state) {
                if (auto self = weak.lock())
                    self->handleSystemPressure(state);
            });
        std::lock_guard lock(current->mutex);
        current->device = std::move(next);
    };
    observeDevice(backCameraDeviceInput());
    auto inputObservation = observeBackCameraDeviceInput(observeDevice);
    // The closure ends the input observation before the device one, so no new device observation
    // can appear after it.
    m_keyValueObservations.emplace_back([current, inputObservation = std::make_shared<avfoundation::NSKeyValueObservation>(
                                             std::move(inputObservation))] {
        inputObservation->invalidate();
        std::lock_guard lock(current->mutex);
        current->device.invalidate();
    });

    // Once for the manager's life.
    if (m_observersRegistered)
        return;
    m_observersRegistered = true;
    auto& centre = foundation::NotificationCenter::defaultCenter();
    auto handle = [weak](void (CameraManager::*handler)(const foundation::Notification&)) {
        return [weak, handler](const foundation::Notification& notification) {
            if (auto self = weak.lock())
                ((*self).*handler)(notification);
        };
    };
    // Both observers are filtered to this session object.
    m_notificationTokens.push_back(centre.addObserver(avfoundation::AVCaptureSessionRuntimeErrorNotification, m_session.get(),
        nullptr, handle(&CameraManager::sessionRuntimeError)));
    m_notificationTokens.push_back(centre.addObserver(avfoundation::AVCaptureSessionWasInterruptedNotification, m_session.get(),
        nullptr, handle(&CameraManager::sessionWasInterrupted)));

    // dropFirst skips the first value the publisher sends and removeDuplicates ignores repeats, so
    // only later real changes reapply stabilisation.
    m_stabilizer.enableStabilizationPublisher()
        .share()
        .dropFirst()
        .removeDuplicates()
        .sink([weak](bool) {
            if (auto self = weak.lock())
                self->applyStabilization();
        })
        .store(m_cancellableSet);
    // Sent by Camera::resumeAudioSession after the saved microphone choice has been applied.
    MicrophoneController::shared()
        .setupCompleted()
        .sink([weak] {
            if (auto self = weak.lock())
                self->reconfigureMicrophoneConnections();
        })
        .store(m_cancellableSet);
}

// A missing value is ignored and false is only printed. m_isSessionRunning is not cleared here, so
// a media-services reset after an unexpected stop still restarts the session. A start applies the
// torch wish again.
void CameraManager::sessionRunningDidChange(std::optional<bool> running)
{
    if (!running)
        return;
    foundation::printLine(std::string("Session running ") + (*running ? "true" : "false"));
    if (*running) {
        m_isSessionRunning.store(true);
        setTorch(isTorchOn());
    }
}

void CameraManager::handleSystemPressure(const avfoundation::AVCaptureSystemPressureState& state)
{
    SystemPressureHandler::handleSystemPressure(state, m_composer->isRecording(), backCameraDeviceInput());
}

// A notification without an error is ignored.
void CameraManager::sessionRuntimeError(const foundation::Notification& notification)
{
    const auto* error = notification.value<foundation::NSError>(avfoundation::AVCaptureSessionErrorKey);
    if (!error)
        return;
    const bool captureError = error->domain() == kCaptureErrorDomain;
    if (captureError)
        foundation::printLine("Capture session runtime error: " + error->description());
    // Posting appHasError also makes Camera refresh its flags.
    if (!captureError || error->code() != avfoundation::AVErrorMediaServicesWereReset) {
        // A camera or a sound source that stopped or cannot be read (whose reader may name its
        // own domain), a session that could not start: the user sees it as any other failure of
        // the engine. A reset of the media services is no failure of ours; the session is started
        // again instead.
        postAppError(foundation::NotificationCenter::defaultCenter(), *error);
        return;
    }
    // The restart happens only if no stop was asked for meanwhile, and the flag then takes the
    // session's actual state.
    m_sessionQueue->async([self = shared_from_this()] {
        if (!self->m_isSessionRunning.load())
            return;
        self->m_session->startRunning();
        self->m_isSessionRunning.store(self->m_session->isRunning());
    });
}

// Interruptions are only logged; nothing is restarted here.
void CameraManager::sessionWasInterrupted(const foundation::Notification& notification)
{
    const auto* reason = notification.value<std::int64_t>(avfoundation::AVCaptureSessionInterruptionReasonKey);
    if (!reason)
        return;
    const char* name = interruptionReasonName(*reason);
    foundation::printLine(std::string("Capture session was interrupted (") + (name ? name : std::to_string(*reason)) + ")");
}

} // namespace bivista
