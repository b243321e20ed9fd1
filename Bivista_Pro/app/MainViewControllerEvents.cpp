#include "Bivista_Pro/app/MainViewController.h"

#include "Bivista_Pro/engine/OrientationManager.h"
#include "platform/foundation/NotificationCenter.h"

// What the screen listens to: the program's lifecycle, reward points, posted errors, the device's
// turns, the commands of deep links and the remote, and the screen's models.

namespace bivista {

void MainViewController::setupObservers()
{
    // The manager posts on its motion queue: the handler only asks for a turn on the main queue.
    m_orientationObserver = foundation::NotificationCenter::defaultCenter().addObserver(kOrientationDidChangeNotification,
        [handle = std::weak_ptr<MainViewController*>(m_selfHandle)](const foundation::Notification&) {
            requestTurn(handle);
        });
    // FIXME: the commands, errors, background and foreground observers come with the rest of the screen.
}

void MainViewController::didEnterBackground()
{
}

void MainViewController::willEnterForeground()
{
}

void MainViewController::pointsDidChange(const foundation::Notification&)
{
}

void MainViewController::appHasError(const foundation::Notification&)
{
}

} // namespace bivista
