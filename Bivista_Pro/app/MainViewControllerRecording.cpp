#include "Bivista_Pro/app/MainViewController.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "Bivista_Pro/app/MetalImageView.h"
#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/Constants.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Bivista_Pro/engine/OrientationManager.h"
#include "Kykit2/interface/Alerts.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/Tracker.h"
#include "platform/combine/MainQueueObserver.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImpactFeedbackGenerator.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/ImageCoding.h"
#include "platform/uikit/interface/MPVolumeView.h"
#include "platform/uikit/interface/Selector.h"

// Recording, photos, the duration ticker, the last-taken thumbnail and the volume keys as a shutter.

namespace bivista {

namespace {

void lightImpact()
{
    uikit::UIImpactFeedbackGenerator(uikit::UIImpactFeedbackGenerator::FeedbackStyle::light).impactOccurred();
}

std::shared_ptr<const uikit::UIImage> recordImage(const char* name)
{
    auto image = uikit::UIImage::named(name, *foundation::Bundle::main());
    return image ? image->withRenderingMode(uikit::UIImage::RenderingMode::alwaysOriginal) : nullptr;
}

// The thumbnail and its PNG, made together off the main thread.
struct Thumbnail {
    std::shared_ptr<const uikit::UIImage> image;
    std::optional<foundation::Data> png;
};

// A full-size picture decodes and scales in tens of milliseconds: never on the main thread.
std::optional<Thumbnail> makeThumbnail(const foundation::Data& png, double scale)
{
    const int maxPixels = static_cast<int>(std::lround(MainViewController::kThumbnailSize * scale));
    auto small = uikit::thumbnailWithData(png, maxPixels);
    if (!small)
        return std::nullopt;
    auto image = uikit::UIImage::make(small->pixelWidth(), small->pixelHeight(), scale, small->pixels());
    if (!image)
        return std::nullopt;
    return Thumbnail{image, image->pngData()};
}

// The saved pictures' orientation for the device's: the same raw value, upright for any other.
uikit::UIDeviceOrientation savingOrientation(uikit::UIDeviceOrientation device)
{
    using O = uikit::UIDeviceOrientation;
    switch (device) {
    case O::portrait:
    case O::portraitUpsideDown:
    case O::landscapeLeft:
    case O::landscapeRight: return device;
    default: return O::portrait;
    }
}

} // namespace

std::shared_ptr<MainViewController> MainViewController::strongSelf()
{
    return std::static_pointer_cast<MainViewController>(shared_from_this());
}

void MainViewController::attachRecordingActions()
{
    using uikit::Selector;
    using uikit::UIControlEvents;
    const auto& c = *m_controls;
    auto self = strongSelf();
    c.recordButton->addTarget(self, Selector::make<&MainViewController::toggleRecord>("toggleRecord:"), UIControlEvents::touchUpInside);
    for (const auto& button : {c.takePhotoButton, c.miniTakePhotoButton})
        button->addTarget(self, Selector::make<&MainViewController::takePhoto>("takePhoto:"), UIControlEvents::touchUpInside);
    // On the phone a volume view in the hierarchy keeps the system's volume indicator away; it
    // lies out of sight and out of reach.
    m_volumeView = uikit::MPVolumeView::make({-std::numeric_limits<double>::max(), 0, 0, 0});
    view()->addSubview(m_volumeView);

    std::weak_ptr<MainViewController> weak = self;
    combine::MainQueueObserver::observe(m_camera->recordingEndedPublisher(), [weak](std::uint64_t start) {
        if (auto screen = weak.lock())
            screen->recordingEnded(start);
    }).store(m_cancellables);
    combine::MainQueueObserver::observe(m_camera->photoTakenPublisher(), [weak](const Camera::PhotoResult& result) {
        if (auto screen = weak.lock())
            screen->handlePhotoResult(result);
    }).store(m_cancellables);
}

foundation::Dictionary MainViewController::trackingParameters() const
{
    const auto& layout = *m_environment.layoutManager;
    return {{"layout", std::string(rawValue(layout.layout()))}, {"layoutSwitch", std::string(rawValue(layout.layoutSwitch()))}};
}

std::int64_t MainViewController::rewardPoints(double duration)
{
    if (duration < 5)
        return 1;
    if (duration < 30)
        return 2;
    if (duration < 60)
        return 3;
    if (duration < 120)
        return 4;
    return 5;
}

std::string MainViewController::durationText(double seconds)
{
    const auto whole = static_cast<long long>(std::max(0.0, std::floor(seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

// Starting and stopping

void MainViewController::toggleRecord()
{
    foundation::DispatchQueue::main()->assertCurrent();
    auto& tracker = *m_environment.tracker;
    if (isRecordingShown() || m_camera->isRecording()) {
        stopCameraRecording();
        lightImpact();
        auto parameters = trackingParameters();
        parameters["duration"] = m_lastRecordedDuration;
        tracker.end(EventName::recordVideo, std::move(parameters), rewardPoints(m_lastRecordedDuration));
        return;
    }
    lightImpact();
    // Only a start the engine was given counts as one.
    if (startCameraRecording())
        tracker.track(EventName::recordVideo, trackingParameters(), true, true, 0);
}

void MainViewController::startCameraRecordingWithRetries()
{
    foundation::DispatchQueue::main()->assertCurrent();
    endRetryRun();
    m_isTryingToStartCameraRecording = false;
    auto ticks = std::make_shared<int>(0);
    std::weak_ptr<MainViewController> weak = strongSelf();
    m_retryTimer = foundation::Timer::scheduledTimer(kRetryInterval, foundation::Timer::Repeats::yes, [weak, ticks](foundation::Timer& timer) {
        auto self = weak.lock();
        if (!self) {
            timer.invalidate();
            return;
        }
        if (self->isRecordingShown() || self->m_camera->isRecording() || *ticks > kRetryLimit) {
            timer.invalidate();
            return;
        }
        ++*ticks;
        if (self->m_camera->setupCompleted() && !self->m_isTryingToStartCameraRecording) {
            self->m_isTryingToStartCameraRecording = true;
            // One start per run: whatever came of it, there is nothing left to wait for.
            timer.invalidate();
            self->startCameraRecording();
        }
    });
}

void MainViewController::endRetryRun()
{
    // Only invalidated: the run's own tick may be the caller, and its block must outlive the call.
    if (m_retryTimer)
        m_retryTimer->invalidate();
}

bool MainViewController::startCameraRecording()
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (!m_camera->setupCompleted() || isRecordingShown() || m_camera->isRecording())
        return false;
    if (!hasOutputToSave()) {
        showNoOutputAlert();
        return false;
    }
    m_captureMode = CaptureMode::video;
    applyCaptureMode();
    m_recordingStart = m_camera->startRecording();
    startDurationTicker();
    const auto& c = *m_controls;
    c.captureModeButton->setHidden(true);
    c.recordButton->setImage(recordImage("video-stop-record"), uikit::UIControlState::normal);
    lockRecordButton();
    c.miniTakePhotoButton->setHidden(false);
    // The microphone cannot change under a recording.
    c.microphoneStack->setUserInteractionEnabled(false);
    uikit::UIApplication::shared().setIdleTimerDisabled(true);
    return true;
}

void MainViewController::stopCameraRecording()
{
    foundation::DispatchQueue::main()->assertCurrent();
    // A command start still waiting for the camera would otherwise start after this stop.
    endRetryRun();
    if (!isRecordingShown() && !m_camera->isRecording())
        return;
    m_camera->stopRecording();
    m_recordingStart = 0;
    showRecordingStopped();
}

void MainViewController::recordingEnded(std::uint64_t start)
{
    // The engine ended it (the writers failed, the disk filled): the error tells the user why;
    // the controls go back to idle, with no end for the tracker. An older start's end is old news.
    if (start != m_recordingStart || start == 0)
        return;
    m_recordingStart = 0;
    showRecordingStopped();
}

void MainViewController::showRecordingStopped()
{
    if (m_tickingTimer)
        m_tickingTimer->invalidate();
    m_lastRecordedDuration = m_tickingSeconds.value_or(0);
    m_tickingSeconds.reset();
    updateDurationLabel();
    const auto& c = *m_controls;
    c.captureModeButton->setHidden(false);
    c.recordButton->setImage(recordImage("video-start-record"), uikit::UIControlState::normal);
    lockRecordButton();
    c.miniTakePhotoButton->setHidden(true);
    c.microphoneStack->setUserInteractionEnabled(true);
    uikit::UIApplication::shared().setIdleTimerDisabled(false);

    // The last composed picture becomes the thumbnail. It is taken now, before a stop by the
    // background clears the preview; encoding it takes longer than a frame.
    if (auto encode = m_camera->previewFramePNGEncoder())
        requestThumbnail(std::move(encode));
}

void MainViewController::lockRecordButton()
{
    const auto lock = ++m_recordButtonLocks;
    m_controls->recordButton->setEnabled(false);
    std::weak_ptr<MainViewController> weak = strongSelf();
    // A later lock outlasts this one: only the latest lets the button go.
    foundation::DispatchQueue::main()->asyncAfter(kRecordButtonLock, [weak, lock] {
        auto self = weak.lock();
        if (self && lock == self->m_recordButtonLocks)
            self->m_controls->recordButton->setEnabled(true);
    });
}

bool MainViewController::hasOutputToSave()
{
    return !m_environment.app->enabledOutputs().empty();
}

void MainViewController::showNoOutputAlert()
{
    kykit::showAlert(std::nullopt, kykit::localizedString("no-output-enabled", std::nullopt, *foundation::Bundle::main()),
        kykit::libraryLocalizedString("Okay", "Pack-1"), std::nullopt, shared_from_this());
}

// The duration

void MainViewController::startDurationTicker()
{
    if (m_tickingTimer)
        m_tickingTimer->invalidate();
    m_lastRecordedDuration = m_tickingSeconds.value_or(0);
    m_tickingSeconds = 0;
    updateDurationLabel();
    std::weak_ptr<MainViewController> weak = strongSelf();
    m_tickingTimer = foundation::Timer::scheduledTimer(1.0, foundation::Timer::Repeats::yes, [weak](foundation::Timer&) {
        auto self = weak.lock();
        if (!self || !self->m_tickingSeconds)
            return;
        *self->m_tickingSeconds += 1;
        self->updateDurationLabel();
    });
}

void MainViewController::updateDurationLabel()
{
    auto& label = *m_controls->durationLabel;
    if (m_tickingSeconds)
        label.setText(durationText(*m_tickingSeconds));
    label.setHidden(!m_tickingSeconds);
}

// Photos

void MainViewController::takePhoto()
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (!hasOutputToSave()) {
        showNoOutputAlert();
        return;
    }
    const bool recording = isRecordingShown() || m_camera->isRecording();
    // While recording, the recording's orientation stays.
    if (!recording)
        m_camera->setVideoOrientation(savingOrientation(m_environment.orientationManager->currentOrientation()));
    m_photoRequestedWhileRecording = recording;
    m_camera->setIsShootingPhoto(true);
    std::weak_ptr<MainViewController> weak = strongSelf();
    foundation::DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock())
            self->flashPreview();
    });
    lightImpact();
}

void MainViewController::flashPreview()
{
    auto& preview = *m_metalCompositeView;
    uikit::UIView::performWithoutAnimation([&] { preview.setAlpha(0); });
    uikit::UIView::animate(kFlashDuration, [&] { preview.setAlpha(1); });
}

void MainViewController::handlePhotoResult(const Camera::PhotoResult& result)
{
    foundation::DispatchQueue::main()->assertCurrent();
    auto& tracker = *m_environment.tracker;
    if (!result) {
        const auto error = toNSError(result.error());
        kykit::showErrorAlert(error, shared_from_this());
        tracker.trackError(kykit::TrackerName::error(), std::nullopt, error);
        return;
    }
    if (result->empty())
        return;
    updateLastTakenThumbnail(result->front());
    if (m_photoRequestedWhileRecording)
        tracker.track(EventName::takePhotoWhileRecording, std::nullopt, false, false, 0);
    else
        tracker.track(EventName::takePhoto, std::nullopt, false, false, 1);
}

void MainViewController::updateLastTakenThumbnail(foundation::Data png)
{
    requestThumbnail([png = std::move(png)] { return std::optional(png); });
}

void MainViewController::requestThumbnail(std::function<std::optional<foundation::Data>()> picture)
{
    if (!m_thumbnailQueue)
        m_thumbnailQueue = foundation::DispatchQueue::create("Thumbnail queue", foundation::QualityOfService::userInitiated);
    const auto request = ++m_thumbnailRequests;
    const double scale = uikit::UIScreen::main().scale();
    std::weak_ptr<MainViewController> weak = strongSelf();
    // A quit that follows the stop waits until the thumbnail is stored: the next start shows it.
    const auto task = uikit::UIApplication::shared().beginBackgroundTask("Storing the thumbnail");
    // Made and stored in the order asked, off the main thread: the picture takes tens of
    // milliseconds to decode and scale, and the preference write waits for the disk.
    foundation::DispatchQueue::main()->asyncAndReply(m_thumbnailQueue,
        [picture = std::move(picture), scale, app = m_environment.app]() -> std::shared_ptr<const uikit::UIImage> {
            auto png = picture();
            auto thumbnail = png ? makeThumbnail(*png, scale) : std::nullopt;
            // Undecodable data leaves the thumbnail there was.
            if (!thumbnail)
                return nullptr;
            app->setLastTakenAssetData(thumbnail->png);
            return thumbnail->image;
        },
        [weak, request, task](std::shared_ptr<const uikit::UIImage> image) {
            uikit::UIApplication::shared().endBackgroundTask(task);
            auto self = weak.lock();
            // An older request's answer is not shown over a newer one's.
            if (!self || !image || request != self->m_thumbnailRequests)
                return;
            auto& view = *self->m_controls->lastTakenImageView;
            view.setImage(std::move(image));
            view.setHidden(false);
        });
}

// The volume keys

void MainViewController::observeVolumeButton()
{
    std::weak_ptr<MainViewController> weak = strongSelf();
    // Replacing the subscription cancels the one before. Presses are handled on the main queue,
    // whichever thread posts them.
    m_volumeChangeObservation = combine::MainQueueObserver::observe(foundation::NotificationCenter::defaultCenter(),
        std::string(uikit::AVSystemControllerSystemVolumeDidChangeNotification), [weak](const foundation::Notification& notification) {
            const auto* reason = notification.value<std::string>(std::string(uikit::AVSystemControllerAudioVolumeChangeReasonNotificationParameter));
            if (!reason || *reason != uikit::AVSystemControllerExplicitVolumeChange)
                return;
            if (auto self = weak.lock())
                self->handleVolumeButton();
        });
}

void MainViewController::handleVolumeButton()
{
    if (m_captureMode == CaptureMode::photo || !m_controls->recordButton->isEnabled())
        takePhoto();
    else
        toggleRecord();
}

} // namespace bivista
