#include "Bivista_Pro/app/MainViewController.h"

#include <string>

#include "Bivista_Pro/app/CameraScreenControls.h"
#include "Bivista_Pro/app/PipPositionPanel.h"
#include "Bivista_Pro/engine/Constants.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Kykit2/services/Tracker.h"
#include "platform/foundation/DispatchQueue.h"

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

} // namespace

void MainViewController::attachLayoutActions()
{
}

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

const std::shared_ptr<PipPositionPanel>& MainViewController::pipPositionPanel()
{
    if (!m_pipPositionPanel)
        m_pipPositionPanel = PipPositionPanel::make();
    return m_pipPositionPanel;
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
}

void MainViewController::tapLayout()
{
}

void MainViewController::showPipPositionPanel()
{
}

void MainViewController::hidePipPositionPanel()
{
}

void MainViewController::selectPipPosition(PipPosition)
{
}

} // namespace bivista
