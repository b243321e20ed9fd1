#include "Bivista_Pro/app/MainViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numbers>
#include <utility>

#include "Bivista_Pro/app/LayoutPanel.h"
#include "Bivista_Pro/app/LevelMeter.h"
#include "Bivista_Pro/app/MetalImageView.h"
#include "Bivista_Pro/app/PipPositionPanel.h"
#include "Bivista_Pro/app/ZoomPanel.h"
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
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/URL.h"
#include "platform/metalkit/MTLDevice.h"
#include "platform/swiftui/UIHostingView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/combine/MainQueueObserver.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/PanelPresenter.h"
#include "platform/uikit/interface/UILayoutGuide.h"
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

// Where the screen's panels are presented: as large as the column and above every control, so a
// panel is as wide as the phone's screen in any window. It shows only while it holds a panel (a
// view over the preview is painted again with each picture). While it does, a touch that reaches
// no panel is its own, as a click beside a desktop's popup is: it closes the panel (`onTouchOutside`,
// once the touch ends) and reaches nothing under it, no gesture of the preview.
class PanelHost : public uikit::UIView {
public:
    static std::shared_ptr<PanelHost> make(std::function<void()> onTouchOutside)
    {
        auto host = std::make_shared<PanelHost>(Private{});
        host->m_onTouchOutside = std::move(onTouchOutside);
        host->setHidden(true);
        return host;
    }
    explicit PanelHost(Private) : UIView(Private{}, uikit::CGRect{}) {}

    // Whether the panel held may be asked to close: once per showing, so a double click or Esc
    // pressed twice before the panel starts to slide out asks once.
    bool takeCloseRequest()
    {
        if (isHidden() || m_closeAsked)
            return false;
        m_closeAsked = true;
        return true;
    }

    void didAddSubview(uikit::UIView&) override
    {
        m_closeAsked = false;
        setHidden(false);
    }
    void willRemoveSubview(uikit::UIView&) override { setHidden(subviews().size() <= 1); }
    void touchesBegan(const uikit::UITouchSet&, const uikit::UIEvent*) override {}
    void touchesMoved(const uikit::UITouchSet&, const uikit::UIEvent*) override {}
    void touchesEnded(const uikit::UITouchSet& touches, const uikit::UIEvent* event) override
    {
        // The last finger up ends the touch: a two-finger swipe closes once. A touch on a panel's
        // blank part comes here too, handed on by the panel's views: it is the panel's, not beside it.
        if (event && touches.size() < event->allTouches().size())
            return;
        if (std::ranges::any_of(touches, [this](const auto& touch) { return touch->view().get() != this; }))
            return;
        if (m_onTouchOutside)
            m_onTouchOutside();
    }
    void touchesCancelled(const uikit::UITouchSet&, const uikit::UIEvent*) override {}

private:
    std::function<void()> m_onTouchOutside;
    bool m_closeAsked = false;
};

SwipeDirection swipeDirection(uikit::UISwipeGestureRecognizerDirection direction)
{
    return static_cast<SwipeDirection>(static_cast<std::uint32_t>(direction));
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
    m_controls = std::make_unique<CameraScreenControls>(*m_environment.app);
    m_meteringModel = std::make_shared<MeteringModel>();
}

MainViewController::~MainViewController()
{
    if (m_camera)
        m_camera->setPreviewHandler({});
    // The view may outlive the screen in a window's hierarchy: a picture it still renders or keeps
    // is not shown once the screen is gone.
    if (m_metalCompositeView)
        m_metalCompositeView->cancelPendingImages();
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
    attachRecordingActions();
    attachLayoutActions();
    attachZoomActions();
    attachTeleprompterActions();
    attachNavigationActions();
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
    m_controls->flashButton->setHidden(!*m_torchControlShown);
    m_captureMode = app.lastUsedCaptureMode();
    onMain(std::static_pointer_cast<MainViewController>(shared_from_this()), [](MainViewController& self) { self.applyCaptureMode(); });
    // Recording needs the play-and-record category; setting it is a route change, which names the
    // microphone in use under the meter (no route is named before the first change).
    m_camera->configureAudioSession();
    if (auto location = app.locationManager())
        location->requestPermission(kykit::LocationUsageRequest::inAppOnly, [](bool granted) {
            if (!granted)
                foundation::printLine("Location not given.");
        }, {});
    // The lens is shown and kept only once the engine has opened it: a saved lens the device lacks
    // or that fails to open leaves the one in use, and that one is saved in its place.
    std::weak_ptr<MainViewController> weak = std::static_pointer_cast<MainViewController>(shared_from_this());
    m_camera->changeLens(app.lastUsedZoomLens(), [weak, saved = app.lastUsedZoomLens()](ZoomLens opened) {
        if (auto self = weak.lock()) {
            self->lensDidChange(saved, opened);
            self->m_renderedWhenRestored = self->m_metalCompositeView->renderedImageCount();
        }
    });
}

bool MainViewController::isReadyToBePictured() const
{
    if (m_cameraUnavailable)
        return true;
    // When the lens opened, a picture could be under render and another one waiting, both of the
    // former lens: the third one rendered after it came from the lens opened.
    constexpr std::uint64_t kPicturesOfTheFormerLens = 2;
    return m_renderedWhenRestored && m_metalCompositeView->renderedImageCount() > *m_renderedWhenRestored + kPicturesOfTheFormerLens;
}

void MainViewController::showCameraPermissionDenied()
{
    m_cameraUnavailable = true;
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
    m_cameraUnavailable = true;
    std::weak_ptr<MainViewController> weak = std::static_pointer_cast<MainViewController>(shared_from_this());
    uikit::UIAlertAction::Handler handler;
    if (error == CameraError::configurationFailed)
        handler = [weak](uikit::UIAlertAction&) {
            if (auto self = weak.lock())
                self->openAppSettings();
        };
    auto okay = kykit::makeAlertAction(kykit::libraryLocalizedString("Okay", kPackTable), uikit::UIAlertAction::Style::cancel, std::move(handler));
    // A person who only wants the alert gone (Esc, a click beside it) gets no file manager.
    okay->setChosenByLeaving(false);
    kykit::showAlert(std::nullopt, errorText(error), std::nullopt, std::vector{okay}, shared_from_this());
}

void MainViewController::openAppSettings()
{
    // The application's page in the system settings: on the desktop, the folder that holds its
    // platform settings (desktopURL).
    if (auto url = foundation::URL::parse(uikit::UIApplication::openSettingsURLString))
        uikit::UIApplication::shared().open(*url);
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
    // The view renders on its own queue: the main thread only hands the picture over here and
    // presents it once rendered.
    m_metalCompositeView->renderImage(image);
}

// The screen's views

void MainViewController::buildInterface()
{
    auto root = view();
    const auto& c = *m_controls;
    // Later views lie above earlier ones.
    root->addSubview(m_metalCompositeView);
    for (const auto& control : {c.recordButton, c.takePhotoButton, c.miniTakePhotoButton, c.captureModeButton})
        root->addSubview(control);
    root->addSubview(c.durationLabel);
    root->addSubview(c.leftControlsStack);
    root->addSubview(c.rightControlsStack);
    root->addSubview(c.lastTakenImageView);
    root->addSubview(c.settingsButton);
    root->addSubview(c.textPromptScrollButton);
    root->addSubview(c.textPromptView);
    // The meter repaints itself for each level (over 0.1 s): no layout pass of the screen.
    auto meter = LevelMeter(m_meteringModel, 8).animation(swiftui::Animation::linear(0.1)).frame({.width = 8, .height = 32});
    m_meteringView = swiftui::UIHostingView::make(std::move(meter));
    m_meteringView->setBackgroundColor(uikit::UIColor::clear());
    // The meter and the microphone's name lie over the preview, which changes every frame: each
    // is kept drawn as one picture, so a preview frame repaints two pictures, not their views.
    m_meteringView->layer().setShouldRasterize(true);
    c.microphoneStack->layer().setShouldRasterize(true);
    root->addSubview(m_meteringView);
    root->insertSubviewBelow(c.microphoneStack, c.durationLabel);
    m_panelHost = PanelHost::make([handle = std::weak_ptr<MainViewController*>(m_selfHandle)] {
        if (auto screen = handle.lock())
            (*screen)->closeShownPanel();
    });
    root->addSubview(m_panelHost);
    layOutControls();
    updateSafeAreaLayout();
    m_captureMode = m_environment.app->lastUsedCaptureMode();
    applyCaptureMode();
}

void MainViewController::layOutControls()
{
    using C = CameraScreenControls;
    auto root = view();
    const auto& c = *m_controls;
    auto& preview = *m_metalCompositeView;
    for (const auto& placed : root->subviews())
        placed->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto priority = [](uikit::NSLayoutConstraintPtr constraint, double value) {
        constraint->setPriority(value);
        return constraint;
    };
    auto square = [](uikit::UIView& view, double side) {
        return std::vector{view.widthAnchor().constraintEqualToConstant(side), view.heightAnchor().constraintEqualTo(view.widthAnchor())};
    };
    // The column keeps the phone's proportions in any window tall enough: as tall as the window, as
    // wide as it can be up to the phone's width for that height, centred; the black root shows
    // beside it. Everything below is placed in the column, so the controls keep their places around
    // the preview however wide the window is. A window shorter than the phone's proportions (a
    // laptop's screen under a panel) keeps the column at the width the control rows need, and the
    // column is then shorter than the phone's.
    m_column = uikit::UILayoutGuide::make();
    m_column->setIdentifier("column");
    root->addLayoutGuide(m_column);
    auto& column = *m_column;
    constexpr double kColumnKeepsTheRows = 999.9, kColumnKeepsProportions = 999.8, kColumnFillsWidth = 999.5;
    // Full width at the top while the column is at least 1.78 times as tall as wide; in a shorter
    // column the preview keeps its top edge, is centred and narrower, and the controls lie over its
    // lower part. The relations that tie the duration label and the meter to the preview's bottom
    // give way before the preview's width does.
    constexpr double kAttachedToPreview = 749;
    std::vector<uikit::NSLayoutConstraintPtr> relations{
        column.topAnchor().constraintEqualTo(root->topAnchor()),
        column.bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        column.centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        column.widthAnchor().constraintLessThanOrEqualTo(root->widthAnchor()),
        priority(column.widthAnchor().constraintGreaterThanOrEqualToConstant(kMinimumColumnWidth), kColumnKeepsTheRows),
        priority(column.widthAnchor().constraintLessThanOrEqualTo(root->heightAnchor(), uikit::Multiplier{kColumnWidth / kColumnHeight}),
            kColumnKeepsProportions),
        priority(column.widthAnchor().constraintEqualTo(root->widthAnchor()), kColumnFillsWidth),

        preview.topAnchor().constraintEqualTo(column.topAnchor()),
        preview.centerXAnchor().constraintEqualTo(column.centerXAnchor()),
        priority(preview.leftAnchor().constraintEqualTo(column.leftAnchor()), 750),
        priority(preview.rightAnchor().constraintEqualTo(column.rightAnchor()), 750),
        preview.leftAnchor().constraintGreaterThanOrEqualTo(column.leftAnchor()),
        preview.rightAnchor().constraintLessThanOrEqualTo(column.rightAnchor()),
        preview.bottomAnchor().constraintLessThanOrEqualTo(column.bottomAnchor()),
        preview.heightAnchor().constraintEqualTo(preview.widthAnchor(), uikit::Multiplier{kScreenRatio}),

        c.recordButton->centerXAnchor().constraintEqualTo(column.centerXAnchor()),
        // The control rows hang 12 points below the record button; where the safe area leaves less
        // room than that (a desktop window has none) the record button rises, the rows with it.
        priority(c.recordButton->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide()->bottomAnchor(), -8), 999),
        c.leftControlsStack->bottomAnchor().constraintLessThanOrEqualTo(column.bottomAnchor()),
        c.takePhotoButton->centerXAnchor().constraintEqualTo(c.recordButton->centerXAnchor()),
        c.takePhotoButton->centerYAnchor().constraintEqualTo(c.recordButton->centerYAnchor()),
        c.miniTakePhotoButton->rightAnchor().constraintEqualTo(c.recordButton->leftAnchor()),
        c.miniTakePhotoButton->bottomAnchor().constraintEqualTo(c.recordButton->topAnchor(), 12),
        c.captureModeButton->centerXAnchor().constraintEqualTo(c.recordButton->centerXAnchor()),
        c.captureModeButton->bottomAnchor().constraintEqualTo(c.recordButton->topAnchor()),
        c.captureModeButton->heightAnchor().constraintEqualToConstant(50),
        // Narrower rather than under the teleprompter-scroll button or the microphone's name, which
        // keeps its length before this does (its title is far shorter than the button).
        priority(c.captureModeButton->widthAnchor().constraintEqualToConstant(140), 700),
        c.captureModeButton->rightAnchor().constraintLessThanOrEqualTo(c.textPromptScrollButton->leftAnchor()),

        c.durationLabel->centerXAnchor().constraintEqualTo(preview.centerXAnchor()),
        priority(c.durationLabel->bottomAnchor().constraintEqualTo(preview.bottomAnchor(), -8), kAttachedToPreview),
        c.durationLabel->bottomAnchor().constraintLessThanOrEqualTo(c.miniTakePhotoButton->topAnchor(), -8),
        c.durationLabel->widthAnchor().constraintEqualToConstant(60),
        c.durationLabel->heightAnchor().constraintEqualToConstant(30),

        c.leftControlsStack->leftAnchor().constraintEqualTo(column.leftAnchor()),
        c.leftControlsStack->rightAnchor().constraintEqualTo(c.recordButton->leftAnchor()),
        c.leftControlsStack->bottomAnchor().constraintEqualTo(c.recordButton->bottomAnchor(), C::controlImageInset),
        c.rightControlsStack->leftAnchor().constraintEqualTo(c.recordButton->rightAnchor()),
        c.rightControlsStack->rightAnchor().constraintEqualTo(column.rightAnchor()),
        c.rightControlsStack->bottomAnchor().constraintEqualTo(c.leftControlsStack->bottomAnchor()),

        c.lastTakenImageView->centerXAnchor().constraintEqualTo(c.switchLayoutButton->centerXAnchor()),
        c.lastTakenImageView->bottomAnchor().constraintEqualTo(c.switchLayoutButton->topAnchor()),
        c.settingsButton->centerXAnchor().constraintEqualTo(c.flashButton->centerXAnchor()),
        c.settingsButton->bottomAnchor().constraintEqualTo(c.flashButton->topAnchor()),
        c.textPromptScrollButton->centerXAnchor().constraintEqualTo(c.zoomButton->centerXAnchor()),
        c.textPromptScrollButton->bottomAnchor().constraintEqualTo(c.zoomButton->topAnchor()),

        c.textPromptView->leftAnchor().constraintEqualTo(column.leftAnchor()),
        c.textPromptView->rightAnchor().constraintEqualTo(column.rightAnchor()),
        c.textPromptView->topAnchor().constraintEqualTo(column.topAnchor()),
        // Square where there is room; in a short window it ends above the label and the meter.
        priority(c.textPromptView->heightAnchor().constraintEqualTo(c.textPromptView->widthAnchor()), 999),
        c.textPromptView->bottomAnchor().constraintLessThanOrEqualTo(c.durationLabel->topAnchor()),
        c.textPromptView->bottomAnchor().constraintLessThanOrEqualTo(m_meteringView->topAnchor()),

        m_meteringView->widthAnchor().constraintEqualToConstant(8),
        m_meteringView->heightAnchor().constraintEqualToConstant(32),
        m_meteringView->leftAnchor().constraintEqualTo(c.lastTakenImageView->leftAnchor()),
        priority(m_meteringView->bottomAnchor().constraintEqualTo(preview.bottomAnchor(), -4), kAttachedToPreview),
        m_meteringView->bottomAnchor().constraintLessThanOrEqualTo(c.lastTakenImageView->topAnchor(), -8),
        c.microphoneStack->bottomAnchor().constraintEqualTo(m_meteringView->bottomAnchor()),
        c.microphoneStack->leftAnchor().constraintEqualTo(m_meteringView->rightAnchor()),
        // A long route name is cut short rather than run under the duration label or, in a short
        // window where the meter sits low, under the capture-mode switch.
        c.microphoneStack->rightAnchor().constraintLessThanOrEqualTo(c.durationLabel->leftAnchor(), -8),
        c.microphoneStack->rightAnchor().constraintLessThanOrEqualTo(c.captureModeButton->leftAnchor()),

        m_panelHost->leftAnchor().constraintEqualTo(column.leftAnchor()),
        m_panelHost->rightAnchor().constraintEqualTo(column.rightAnchor()),
        m_panelHost->topAnchor().constraintEqualTo(column.topAnchor()),
        m_panelHost->bottomAnchor().constraintEqualTo(column.bottomAnchor()),
    };
    for (const auto& sized : {c.recordButton})
        std::ranges::move(square(*sized, C::recordButtonSize), std::back_inserter(relations));
    std::ranges::move(square(*c.miniTakePhotoButton, 48), std::back_inserter(relations));
    for (const auto& sized : {c.switchLayoutButton, c.layoutButton, c.flashButton, c.zoomButton})
        std::ranges::move(square(*sized, C::controlButtonSize), std::back_inserter(relations));
    for (const auto& sized : {c.leftBufferView, c.rightBufferView})
        std::ranges::move(square(*sized, 0), std::back_inserter(relations));
    std::ranges::move(square(*c.lastTakenImageView, C::thumbnailSize), std::back_inserter(relations));
    for (const auto& sized : {c.settingsButton, c.textPromptScrollButton})
        std::ranges::move(square(*sized, C::smallButtonSize), std::back_inserter(relations));
    uikit::NSLayoutConstraint::activate(relations);
}

bool MainViewController::closeShownPanel()
{
    auto& presenter = uikit::PanelPresenter::shared();
    const auto shown = presenter.current();
    if (!shown || presenter.isHiding() || (shown != m_layoutPanel && shown != m_zoomPanel)
        || !std::static_pointer_cast<PanelHost>(m_panelHost)->takeCloseRequest())
        return false;
    if (shown == m_layoutPanel)
        m_layoutPanel->dismissPanel();
    else
        m_zoomPanel->dismissPanel();
    return true;
}

uikit::CGSize MainViewController::minimumWindowSize()
{
    return {kMinimumColumnWidth, kMinimumColumnHeight};
}

uikit::CGRect MainViewController::columnFrame() const
{
    return m_column ? m_column->layoutFrame() : uikit::CGRect{};
}

const std::shared_ptr<LayoutPanel>& MainViewController::layoutPanel()
{
    if (!m_layoutPanel) {
        m_layoutPanel = LayoutPanel::make(m_environment.layoutManager, m_environment.tracker);
        m_cancellables.insert(combine::MainQueueObserver::observe(
            static_cast<const combine::AnyPublisher<void>&>(m_layoutPanel->onDismiss()), [] { uikit::PanelPresenter::shared().hideAll(); }));
    }
    return m_layoutPanel;
}

void MainViewController::deviceOrientationDidChange()
{
    requestTurn(m_selfHandle);
}

void MainViewController::requestTurn(std::weak_ptr<MainViewController*> handle)
{
    // Nothing here reads the screen or its views: this may run on any thread. On the main queue
    // the screen is alive exactly when its handle is, as it goes there too.
    foundation::DispatchQueue::main()->async([handle = std::move(handle)] {
        if (auto screen = handle.lock())
            (*screen)->applyTurn();
    });
}

void MainViewController::applyTurn()
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (!m_controls || !isViewLoaded())
        return;
    using Orientation = uikit::UIDeviceOrientation;
    auto turn = coreimage::CGAffineTransform::identity();
    switch (m_environment.orientationManager->currentOrientation()) {
    case Orientation::portraitUpsideDown: turn = coreimage::CGAffineTransform::rotation(std::numbers::pi); break;
    case Orientation::landscapeRight: turn = coreimage::CGAffineTransform::rotation(-std::numbers::pi / 2); break;
    case Orientation::landscapeLeft: turn = coreimage::CGAffineTransform::rotation(std::numbers::pi / 2); break;
    default: break;
    }
    const auto turning = m_controls->turningViews();
    uikit::UIView::animate(kTurnDuration, [&] {
        for (const auto& view : turning)
            view->setTransform(turn);
    });
    updateSafeAreaLayout();
}

void MainViewController::updateSafeAreaLayout()
{
    using Orientation = uikit::UIDeviceOrientation;
    const auto s = view()->safeAreaInsets();
    auto& text = *m_controls->textPromptView;
    switch (m_environment.orientationManager->currentOrientation()) {
    case Orientation::portrait: text.setTextContainerInset({s.top, s.left + 8, 8, s.right + 8}); break;
    case Orientation::portraitUpsideDown: text.setTextContainerInset({8, s.right + 8, s.top, s.left + 8}); break;
    case Orientation::landscapeLeft: text.setTextContainerInset({s.right + 8, s.top, s.left + 8, 8}); break;
    case Orientation::landscapeRight: text.setTextContainerInset({s.left + 8, 8, s.right + 8, s.top}); break;
    default: break;
    }
}

} // namespace bivista
