#include "Bivista_Pro/app/MainViewController.h"

#include <utility>

#include "Bivista_Pro/app/DeeplinkManager.h"
#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/AppError.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Bivista_Pro/engine/OrientationManager.h"
#include "Kykit2/interface/Alerts.h"
#include "Kykit2/services/AppStore.h"
#include "Kykit2/services/Tracker.h"
#include "Kykit2/services/UsageInfo.h"
#include "Kykit2/services/UserDefaultsStore.h"
#include "platform/combine/MainQueueObserver.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/services/RemoteConfig.h"
#include "platform/uikit/UIApplication.h"

// What the screen listens to: the program's lifecycle, reward points, posted errors, the device's
// turns, the commands of deep links and the remote, and the screen's models.

namespace bivista {

namespace {

constexpr int kMinimumDaysOfUseForReview = 3;
constexpr int kMinimumLaunchesForReview = 3;
constexpr double kReviewDelay = 1.0;

} // namespace

void MainViewController::setupObservers()
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<MainViewController> weak = strongSelf();
    using combine::MainQueueObserver;
    // The lifecycle is handled while it is posted (on the main thread): the termination that may
    // follow the background at once closes the camera's queue, and the stop must be on it first.
    auto lifecycle = [&](std::string_view name, void (MainViewController::*handler)()) {
        m_observers.push_back(center.addObserver(std::string(name), [weak, handler](const foundation::Notification&) {
            auto run = [weak, handler] {
                if (auto self = weak.lock())
                    ((*self).*handler)();
            };
            if (foundation::DispatchQueue::main()->isCurrent())
                run();
            else
                foundation::DispatchQueue::main()->async(run);
        }));
    };
    lifecycle(uikit::UIApplicationDidEnterBackgroundNotification, &MainViewController::didEnterBackground);
    lifecycle(uikit::UIApplicationWillEnterForegroundNotification, &MainViewController::willEnterForeground);
    // The tracker posts on its queue and the engine on the photo library's: both are handled on
    // the main queue, where the screen's fields and the store's rating state live.
    auto notified = [&](std::string_view name, void (MainViewController::*handler)(const foundation::Notification&)) {
        MainQueueObserver::observe(center, std::string(name), [weak, handler](const foundation::Notification& notification) {
            if (auto self = weak.lock())
                ((*self).*handler)(notification);
        }).store(m_cancellables);
    };
    notified(kykit::rewardPointsDidChangeNotification, &MainViewController::pointsDidChange);
    notified(kAppHasErrorNotification, &MainViewController::appHasError);
    // The manager posts on its motion queue: the handler only asks for a turn on the main queue.
    m_orientationObserver = center.addObserver(kOrientationDidChangeNotification,
        [handle = std::weak_ptr<MainViewController*>(m_selfHandle)](const foundation::Notification&) { requestTurn(handle); });
    auto command = [&](std::string_view name, void (MainViewController::*handler)()) {
        MainQueueObserver::observe(center, std::string(name), [weak, handler](const foundation::Notification&) {
            if (auto self = weak.lock())
                ((*self).*handler)();
        }).store(m_cancellables);
    };
    command(DeeplinkManager::startVideoRecording, &MainViewController::startCameraRecordingWithRetries);
    command(DeeplinkManager::stopVideoRecording, &MainViewController::stopCameraRecording);
    command(DeeplinkManager::takePhoto, &MainViewController::takePhoto);
    command(DeeplinkManager::teleprompterScrollToNext, &MainViewController::tapTextPromptScroll);

    observeVolumeButton();

    const auto& layout = *m_environment.layoutManager;
    MainQueueObserver::observe(layout.layoutPublisher(), [weak](LayoutMode mode) {
        if (auto self = weak.lock())
            self->m_controls->layoutButton->setImage(buttonImage(mode), uikit::UIControlState::normal);
    }).store(m_cancellables);
    // The order of the cameras shows nowhere on this screen but in the preview.
    MainQueueObserver::observe(layout.showPipGridPublisher(), [weak](bool shown) {
        auto self = weak.lock();
        if (!self)
            return;
        if (shown)
            self->showPipPositionPanel();
        else
            self->hidePipPositionPanel();
    }).store(m_cancellables);
    const auto& teleprompter = m_environment.app->enableTeleprompterStore();
    MainQueueObserver::observe(teleprompter.userDefaults(), teleprompter.key().persistentKey(),
        [weak](const std::optional<foundation::PropertyList>& stored) {
            // A stored value that is no Boolean reads as off, as the store reads it.
            const bool on = stored ? kykit::UserDefaultsValue<bool>::from(*stored).value_or(false) : false;
            if (auto self = weak.lock())
                self->setTeleprompterShown(on);
        })
        .store(m_cancellables);
    MainQueueObserver::observe(m_camera->currentRouteNamePublisher(), [weak](const std::string& name) {
        if (auto self = weak.lock())
            self->showMicrophoneRoute(name);
    }).store(m_cancellables);
}

void MainViewController::didEnterBackground()
{
    foundation::DispatchQueue::main()->assertCurrent();
    ++m_lifecycleMoves;
    // A command start waiting for the camera would otherwise start in the background.
    endRetryRun();
    if (!m_camera->setupCompleted())
        return;
    // Saved, but neither ended in the tracker nor rewarded.
    stopCameraRecording();
    m_camera->setRenderingEnabled(false);
    m_camera->clearPreviewFrame();
    m_volumeChangeObservation.reset();
}

void MainViewController::willEnterForeground()
{
    foundation::DispatchQueue::main()->assertCurrent();
    const auto move = ++m_lifecycleMoves;
    if (m_camera->setupCompleted()) {
        m_camera->setRenderingEnabled(true);
        // The press that brought the window back is not a shutter press. Back in the background
        // before the second has passed: no keys there.
        std::weak_ptr<MainViewController> weak = strongSelf();
        foundation::DispatchQueue::main()->asyncAfter(kVolumeKeysDelayAfterForeground, [weak, move] {
            auto self = weak.lock();
            if (self && move == self->m_lifecycleMoves)
                self->observeVolumeButton();
        });
    }
    m_camera->resumeAudioSession();
}

void MainViewController::pointsDidChange(const foundation::Notification& notification)
{
    const auto* points = notification.value<std::int64_t>(std::string(kykit::Tracker::rewardPointsUserInfoKey));
    if (!points)
        return;
    foundation::printLine("pointsDidChange: " + std::to_string(*points));
    if (*points < remoteConfiguration()->configValue(kMinimumPointsToPromptReviewKey).integerValue())
        return;
    auto& store = kykit::AppStore::shared();
    // A request counts as a rating at once: the prompt is asked for at most once.
    if (!store.hasNeverRated())
        return;
    if (kykit::UsageInfo::daysSinceFirstUse() < kMinimumDaysOfUseForReview || kykit::UsageInfo::launchCount() < kMinimumLaunchesForReview)
        return;
    store.requestReview(std::nullopt, kReviewDelay);
}

void MainViewController::appHasError(const foundation::Notification& notification)
{
    foundation::DispatchQueue::main()->assertCurrent();
    const auto* error = notification.value<foundation::NSError>(std::string(kAppErrorKey));
    if (!error)
        return;
    kykit::showErrorAlert(*error, shared_from_this());
    auto parameters = trackingParameters();
    parameters["duration"] = m_lastRecordedDuration;
    m_environment.tracker->trackError(kykit::TrackerName::error(), std::move(parameters), *error);
}

} // namespace bivista
