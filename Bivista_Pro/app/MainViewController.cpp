#include "Bivista_Pro/app/MainViewController.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Bivista_Pro/app/MetalImageView.h"
#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/Constants.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Bivista_Pro/engine/OrientationManager.h"
#include "Kykit2/interface/Alerts.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/Tracker.h"
#include "VeRorere/CameraPermissionManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/URL.h"
#include "platform/metalkit/MTLDevice.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UIPinchGestureRecognizer.h"
#include "platform/uikit/interface/UISwipeGestureRecognizer.h"
#include "platform/uikit/interface/UITapGestureRecognizer.h"

namespace bivista {

namespace {

constexpr const char* kPackTable = "Pack-1";

// A main-queue hop that keeps the screen only while it lives.
template <class Work>
void onMain(const std::weak_ptr<MainViewController>& weak, Work work)
{
    foundation::DispatchQueue::main()->async([weak, work = std::move(work)]() mutable {
        if (auto self = weak.lock())
            work(*self);
    });
}

SwipeDirection swipeDirection(uikit::UISwipeGestureRecognizerDirection direction)
{
    return static_cast<SwipeDirection>(static_cast<std::uint32_t>(direction));
}

std::string gestureName(SwipeDirection direction)
{
    switch (direction) {
    case SwipeDirection::right: return "right";
    case SwipeDirection::left: return "left";
    case SwipeDirection::up: return "up";
    case SwipeDirection::down: return "down";
    }
    return "unknown";
}

} // namespace

MainViewController::Environment MainViewController::sharedEnvironment()
{
    return {LayoutManager::shared(), &OrientationManager::shared(), &App::shared(), kykit::Tracker::shared()};
}

MainViewController::MainViewController(Environment environment)
    : m_environment(std::move(environment))
    // Colour management off, as the engine expects: composition and preview share this one context.
    , m_ciContext(std::make_shared<coreimage::CIContext>())
{
    setupCameraAndGestures();
}

MainViewController::~MainViewController()
{
    if (m_camera)
        m_camera->setPreviewHandler({});
}

void MainViewController::setupCameraAndGestures()
{
    m_camera = Camera::create(m_ciContext, m_environment.layoutManager, *m_environment.orientationManager);
    // The handler runs on the main queue; the camera forgets it when it goes, so `this` is safe
    // while the camera lives, and the screen owns the camera.
    m_camera->setPreviewHandler([this](const coreimage::CIImage& image) { didUpdateCompositeFrame(image); });
    // The screen lives as long as the process: the camera's queues must be quiet before it ends.
    m_terminationObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(uikit::UIApplicationWillTerminateNotification), [camera = std::weak_ptr(m_camera)](const foundation::Notification&) {
            if (auto strong = camera.lock())
                strong->shutDown();
        });
    auto device = metalkit::MTLCreateSystemDefaultDevice();
    if (!device)
        std::abort();
    m_metalCompositeView = MetalImageView::make(m_ciContext, device);
    attachGestures();
}

void MainViewController::attachGestures()
{
    // The handlers run only while the screen lives: the view holds the recognisers, the screen
    // holds the view, and each handler holds the screen weakly.
    using Direction = uikit::UISwipeGestureRecognizerDirection;
    auto& view = *m_metalCompositeView;
    // The gestures are attached in the constructor, before anyone holds the screen, so the screen
    // is looked up when a gesture fires, through a handle that dies with it (the view may outlive
    // the screen in a window's hierarchy).
    auto self = [handle = std::weak_ptr<MainViewController*>(m_selfHandle)]() -> std::shared_ptr<MainViewController> {
        auto alive = handle.lock();
        auto held = alive ? (*alive)->weak_from_this().lock() : nullptr;
        return held ? std::static_pointer_cast<MainViewController>(held) : nullptr;
    };
    for (int fingers : {1, 2})
        for (Direction direction : {Direction::up, Direction::down, Direction::left, Direction::right}) {
            auto swipe = uikit::UISwipeGestureRecognizer::make([self, fingers, direction](uikit::UIGestureRecognizer&) {
                auto screen = self();
                if (!screen)
                    return;
                if (fingers == 1)
                    screen->changeLayout(swipeDirection(direction));
                else
                    screen->shiftPipPosition(swipeDirection(direction));
            });
            swipe->setDirection(direction);
            swipe->setNumberOfTouchesRequired(fingers);
            view.addGestureRecognizer(swipe);
        }
    auto doubleTap = uikit::UITapGestureRecognizer::make([self](uikit::UIGestureRecognizer&) {
        if (auto screen = self())
            screen->swapCameras();
    });
    doubleTap->setNumberOfTapsRequired(2);
    view.addGestureRecognizer(doubleTap);
    view.addGestureRecognizer(uikit::UIPinchGestureRecognizer::make([self](uikit::UIGestureRecognizer& recognizer) {
        if (auto screen = self())
            screen->pinchZoom(recognizer);
    }));
    // The first tap of a double tap also lands here: it only closes the keyboard.
    view.addGestureRecognizer(uikit::UITapGestureRecognizer::make([self](uikit::UIGestureRecognizer&) {
        if (auto screen = self(); screen && screen->isViewLoaded())
            screen->view()->endEditing(uikit::EndEditing::force);
    }));
}

void MainViewController::loadView()
{
    auto root = uikit::UIView::make();
    root->setBackgroundColor(uikit::UIColor{0, 0, 0, 1});
    setView(root);
}

void MainViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    buildInterface();
    // The answer may come at once on this thread or later on another: it is handled on a later
    // turn of the main queue either way.
    auto screen = std::static_pointer_cast<MainViewController>(shared_from_this());
    verorere::CameraPermissionManager::shared().checkVideoAuthorization(nullptr, [screen](bool granted) {
        foundation::DispatchQueue::main()->async([screen, granted] { screen->handleCameraAuthorization(granted); });
    });
    setupObservers();
}

void MainViewController::handleCameraAuthorization(bool granted)
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (!granted) {
        showCameraPermissionDenied();
        return;
    }
    std::weak_ptr<MainViewController> weak = std::static_pointer_cast<MainViewController>(shared_from_this());
    m_camera->configure([weak](std::optional<CameraError> error) {
        auto self = weak.lock();
        if (!self)
            return;
        if (error)
            self->showConfigurationError(*error);
        else
            self->startCamera();
    });
    // Without waiting for the answer: the screen stays lit from now on, also when the set-up fails.
    uikit::UIApplication::shared().setIdleTimerDisabled(true);
}

void MainViewController::startCamera()
{
    m_camera->startRunning();
    onMain(std::static_pointer_cast<MainViewController>(shared_from_this()), [](MainViewController& self) { self.restoreCameraState(); });
}

void MainViewController::restoreCameraState()
{
    foundation::DispatchQueue::main()->assertCurrent();
    App& app = *m_environment.app;
    m_torchControlShown = m_camera->hasTorch();
    m_captureMode = app.lastUsedCaptureMode();
    onMain(std::static_pointer_cast<MainViewController>(shared_from_this()), [](MainViewController& self) { self.applyCaptureMode(); });
    if (auto location = app.locationManager())
        location->requestPermission(kykit::LocationUsageRequest::inAppOnly, [](bool granted) {
            if (!granted)
                foundation::printLine("Location not given.");
        }, {});
    // The lens is shown and kept only once the engine has opened it: a saved lens the device lacks
    // or that fails to open leaves the one in use, and that one is saved in its place.
    std::weak_ptr<MainViewController> weak = std::static_pointer_cast<MainViewController>(shared_from_this());
    m_camera->changeLens(app.lastUsedZoomLens(), [weak](ZoomLens opened) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_shownLens = opened;
        if (self->m_environment.app->lastUsedZoomLens() != opened)
            self->m_environment.app->setLastUsedZoomLens(opened);
    });
}

void MainViewController::showCameraPermissionDenied()
{
    std::weak_ptr<MainViewController> weak = std::static_pointer_cast<MainViewController>(shared_from_this());
    auto settings = kykit::makeAlertAction(kykit::libraryLocalizedString("Okay", kPackTable), uikit::UIAlertAction::Style::default_,
        [weak](uikit::UIAlertAction&) {
            if (auto self = weak.lock())
                self->openAppSettings();
        });
    kykit::showAlert(std::nullopt, kykit::localizedString("camera-config-failed", std::nullopt, *foundation::Bundle::main()),
        kykit::libraryLocalizedString("Cancel", kPackTable), std::vector{settings}, shared_from_this());
}

void MainViewController::showConfigurationError(CameraError error)
{
    std::weak_ptr<MainViewController> weak = std::static_pointer_cast<MainViewController>(shared_from_this());
    uikit::UIAlertAction::Handler handler;
    if (error == CameraError::configurationFailed)
        handler = [weak](uikit::UIAlertAction&) {
            if (auto self = weak.lock())
                self->openAppSettings();
        };
    kykit::showAlert(std::nullopt, errorText(error), kykit::libraryLocalizedString("Okay", kPackTable), std::nullopt,
        shared_from_this(), std::move(handler));
}

void MainViewController::openAppSettings()
{
    // The desktop's counterpart of the application's page in the system settings: the folder
    // that holds its platform settings.
    const auto folder = foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier);
    services::URLOpener::shared().open(foundation::URL::fileURL(folder));
}

void MainViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    m_camera->startRunning();
    deviceOrientationDidChange();
    m_camera->startMotionUpdates();
}

void MainViewController::viewWillDisappear(bool animated)
{
    m_camera->stopMotionUpdates();
    m_camera->stopRunning();
    UIViewController::viewWillDisappear(animated);
}

void MainViewController::didUpdateCompositeFrame(const coreimage::CIImage& image)
{
    m_metalCompositeView->renderImage(image);
}

// Gestures

// FIXME: each of the three also gives a light haptic tap once the platform has a feedback generator.
void MainViewController::changeLayout(SwipeDirection direction)
{
    auto& layout = *m_environment.layoutManager;
    auto next = nextLayout(layout.layout(), direction);
    if (!next)
        return;
    layout.setLayout(*next);
    m_environment.tracker->track(EventName::changeLayout,
        foundation::Dictionary{{"layout", std::string(rawValue(*next))}, {"gesture", gestureName(direction)}});
}

void MainViewController::shiftPipPosition(SwipeDirection direction)
{
    auto& layout = *m_environment.layoutManager;
    auto next = moved(layout.pipPosition(), direction);
    if (!next)
        return;
    layout.setPipPosition(*next);
    m_environment.tracker->track(EventName::changePipPosition,
        foundation::Dictionary{{"pipPosition", std::string(rawValue(*next))}, {"gesture", gestureName(direction)}});
}

void MainViewController::swapCameras()
{
    auto& layout = *m_environment.layoutManager;
    const LayoutSwitch swapped = layout.layoutSwitch() == LayoutSwitch::ab ? LayoutSwitch::ba : LayoutSwitch::ab;
    layout.setLayoutSwitch(swapped);
    m_environment.tracker->track(EventName::switchLayoutAB,
        foundation::Dictionary{{"layoutSwitch", std::string(rawValue(swapped))}, {"gesture", std::string("tap2")}});
}

void MainViewController::pinchZoom(uikit::UIGestureRecognizer& recognizer)
{
    using State = uikit::UIGestureRecognizer::State;
    auto* pinch = dynamic_cast<uikit::UIPinchGestureRecognizer*>(&recognizer);
    if (!pinch)
        return;
    const double factor = pinch->scale() * m_lastPinchToZoomFactor;
    switch (recognizer.state()) {
    case State::began:
    case State::changed:
        // A factor outside the device's range is ignored by the camera: the zoom stays.
        m_camera->zoom(factor);
        break;
    case State::ended:
        m_camera->zoom(factor);
        if (auto range = m_camera->zoomRange())
            m_lastPinchToZoomFactor = std::min(std::max(factor, range->minimum), range->maximum);
        break;
    default:
        break;
    }
}

// The screen's views

void MainViewController::buildInterface()
{
    auto root = view();
    auto& preview = *m_metalCompositeView;
    root->addSubview(m_metalCompositeView);
    preview.setTranslatesAutoresizingMaskIntoConstraints(false);
    // Full width at the top while the screen is at least 1.78 times as tall as wide; in a wider
    // window the height wins and the preview shrinks, centred.
    auto left = preview.leftAnchor().constraintEqualTo(root->leftAnchor());
    auto right = preview.rightAnchor().constraintEqualTo(root->rightAnchor());
    left->setPriority(750);
    right->setPriority(750);
    uikit::NSLayoutConstraint::activate({
        preview.topAnchor().constraintEqualTo(root->topAnchor()),
        preview.centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        left,
        right,
        preview.leftAnchor().constraintGreaterThanOrEqualTo(root->leftAnchor()),
        preview.rightAnchor().constraintLessThanOrEqualTo(root->rightAnchor()),
        preview.bottomAnchor().constraintLessThanOrEqualTo(root->bottomAnchor()),
        preview.heightAnchor().constraintEqualTo(preview.widthAnchor(), uikit::Multiplier{kScreenRatio}),
    });
    // FIXME: the controls, panels, level meter and teleprompter come with the rest of the screen.
}

void MainViewController::applyCaptureMode()
{
    // FIXME: shows the capture-mode title and the record or photo button once they exist.
}

void MainViewController::setupObservers()
{
    // FIXME: the commands, errors, background and foreground observers come with the rest of the screen.
}

void MainViewController::deviceOrientationDidChange()
{
    // FIXME: turns the controls with the device once they exist.
}

std::string_view MainViewController::zoomImageName(ZoomLens lens)
{
    switch (lens) {
    case ZoomLens::ultrawide: return "zoom-0.5x";
    case ZoomLens::telephoto: return "zoom-2x";
    case ZoomLens::wide: break;
    }
    return "zoom-1x";
}

} // namespace bivista
