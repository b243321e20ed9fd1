#include "Bivista_Pro/app/MainViewController.h"

#include <string>

#include "Bivista_Pro/app/CameraScreenControls.h"
#include "Bivista_Pro/app/LayoutPanel.h"
#include "Bivista_Pro/app/MetalImageView.h"
#include "Bivista_Pro/app/PipPositionPanel.h"
#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/Constants.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Kykit2/services/Tracker.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIImpactFeedbackGenerator.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/PanelPresenter.h"
#include "platform/uikit/interface/UILongPressGestureRecognizer.h"

// The capture-mode switch, the layout and position controls and the gestures that change them.

namespace bivista {

namespace {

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

// The layouts with a window to place. The engine counts pipNone among its picture-in-picture
// layouts, but a grid for a window that is not drawn would place nothing the user can see.
bool hasWindow(LayoutMode mode)
{
    return mode == LayoutMode::pipSquare || mode == LayoutMode::pipRect || mode == LayoutMode::pipCircle;
}

void lightTap()
{
    uikit::UIImpactFeedbackGenerator(uikit::UIImpactFeedbackGenerator::FeedbackStyle::light).impactOccurred();
}

// A control's action that reaches the screen only while it lives: the controls may stay in a
// window's hierarchy after the screen has gone.
template <class Action>
std::function<void(uikit::UIControl&)> toScreen(const std::shared_ptr<MainViewController*>& handle, Action action)
{
    return [weak = std::weak_ptr<MainViewController*>(handle), action](uikit::UIControl&) {
        if (auto screen = weak.lock())
            action(**screen);
    };
}

} // namespace

void MainViewController::attachLayoutActions()
{
    using uikit::UIControlEvents;
    const auto& c = *m_controls;
    c.captureModeButton->addAction(toScreen(m_selfHandle, [](MainViewController& s) { s.toggleCaptureMode(); }),
        UIControlEvents::touchUpInside);
    c.layoutButton->addAction(toScreen(m_selfHandle, [](MainViewController& s) { s.tapLayout(); }), UIControlEvents::touchUpInside);
    c.switchLayoutButton->addAction(toScreen(m_selfHandle, [](MainViewController& s) { s.tapSwitchLayout(); }),
        UIControlEvents::touchUpInside);
    // Held for half a second, the layout button opens the grid instead: the press is then taken
    // from the button, so the panel does not open as well.
    auto press = uikit::UILongPressGestureRecognizer::make(
        [handle = std::weak_ptr<MainViewController*>(m_selfHandle)](uikit::UIGestureRecognizer& recognizer) {
            auto screen = handle.lock();
            if (!screen || recognizer.state() != uikit::UIGestureRecognizer::State::began)
                return;
            auto& self = **screen;
            if (hasWindow(self.m_environment.layoutManager->layout()))
                self.showPipPositionPanel();
        });
    press->setMinimumPressDuration(0.5);
    c.layoutButton->addGestureRecognizer(press);
}

void MainViewController::applyCaptureMode()
{
    // On a later turn, so the mode set just before by whoever calls is the one shown.
    foundation::DispatchQueue::main()->async([handle = std::weak_ptr<MainViewController*>(m_selfHandle)] {
        auto screen = handle.lock();
        if (!screen)
            return;
        auto& self = **screen;
        const auto& c = *self.m_controls;
        c.captureModeButton->setTitle(bivista::title(self.m_captureMode), uikit::UIControlState::normal);
        c.recordButton->setHidden(self.m_captureMode == CaptureMode::photo);
        c.takePhotoButton->setHidden(self.m_captureMode != CaptureMode::photo);
    });
}

void MainViewController::toggleCaptureMode()
{
    m_captureMode = m_captureMode == CaptureMode::video ? CaptureMode::photo : CaptureMode::video;
    applyCaptureMode();
    m_environment.app->setLastUsedCaptureMode(m_captureMode);
    lightTap();
    m_environment.tracker->track(
        EventName::changeCaptureMode, foundation::Dictionary{{"captureMode", std::string(rawValue(m_captureMode))}});
}

void MainViewController::tapLayout()
{
    auto config = uikit::PanelPresenter::defaultConfig();
    config.presentationStyle = uikit::PanelPresenter::PresentationStyle::bottom;
    config.presentationContext = uikit::PanelPresenter::PresentationContext::of(m_panelHost);
    config.duration = uikit::PanelPresenter::Duration::untilHidden();
    uikit::PanelPresenter::shared().show(config, layoutPanel());
}

void MainViewController::changeLayout(SwipeDirection direction)
{
    auto& layout = *m_environment.layoutManager;
    auto next = nextLayout(layout.layout(), direction);
    if (!next)
        return;
    layout.setLayout(*next);
    lightTap();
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
    lightTap();
    m_environment.tracker->track(EventName::changePipPosition,
        foundation::Dictionary{{"pipPosition", std::string(rawValue(*next))}, {"gesture", gestureName(direction)}});
}

void MainViewController::swapCameras()
{
    auto& layout = *m_environment.layoutManager;
    const LayoutSwitch swapped = layout.layoutSwitch() == LayoutSwitch::ab ? LayoutSwitch::ba : LayoutSwitch::ab;
    layout.setLayoutSwitch(swapped);
    lightTap();
    m_environment.tracker->track(EventName::switchLayoutAB,
        foundation::Dictionary{{"layoutSwitch", std::string(rawValue(swapped))}, {"gesture", std::string("tap2")}});
}

void MainViewController::tapSwitchLayout()
{
    auto& layout = *m_environment.layoutManager;
    const LayoutSwitch swapped = layout.layoutSwitch() == LayoutSwitch::ab ? LayoutSwitch::ba : LayoutSwitch::ab;
    layout.setLayoutSwitch(swapped);
    lightTap();
    m_environment.tracker->track(EventName::switchLayoutAB, foundation::Dictionary{{"layoutSwitch", std::string(rawValue(swapped))}});
}

const std::shared_ptr<PipPositionPanel>& MainViewController::pipPositionPanel()
{
    if (!m_pipPositionPanel)
        m_pipPositionPanel = PipPositionPanel::make();
    return m_pipPositionPanel;
}

void MainViewController::showPipPositionPanel()
{
    foundation::DispatchQueue::main()->assertCurrent();
    const auto& panel = pipPositionPanel();
    auto root = view();
    if (panel->superview() != root) {
        // Exactly over the preview, above everything placed before it.
        root->addSubview(panel);
        panel->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto& preview = *m_metalCompositeView;
        uikit::NSLayoutConstraint::activate({panel->topAnchor().constraintEqualTo(preview.topAnchor()),
            panel->leftAnchor().constraintEqualTo(preview.leftAnchor()),
            panel->bottomAnchor().constraintEqualTo(preview.bottomAnchor()),
            panel->rightAnchor().constraintEqualTo(preview.rightAnchor())});
    }
    // One subscription for the screen's life: one made per showing would handle every pick once
    // per earlier showing.
    if (!m_pipSelection)
        m_pipSelection = panel->onSelected().sink([handle = std::weak_ptr<MainViewController*>(m_selfHandle)](PipPosition position) {
            auto screen = handle.lock();
            if (!screen)
                return;
            (*screen)->hidePipPositionPanel();
            (*screen)->selectPipPosition(position);
        });
    panel->setHidden(false);
}

void MainViewController::hidePipPositionPanel()
{
    // Made on first use: hiding a grid never shown makes none.
    if (m_pipPositionPanel)
        m_pipPositionPanel->setHidden(true);
}

bool MainViewController::escapePressed()
{
    if (closeShownPanel())
        return true;
    if (!m_pipPositionPanel || m_pipPositionPanel->isHidden() || !m_pipPositionPanel->superview())
        return false;
    // The grid's own way out is the layout panel's grid button, which sets the model's showPipGrid.
    m_environment.layoutManager->setShowPipGrid(false);
    hidePipPositionPanel();
    return true;
}

void MainViewController::selectPipPosition(PipPosition position)
{
    m_environment.layoutManager->setPipPosition(position);
    lightTap();
    m_environment.tracker->track(EventName::changePipPosition, foundation::Dictionary{{"pipPosition", std::string(rawValue(position))}});
}

} // namespace bivista
