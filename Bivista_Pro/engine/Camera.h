#pragma once
// The camera as the screens use it: the commands, figures and published state of the capture
// engine (the CameraManager with its Composer, the orientation source, the microphone controller
// and the stabilisation switch), named without a single capture-platform type, so that a screen
// never includes one. Everything else of the engine stays behind `manager()`.
//
// Commands may be called from any thread (the screens call them on the main thread) and return at
// once; the work runs on the camera session queue. Figures are cheap reads of what the engine holds
// at that moment. A state publisher gives the current value at subscription, then each change once;
// the photo and recording-ended publishers are events, so a screen that subscribes again is not
// told an old one twice. The engine's errors reach the screens as its "appHasError" notification,
// not through the Camera. All of them send on the thread where the engine learns of it (mostly the session
// queue); a screen observes them through combine::MainQueueObserver, which hands every value to the
// main queue. The configure completion and the preview handler run on the main queue themselves.
//
// The screen holds the Camera by std::shared_ptr; the Camera owns its CameraManager. Work queued
// on the engine's queues holds the Camera weakly.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/CameraError.h"
#include "Bivista_Pro/engine/MicrophoneOption.h"
#include "Bivista_Pro/engine/ZoomLens.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/combine/AnyPublisher.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/combine/Published.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/uikit/UIDeviceOrientation.h"

namespace coreimage {
class CIContext;
class CIImage;
} // namespace coreimage

namespace bivista {

class CameraManager;
class ComposerDelegate;
class LayoutManager;
class OrientationManager;

class Camera : public std::enable_shared_from_this<Camera> {
public:
    using ConfigureCompletion = std::function<void(std::optional<CameraError>)>;
    // The saved PNG data, one per enabled output.
    using PhotoResult = std::expected<std::vector<foundation::Data>, CameraError>;
    using PreviewHandler = std::function<void(const coreimage::CIImage&)>;
    struct ZoomRange {
        double minimum = 1;
        double maximum = 1;
        bool operator==(const ZoomRange&) const = default;
    };

    // Over a new CameraManager, which makes the session, its queues and the Composer and configures
    // nothing yet. The orientation manager must outlive the camera.
    static std::shared_ptr<Camera> create(std::shared_ptr<coreimage::CIContext> ciContext,
        std::shared_ptr<const LayoutManager> layoutManager, OrientationManager& orientationManager);
    // Over a manager made elsewhere (tests hand in one with their own Composer).
    static std::shared_ptr<Camera> create(std::shared_ptr<CameraManager> manager);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const std::shared_ptr<CameraManager>& manager() const { return m_manager; }

    // Session. The completion runs on the main queue: none, multiCamNotSupported or
    // configurationFailed. Starting before the set-up completed does nothing.
    void configure(ConfigureCompletion completion);
    bool setupCompleted() const;
    void startRunning();
    void stopRunning();
    bool isRunning() const;
    combine::AnyPublisher<bool> isRunningPublisher() const { return m_isRunning.publisher(); }

    // Recording. A recording that ends by itself (the writers failed, the disk filled) publishes
    // false when the engine posts its error. Each start has a number (from 1, in call order); when the
    // recording of a start ends without stopRecording (also when the engine refused it at once),
    // that number is published on recordingEndedPublisher, once. A stop makes no such event.
    std::uint64_t startRecording();
    void stopRecording();
    bool isRecording() const;
    combine::AnyPublisher<bool> isRecordingPublisher() const { return m_isRecording.publisher(); }
    combine::AnyPublisher<std::uint64_t> recordingEndedPublisher() const { return m_recordingEnded; }

    // Photos: the request is taken (and cleared) by the next composed back-camera frame. The
    // orientation of the saved pictures is set from the device orientation before a photo that is
    // not part of a recording; orientations that are not upright leave it as it was.
    bool isShootingPhoto() const;
    void setIsShootingPhoto(bool shooting);
    void setVideoOrientation(uikit::UIDeviceOrientation orientation);
    // Once the pictures are in the photo library (failures come as errors), on its thread.
    combine::AnyPublisher<PhotoResult> photoTakenPublisher() const { return m_photoTaken; }

    // Preview: the handler gets the composed pictures on the main queue; pictures composed while
    // the main queue was busy come as the newest of them only (the others and their camera
    // buffers are let go at once). While recording or shooting, a picture may be the rendered
    // buffer rather than its recipe. While rendering is off the engine drops every buffer the
    // cameras deliver.
    void setPreviewHandler(PreviewHandler handler);
    bool renderingEnabled() const;
    void setRenderingEnabled(bool enabled);
    void clearPreviewFrame();
    // The last composed picture as PNG, encoded on the calling thread; none before the first.
    std::optional<foundation::Data> previewFramePNGData() const;
    // The last composed picture, taken now, to be encoded as PNG later on any thread (encoding
    // takes longer than a frame, and the picture may be cleared meanwhile); empty before the first.
    std::function<std::optional<foundation::Data>()> previewFramePNGEncoder() const;

    // Back camera. Without a configured back camera there is no zoom range and no torch.
    static std::vector<ZoomLens> availableBackLenses();
    ZoomLens activeBackCameraLens() const;
    combine::AnyPublisher<ZoomLens> activeBackCameraLensPublisher() const;
    // The completion, on the main queue, gets the back camera's lens once the change was tried:
    // the one asked for, or the one kept when the device lacks it or it failed to open.
    using LensCompletion = std::function<void(ZoomLens opened)>;
    void changeLens(ZoomLens lens, LensCompletion completion = {});
    std::optional<ZoomRange> zoomRange() const;
    // A factor outside the zoom range is ignored; with a rate it is ramped to.
    void zoom(double factor, std::optional<float> rate = std::nullopt);
    bool hasTorch() const;
    // The wish, kept across lens changes; cleared when the device refuses it.
    bool isTorchOn() const;
    // The completion, on the main queue, gets isTorchOn() once the device has been asked: cleared
    // when it refused (it could not be locked); left as it was when there is no back camera or
    // the lens has no torch to ask.
    using TorchCompletion = std::function<void(bool on)>;
    void setTorch(bool on, TorchCompletion completion = {});
    combine::AnyPublisher<bool> isTorchOnPublisher() const;

    // The stored stabilisation switch; a change is applied to the running cameras.
    bool isStabilizationEnabled() const;
    void setStabilizationEnabled(bool enabled);
    combine::AnyPublisher<bool> isStabilizationEnabledPublisher() const;

    // Microphone. A choice is stored, applied and rewires the capture's sound.
    void configureAudioSession();
    void applySavedMicrophoneOption();
    // After the program was in the background: the audio session configured again, the saved
    // choice applied, the route name refreshed and the capture's sound rewired.
    void resumeAudioSession();
    std::vector<MicrophoneOption> availableMicrophoneOptions() const;
    MicrophoneOption savedMicrophoneOption() const;
    void selectMicrophoneOption(const MicrophoneOption& option);
    std::string currentRouteName() const;
    combine::AnyPublisher<std::string> currentRouteNamePublisher() const;
    // The front microphone's average power in dB; none while its connection is absent or inactive
    // (before the set-up, while muted). Lock-free but for two uncontended pointer-sized critical
    // sections, and allocation-free: meant for a meter that reads it many times a second.
    std::optional<float> frontMicrophoneAveragePower() const;

    // Device orientation from motion; changes are also posted as "orientationDidChange".
    void startMotionUpdates();
    void stopMotionUpdates();

    // Before the process ends (main thread): stops the motion updates and the session, lets the
    // session queue finish what was posted to it and closes it, so that no configuration or start
    // still runs while the process's statics are destroyed. Commands after it do nothing.
    void shutDown();
    uikit::UIDeviceOrientation deviceOrientation() const;

private:
    // Reads the manager once the session queue has run what came before, and hands the value to
    // `completion` on the main queue.
    template <class Read, class Completion>
    void answerAfterSessionWork(Read read, Completion completion);
    explicit Camera(std::shared_ptr<CameraManager> manager);
    void connect();
    // Session queue: publishes the running and recording flags where they changed.
    void refresh();
    void scheduleRefresh();

    const std::shared_ptr<CameraManager> m_manager;
    combine::Published<bool> m_isRunning{false};
    combine::Published<bool> m_isRecording{false};
    combine::PassthroughSubject<PhotoResult> m_photoTaken;
    std::atomic<std::uint64_t> m_lastStart{0};
    // The start whose recording runs, 0 when none (session queue).
    std::uint64_t m_runningStart = 0;
    combine::PassthroughSubject<std::uint64_t> m_recordingEnded;
    std::shared_ptr<ComposerDelegate> m_previewForwarder;
    std::set<combine::AnyCancellable> m_cancellables;
};

} // namespace bivista
