#include "Bivista_Pro/app/MainViewController.h"

#include <algorithm>
#include <string>

#include "Bivista_Pro/app/ZoomPanel.h"
#include "Bivista_Pro/engine/Camera.h"
#include "platform/uikit/interface/UIPinchGestureRecognizer.h"

// Zoom, torch, microphone choice and the level meter's refresh.

namespace bivista {

void MainViewController::attachZoomActions()
{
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

const std::shared_ptr<ZoomPanel>& MainViewController::zoomPanel()
{
    if (!m_zoomPanel) {
        m_zoomPanel = ZoomPanel::make();
        m_zoomPanel->setLenses(Camera::availableBackLenses());
        // FIXME: the screen becomes the panel's delegate with the zoom controls' actions.
        m_zoomPanel->reloadSegments();
    }
    return m_zoomPanel;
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

void MainViewController::zoomIn()
{
}

void MainViewController::zoomOut()
{
}

void MainViewController::showZoomPanel()
{
}

void MainViewController::tapFlash()
{
}

void MainViewController::tapMicrophone()
{
}

void MainViewController::startMicMetering()
{
}

void MainViewController::updateMicMetering()
{
}

void MainViewController::showMicrophoneRoute(const std::string&)
{
}

} // namespace bivista
