#pragma once
// Owns the one multi-camera capture session: its three serial queues, the device inputs of the
// back camera, the front camera and the microphone, the four data outputs (back and front video,
// back-microphone and front-microphone audio) and the Composer, which receives every buffer of all
// four. Inputs are added without automatic connections; each connection is made explicitly, so
// that each camera and each microphone direction feeds its own output.
//
// Threads: every change of the session and its devices runs on the serial "Camera session queue";
// the public operations only enqueue there. Both video outputs deliver on one "Camera data output
// queue", both audio outputs on a second queue of the same label. The camera screen reads
// `setupCompleted`, `activeBackCameraLens`, `backCameraDeviceInput` and
// `frontMicrophoneAudioDataOutputConnection` from the main thread; those are atomic or guarded by
// a small mutex. Everything else belongs to the session queue.
//
// Configuration: `configureSession` runs the set-up once camera access is granted; its completion
// runs on the session queue, exactly once, with none, multiCamNotSupported or configurationFailed.
// A failing step logs its error once on the application log, and the session's configuration is
// committed on every path. Made with `create`, held by the camera screen as std::shared_ptr.

#include <atomic>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "Bivista_Pro/engine/CameraError.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Bivista_Pro/engine/LeftoverMovieRecovery.h"
#include "Bivista_Pro/engine/OrientationManager.h"
#include "Bivista_Pro/engine/StabilizationManager.h"
#include "Bivista_Pro/engine/ZoomLens.h"
#include "platform/avfoundation/AVCaptureConnection.h"
#include "platform/avfoundation/AVCaptureInput.h"
#include "platform/avfoundation/AVCaptureMultiCamSession.h"
#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/avfoundation/NSKeyValueObservation.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/combine/Published.h"
#include "platform/coreimage/CIContext.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NotificationCenter.h"

namespace bivista {

class CameraManager : public std::enable_shared_from_this<CameraManager> {
public:
    using Completion = std::function<void(std::optional<CameraError>)>;
    using StepResult = std::expected<void, foundation::NSError>;
    using DeviceInputRef = std::shared_ptr<avfoundation::AVCaptureDeviceInput>;
    using ConnectionRef = std::shared_ptr<avfoundation::AVCaptureConnection>;
    // Makes the Composer from the context, the layout and the application's saving settings;
    // tests hand in one that observes its recording entries.
    using ComposerFactory = std::function<std::shared_ptr<Composer>(std::shared_ptr<coreimage::CIContext>,
        std::shared_ptr<const LayoutManager>, std::shared_ptr<const SavingSettings>)>;

    // The orientation manager must outlive the camera manager; the Composer shares the layout.
    static std::shared_ptr<CameraManager> create(std::shared_ptr<coreimage::CIContext> ciContext,
        std::shared_ptr<const LayoutManager> layoutManager, OrientationManager& orientationManager, ComposerFactory makeComposer = {});
    virtual ~CameraManager();
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    const std::shared_ptr<Composer>& composer() const { return m_composer; }
    StabilizationManager& stabilizer() const { return m_stabilizer; }
    OrientationManager& orientationManager() const { return m_orientationManager; }
    const std::shared_ptr<avfoundation::AVCaptureMultiCamSession>& session() const { return m_session; }
    const std::shared_ptr<foundation::DispatchQueue>& sessionQueue() const { return m_sessionQueue; }
    const std::shared_ptr<foundation::DispatchQueue>& dataOutputVideoQueue() const { return m_dataOutputVideoQueue; }
    const std::shared_ptr<foundation::DispatchQueue>& dataOutputAudioQueue() const { return m_dataOutputAudioQueue; }

    const std::shared_ptr<avfoundation::AVCaptureVideoDataOutput>& backCameraVideoDataOutput() const { return m_backCameraVideoDataOutput; }
    const std::shared_ptr<avfoundation::AVCaptureVideoDataOutput>& frontCameraVideoDataOutput() const { return m_frontCameraVideoDataOutput; }
    const std::shared_ptr<avfoundation::AVCaptureAudioDataOutput>& backMicrophoneAudioDataOutput() const { return m_backMicrophoneAudioDataOutput; }
    const std::shared_ptr<avfoundation::AVCaptureAudioDataOutput>& frontMicrophoneAudioDataOutput() const { return m_frontMicrophoneAudioDataOutput; }

    // Observable: setting it tells the observers (on the setting thread, the session queue).
    DeviceInputRef backCameraDeviceInput() const;
    [[nodiscard]] avfoundation::NSKeyValueObservation observeBackCameraDeviceInput(std::function<void(const DeviceInputRef&)> observer);
    DeviceInputRef frontCameraDeviceInput() const;
    DeviceInputRef microphoneDeviceInput() const;
    ConnectionRef backMicrophoneAudioDataOutputConnection() const;
    ConnectionRef frontMicrophoneAudioDataOutputConnection() const;

    // Whether the session is meant to run: set when it starts running, cleared by stopRunning, so
    // that after the platform's media services were reset the session is started again.
    bool isSessionRunning() const { return m_isSessionRunning.load(); }
    bool setupCompleted() const { return m_setupCompleted.load(); }
    // Published on the thread that changes them: the lens on the session queue, the torch wish
    // where setTorch is called (and on the session queue when the device refuses it).
    ZoomLens activeBackCameraLens() const { return m_activeBackCameraLens.value(); }
    combine::AnyPublisher<ZoomLens> activeBackCameraLensPublisher() const { return m_activeBackCameraLens.publisher(); }
    bool isTorchOn() const { return m_isTorchOn.value(); }
    combine::AnyPublisher<bool> isTorchOnPublisher() const { return m_isTorchOn.publisher(); }

    // Session queue only.
    std::vector<avfoundation::NSKeyValueObservation>& keyValueObservations() { return m_keyValueObservations; }

    // Any thread; enqueue on the session queue and return.
    virtual void configureSession(Completion completion);
    virtual void startRunning();
    virtual void stopRunning();
    virtual void startRecording();
    virtual void stopRecording();

    // The steps of the set-up; session queue only.
    virtual void setUpSession(Completion completion);
    // Builds (or, on a lens change, replaces) the back camera's input and connection. A failure
    // leaves the session with the back input it had before.
    virtual StepResult configureBackCamera(ZoomLens lens);
    virtual StepResult configureFrontCamera();
    virtual StepResult configureMicrophone();
    // Removes and remakes the two microphone connections from the saved choice and the audio
    // route. Session queue, inside a configuration block.
    virtual StepResult configureMicrophoneConnections();
    // The same from any thread: moves to the session queue (at once when already there), opens a
    // configuration block, and prints a failure.
    virtual void reconfigureMicrophoneConnections();

    // Camera controls of the back camera; any thread, the device work runs on the session queue.
    // A factor outside the device's available range (or not a number) is dropped, not clamped;
    // without a rate the factor is set at once, with one it is ramped to (doublings per second).
    virtual void zoom(double factor, std::optional<float> rate = std::nullopt);
    // Replaces the back input with the lens's camera and resets the zoom to 1; a lens that cannot
    // be configured is logged and leaves the former lens in place.
    virtual void changeLens(ZoomLens lens);
    // Decides at once whether the torch applies (a back device that supports it), records the
    // wish in `isTorchOn`, and switches the device on the session queue.
    virtual void setTorch(bool on);
    // Re-applies the stabilisation mode to the first connection of each video output.
    virtual void applyStabilization();
    // The back lenses this device has, ultra-wide, wide, telephoto in that order; looked up afresh.
    static std::vector<ZoomLens> availableBackLenses();

    // Session care that the set-up and the start call at fixed points.
    virtual void recoverTemporaryMovies();
    virtual void reduceSessionCostIfNeeded();
    // Session queue, before each start. The two key-value observations are made per start (a stop
    // invalidates them); the notification registrations and the two subscriptions are made once
    // for the manager's life, so each event is handled once however often the session starts.
    virtual void addObservers();

    // The observers' handlers; they run on the thread on which the platform reports. A runtime
    // error is posted as "appHasError", except a reset of the media services (of the capture
    // domain), after which a session meant to run is started again.
    virtual void sessionRunningDidChange(std::optional<bool> running);
    virtual void handleSystemPressure(const avfoundation::AVCaptureSystemPressureState& state);
    virtual void sessionRuntimeError(const foundation::Notification& notification);
    virtual void sessionWasInterrupted(const foundation::Notification& notification);

    // Ready once the movies an earlier run left behind have been handled (at once, with nothing
    // done, when the set-up found none or has not run), so a short-lived program can wait for their
    // saving and tell what became of them.
    std::shared_future<LeftoverMovieRecovery::Outcome> leftoverRecoveryDone() const;

protected:
    CameraManager(std::shared_ptr<coreimage::CIContext> ciContext, std::shared_ptr<const LayoutManager> layoutManager,
        OrientationManager& orientationManager, const ComposerFactory& makeComposer);

private:
    // Sets the output up as both video outputs are: BGRA pictures, late frames discarded, the
    // Composer as receiver on the video delivery queue.
    void prepareVideoOutput(avfoundation::AVCaptureVideoDataOutput& output);
    avfoundation::AVCaptureVideoStabilizationMode stabilizationMode(avfoundation::AVCaptureDevicePosition position) const;
    StepResult addBackCamera(const DeviceInputRef& input);
    StepResult addMicrophone();
    void setBackCameraDeviceInput(DeviceInputRef input);
    void setActiveBackCameraLens(ZoomLens lens) { m_activeBackCameraLens.set(lens); }
    void setIsTorchOn(bool on) { m_isTorchOn.set(on); }

    std::shared_ptr<Composer> m_composer;
    StabilizationManager& m_stabilizer;
    OrientationManager& m_orientationManager;
    const std::shared_ptr<avfoundation::AVCaptureMultiCamSession> m_session;
    std::atomic<bool> m_isSessionRunning{false};
    mutable std::mutex m_recoveryMutex;
    std::shared_future<LeftoverMovieRecovery::Outcome> m_leftoverRecoveryDone;
    const std::shared_ptr<foundation::DispatchQueue> m_sessionQueue;
    const std::shared_ptr<foundation::DispatchQueue> m_dataOutputVideoQueue;
    const std::shared_ptr<foundation::DispatchQueue> m_dataOutputAudioQueue;
    const std::shared_ptr<avfoundation::AVCaptureVideoDataOutput> m_backCameraVideoDataOutput;
    const std::shared_ptr<avfoundation::AVCaptureVideoDataOutput> m_frontCameraVideoDataOutput;
    const std::shared_ptr<avfoundation::AVCaptureAudioDataOutput> m_backMicrophoneAudioDataOutput;
    const std::shared_ptr<avfoundation::AVCaptureAudioDataOutput> m_frontMicrophoneAudioDataOutput;

    mutable std::mutex m_mutex; // guards the inputs and the two microphone connections
    DeviceInputRef m_backCameraDeviceInput;
    DeviceInputRef m_frontCameraDeviceInput;
    DeviceInputRef m_microphoneDeviceInput;
    ConnectionRef m_backMicrophoneAudioDataOutputConnection;
    ConnectionRef m_frontMicrophoneAudioDataOutputConnection;
    avfoundation::ObservableProperty<DeviceInputRef> m_backCameraDeviceInputObservers;

    std::atomic<bool> m_setupCompleted{false};
    combine::Published<ZoomLens> m_activeBackCameraLens{ZoomLens::wide};
    combine::Published<bool> m_isTorchOn{false};
    std::vector<avfoundation::NSKeyValueObservation> m_keyValueObservations;
    std::set<combine::AnyCancellable> m_cancellableSet;
    // The once-only registrations of addObservers (session queue only).
    bool m_observersRegistered = false;
    std::vector<foundation::ObserverToken> m_notificationTokens;
};

} // namespace bivista
