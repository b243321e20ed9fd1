/*
 * Gives the screens one object over the capture engine. Most methods pass straight through to the
 * CameraManager, its Composer, the orientation manager or the shared MicrophoneController.
 * create() builds the Camera and then calls connect(). connect() makes the composer's preview
 * pictures and photo results reach this object, and turns each session running change and each
 * appHasError notification into a refresh queued on the session queue. refresh() compares the
 * engine's running and recording flags with the published ones and publishes the number of a
 * recording that ended on its own. Commands that take a completion queue a read behind their own
 * work on the session queue and answer on the main queue; queued work holds the Camera weakly.
 */
#include "Bivista_Pro/engine/Camera.h"

#include <mutex>
#include <utility>

#include "Bivista_Pro/engine/AppError.h"
#include "Bivista_Pro/engine/CameraManager.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Bivista_Pro/engine/MicrophoneController.h"
#include "Bivista_Pro/engine/OrientationManager.h"
#include "Bivista_Pro/engine/StabilizationManager.h"
#include "VeRorere/CaptureDevices.h"
#include "platform/combine/NotificationPublisher.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace bivista {

namespace {

// Hands the Composer's preview pictures (already on the main queue) to the screen's handler. The
// Composer holds it weakly, but a picture already posted keeps it alive until it has run, so the
// handler is cleared when the camera goes away.
class PreviewForwarder : public ComposerDelegate {
public:
    // The previous handler is moved into `replaced` while the lock is held and destroyed when the
    // method returns, after the lock is released, so the destructors of its captures never run
    // while m_mutex is held.
    void setHandler(Camera::PreviewHandler handler)
    {
        Camera::PreviewHandler replaced;
        {
            std::lock_guard lock(m_mutex);
            replaced = std::exchange(m_handler, std::move(handler));
        }
    }

    // The handler is copied under the lock and called outside it. A handler that calls setHandler,
    // or a clear from another thread, therefore never waits on m_mutex during a call, and a
    // handler replaced mid-call still finishes its current picture.
    void didUpdateCompositeFrame(const CIImage& image) override
    {
        Camera::PreviewHandler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_handler;
        }
        if (handler)
            handler(image);
    }

private:
    std::mutex m_mutex;
    Camera::PreviewHandler m_handler;
};

// The cast is unchecked. It holds because the constructor makes m_previewForwarder as a
// PreviewForwarder and this file never replaces it.
PreviewForwarder& forwarder(const std::shared_ptr<ComposerDelegate>& delegate)
{
    return static_cast<PreviewForwarder&>(*delegate);
}

} // namespace

// Builds the manager first and then goes through the single-manager overload, so both paths end in
// connect().
std::shared_ptr<Camera> Camera::create(std::shared_ptr<coreimage::CIContext> ciContext,
    std::shared_ptr<const LayoutManager> layoutManager, OrientationManager& orientationManager)
{
    return create(CameraManager::create(std::move(ciContext), std::move(layoutManager), orientationManager));
}

// The constructor is private, so std::make_shared cannot reach it. connect() runs only once a
// shared_ptr owns the object, because weak_from_this() is empty inside the constructor and its
// weak pointers would never lock.
std::shared_ptr<Camera> Camera::create(std::shared_ptr<CameraManager> manager)
{
    auto camera = std::shared_ptr<Camera>(new Camera(std::move(manager)));
    camera->connect();
    return camera;
}

Camera::Camera(std::shared_ptr<CameraManager> manager)
    : m_manager(std::move(manager))
    , m_previewForwarder(std::make_shared<PreviewForwarder>())
{
}

// The manager can outlive the Camera, since manager() hands it out. The photo callback and the
// preview handler are cleared so that a late photo or an already posted picture reaches no screen
// code.
Camera::~Camera()
{
    const auto& composer = m_manager->composer();
    composer->setComposerPhotoTaken({});
    forwarder(m_previewForwarder).setHandler({});
}

// Must run exactly once, right after construction; create() does that.
void Camera::connect()
{
    std::weak_ptr<Camera> weak = weak_from_this();
    const auto& composer = m_manager->composer();
    composer->setDelegate(m_previewForwarder);
    // The subject is a reference: a photo finishing after the camera went away reaches nobody.
    composer->setComposerPhotoTaken([subject = m_photoTaken](const Composer::PhotoResult& result) mutable { subject.send(result); });

    // The flag passed in is ignored. refresh() reads the session again on the session queue, so
    // the order of the published values follows the queue. The observation is wrapped in an
    // AnyCancellable so that destroying m_cancellables ends it.
    auto running = m_manager->session()->observeIsRunning([weak](const bool&) {
        if (auto self = weak.lock())
            self->scheduleRefresh();
    });
    m_cancellables.insert(combine::AnyCancellable(
        [running = std::move(running)]() mutable { running.invalidate(); }));

    // A recording that ends by itself clears the flag before it posts its error.
    combine::notificationPublisher(foundation::NotificationCenter::defaultCenter(), std::string(kAppHasErrorNotification))
        .sink([weak](const foundation::Notification&) {
            // The notification's content is not read. Any appHasError only triggers a fresh read
            // of both flags.
            if (auto self = weak.lock())
                self->scheduleRefresh();
        })
        .store(m_cancellables);
}

// Publishes only on a change, so each change reaches subscribers once. Example: m_runningStart is
// 3 and the composer now reports not recording, so 3 is sent and the field becomes 0; the next
// refresh sends nothing.
void Camera::refresh()
{
    m_manager->sessionQueue()->assertCurrent();
    const bool running = m_manager->session()->isRunning();
    if (running != m_isRunning.value())
        m_isRunning.set(running);
    const bool recording = m_manager->composer()->isRecording();
    if (recording != m_isRecording.value())
        m_isRecording.set(recording);
    // Stopped by nobody's stop: the engine ended it.
    if (m_runningStart != 0 && !recording)
        m_recordingEnded.send(std::exchange(m_runningStart, 0));
}

// The weak capture lets a Camera destroyed before the queue gets there skip the refresh.
void Camera::scheduleRefresh()
{
    // Behind whatever the session queue already holds, so the flags are read after the command
    // that led here has run.
    m_manager->sessionQueue()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->refresh();
    });
}

// Session

void Camera::configure(ConfigureCompletion completion)
{
    // The error is captured by value and the call is moved to the main queue. With no completion,
    // nothing is posted.
    m_manager->configureSession([completion = std::move(completion)](std::optional<CameraError> error) {
        if (completion)
            foundation::DispatchQueue::main()->async([completion, error] { completion(error); });
    });
}

bool Camera::setupCompleted() const
{
    return m_manager->setupCompleted();
}

void Camera::startRunning()
{
    // The manager drops the call while setupCompleted() is false; it does not defer it.
    m_manager->startRunning();
}

void Camera::stopRunning()
{
    m_manager->stopRunning();
}

bool Camera::isRunning() const
{
    // Read live from the session, so for a moment it can differ from isRunningPublisher, which
    // only changes when refresh() runs on the session queue.
    return m_manager->session()->isRunning();
}

// Recording

std::uint64_t Camera::startRecording()
{
    // The atomic pre-increment gives every call its own number, even from several threads at once.
    // The first call returns 1, the second 2.
    const std::uint64_t start = ++m_lastStart;
    m_manager->startRecording();
    // Behind the start on the session queue: the composer's flag tells whether the start took. A
    // set-up that failed on the composer queue before this looks has cleared it already.
    m_manager->sessionQueue()->async([weak = weak_from_this(), start] {
        auto self = weak.lock();
        if (!self)
            return;
        // When the composer reports recording, this start's number becomes the running one.
        // Otherwise the number is published as ended at once; for example, a refused start 2 sends
        // 2.
        if (self->m_manager->composer()->isRecording())
            self->m_runningStart = start;
        else
            self->m_recordingEnded.send(start);
        // Publishes the new recording flag in the same queued step.
        self->refresh();
    });
    return start;
}

void Camera::stopRecording()
{
    // The manager queues the clearing of the composer's flag. This lambda runs after it and zeroes
    // m_runningStart before refreshing, so the cleared flag is not taken for a recording that
    // ended by itself.
    m_manager->stopRecording();
    m_manager->sessionQueue()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->m_runningStart = 0;
            self->refresh();
        }
    });
}

bool Camera::isRecording() const
{
    return m_manager->composer()->isRecording();
}

// Photos

bool Camera::isShootingPhoto() const
{
    return m_manager->composer()->isShootingPhoto();
}

void Camera::setIsShootingPhoto(bool shooting)
{
    m_manager->composer()->setIsShootingPhoto(shooting);
}

void Camera::setVideoOrientation(uikit::UIDeviceOrientation orientation)
{
    // When verorere::videoOrientation gives no value, the composer keeps the orientation it had.
    if (auto videoOrientation = verorere::videoOrientation(static_cast<int>(orientation)))
        m_manager->composer()->setVideoOrientation(*videoOrientation);
}

// Preview

void Camera::setPreviewHandler(PreviewHandler handler)
{
    forwarder(m_previewForwarder).setHandler(std::move(handler));
}

bool Camera::renderingEnabled() const
{
    return m_manager->composer()->renderingEnabled();
}

void Camera::setRenderingEnabled(bool enabled)
{
    m_manager->composer()->setRenderingEnabled(enabled);
}

void Camera::clearPreviewFrame()
{
    // Clears the composer's stored composite frame.
    m_manager->composer()->setCompositeFrame(std::nullopt);
}

std::optional<foundation::Data> Camera::previewFramePNGData() const
{
    return m_manager->composer()->compositeFramePNGData();
}

std::function<std::optional<foundation::Data>()> Camera::previewFramePNGEncoder() const
{
    // The returned function carries the picture taken now, so a later clearPreviewFrame does not
    // affect it.
    return m_manager->composer()->compositeFramePNGEncoder();
}

// Back camera

std::vector<ZoomLens> Camera::availableBackLenses()
{
    return CameraManager::availableBackLenses();
}

ZoomLens Camera::activeBackCameraLens() const
{
    return m_manager->activeBackCameraLens();
}

combine::AnyPublisher<ZoomLens> Camera::activeBackCameraLensPublisher() const
{
    // A repeated lens value from the manager reaches subscribers once.
    return m_manager->activeBackCameraLensPublisher().removeDuplicates();
}

// The lambda is mutable so `read` and `completion` can be moved. The read value is copied into the
// main-queue task. If the Camera is gone when the session queue gets there, the completion is
// dropped and never called.
template <class Read, class Completion>
void Camera::answerAfterSessionWork(Read read, Completion completion)
{
    // The manager is read on its session queue, behind what was queued there before; the answer
    // goes to the main queue. A camera gone by then answers nothing.
    m_manager->sessionQueue()->async([weak = weak_from_this(), read = std::move(read), completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        auto value = read(*self->m_manager);
        foundation::DispatchQueue::main()->async([completion = std::move(completion), value] { completion(value); });
    });
}

void Camera::changeLens(ZoomLens lens, LensCompletion completion)
{
    // The manager queues configureBackCamera. When that fails the active lens stays as it was, so
    // the completion gets the lens that was kept.
    m_manager->changeLens(lens);
    if (!completion)
        return;
    // Queued behind the change on the same serial queue: it reads the lens the change left.
    answerAfterSessionWork([](CameraManager& manager) { return manager.activeBackCameraLens(); }, std::move(completion));
}

std::optional<Camera::ZoomRange> Camera::zoomRange() const
{
    // Read on the calling thread from the current back input, without the queue. There is no range
    // before the set-up has added a back camera.
    auto input = m_manager->backCameraDeviceInput();
    if (!input)
        return std::nullopt;
    const auto& device = input->device();
    return ZoomRange{device->minAvailableVideoZoomFactor(), device->maxAvailableVideoZoomFactor()};
}

void Camera::zoom(double factor, std::optional<float> rate)
{
    m_manager->zoom(factor, rate);
}

bool Camera::hasTorch() const
{
    auto input = m_manager->backCameraDeviceInput();
    return input && input->device()->hasTorch();
}

bool Camera::isTorchOn() const
{
    return m_manager->isTorchOn();
}

void Camera::setTorch(bool on, TorchCompletion completion)
{
    // The manager stores the wish at once, when there is a back camera with a torch, and queues
    // the device lock. A failed lock clears the wish before the queued read below.
    m_manager->setTorch(on);
    if (!completion)
        return;
    // Behind the device change on the same serial queue: the wish it reads is the device's answer.
    answerAfterSessionWork([](CameraManager& manager) { return manager.isTorchOn(); }, std::move(completion));
}

combine::AnyPublisher<bool> Camera::isTorchOnPublisher() const
{
    return m_manager->isTorchOnPublisher().removeDuplicates();
}

// Stabilisation

bool Camera::isStabilizationEnabled() const
{
    return m_manager->stabilizer().enableStabilization();
}

void Camera::setStabilizationEnabled(bool enabled)
{
    m_manager->stabilizer().setEnableStabilization(enabled);
}

combine::AnyPublisher<bool> Camera::isStabilizationEnabledPublisher() const
{
    return m_manager->stabilizer().enableStabilizationPublisher().removeDuplicates();
}

// Microphone

void Camera::configureAudioSession()
{
    MicrophoneController::shared().configureAudioSession();
}

void Camera::applySavedMicrophoneOption()
{
    MicrophoneController::shared().applySavedMicrophoneOption();
}

// The order matters. setupCompleted() is sent last, and the CameraManager subscribes to it in
// addObservers to rebuild its microphone connections, so the rewiring sees the option that was
// just applied.
void Camera::resumeAudioSession()
{
    auto& microphone = MicrophoneController::shared();
    microphone.configureAudioSession();
    microphone.applySavedMicrophoneOption();
    microphone.refreshRouteName();
    microphone.setupCompleted().send();
}

std::vector<MicrophoneOption> Camera::availableMicrophoneOptions() const
{
    return MicrophoneController::shared().availableMicrophoneOptions();
}

MicrophoneOption Camera::savedMicrophoneOption() const
{
    return MicrophoneController::shared().savedMicrophoneOption();
}

void Camera::selectMicrophoneOption(const MicrophoneOption& option)
{
    MicrophoneController::shared().selectMicrophoneOption(option);
}

std::string Camera::currentRouteName() const
{
    return MicrophoneController::shared().currentRouteName();
}

combine::AnyPublisher<std::string> Camera::currentRouteNamePublisher() const
{
    return MicrophoneController::shared().currentRouteNamePublisher().removeDuplicates();
}

std::optional<float> Camera::frontMicrophoneAveragePower() const
{
    // The connection comes from the manager under its mutex. Only the first audio channel is read,
    // and there is no value when there is no connection, it is inactive, or it has no channels.
    auto connection = m_manager->frontMicrophoneAudioDataOutputConnection();
    if (!connection || !connection->isActive())
        return std::nullopt;
    const auto& channels = connection->audioChannels();
    if (channels.empty())
        return std::nullopt;
    return channels.front()->averagePowerLevel();
}

// Device orientation

void Camera::startMotionUpdates()
{
    m_manager->orientationManager().startMonitoring();
}

void Camera::stopMotionUpdates()
{
    m_manager->orientationManager().stopMonitoring();
}

// stopRunning only queues the stop; closing the queue afterwards still lets that stop run before
// the queue ends.
void Camera::shutDown()
{
    stopMotionUpdates();
    stopRunning();
    m_manager->sessionQueue()->close();
}

uikit::UIDeviceOrientation Camera::deviceOrientation() const
{
    return m_manager->orientationManager().currentOrientation();
}

} // namespace bivista
