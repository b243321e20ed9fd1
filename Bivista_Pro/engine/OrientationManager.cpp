/*
 * Turns device-motion samples into a stored orientation and a change notification. startMonitoring
 * makes a new serial queue, records it under the mutex and sends each sample to
 * handleDeviceMotion. handleDeviceMotion reduces gravity to an upright orientation and, when it
 * differs from the stored one, stores it and then posts it. The destructor stops the updates and
 * drains the last queue, so the callback, which captures `this`, never runs on a destroyed
 * manager.
 */
#include "Bivista_Pro/engine/OrientationManager.h"

#include <cmath>
#include <string>
#include <string_view>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/NoDestructor.h"

namespace bivista {

using uikit::UIDeviceOrientation;

namespace {

// Only the four upright orientations come out.
UIDeviceOrientation orientationForGravity(double x, double y)
{
    // Example: gravity (0.8, -0.3) gives landscapeRight because |y| < |x| and x > 0. At (0.5, 0.5)
    // the tie goes to the portrait side, and y > 0 gives portraitUpsideDown.
    if (std::fabs(y) < std::fabs(x))
        return x > 0 ? UIDeviceOrientation::landscapeRight : UIDeviceOrientation::landscapeLeft;
    return y > 0 ? UIDeviceOrientation::portraitUpsideDown : UIDeviceOrientation::portrait;
}

std::string_view orientationName(UIDeviceOrientation orientation)
{
    switch (orientation) {
    case UIDeviceOrientation::portrait:
        return "portrait";
    case UIDeviceOrientation::landscapeLeft:
        return "landscapeLeft";
    case UIDeviceOrientation::landscapeRight:
        return "landscapeRight";
    // The default stands for portraitUpsideDown, the only other value orientationForGravity
    // yields; any other value would also print under that name.
    default:
        return "portraitUpsideDown";
    }
}

} // namespace

OrientationManager& OrientationManager::shared()
{
    // Kept for the whole process and never destroyed, so no update can outlive it at exit.
    static foundation::NoDestructor<OrientationManager> manager;
    return *manager;
}

OrientationManager::OrientationManager(std::shared_ptr<coremotion::MotionSource> source)
    : m_motionManager(std::move(source))
{
}

OrientationManager::~OrientationManager()
{
    stopMonitoring();
    // A sample already being handled finishes before the manager goes away.
    if (auto queue = updateQueue(); queue && !queue->isCurrent())
        queue->sync([] {});
}

void OrientationManager::startMonitoring()
{
    m_motionManager.setDeviceMotionUpdateInterval(0.5);
    // Each call makes a fresh queue; updateQueue reports the latest one, which is the queue the
    // destructor drains.
    auto queue = foundation::DispatchQueue::create("Orientation updates");
    {
        // The mutex guards the queue pointer, since updateQueue and the destructor may read it
        // from another thread.
        std::lock_guard lock(m_queueMutex);
        m_updateQueue = queue;
    }
    // The destructor stops the updates and waits for the queue, so `this` outlives every sample.
    m_motionManager.startDeviceMotionUpdates(queue,
        [this](const std::optional<coremotion::CMDeviceMotion>& motion, const std::optional<foundation::NSError>&) {
            handleDeviceMotion(motion);
        });
}

void OrientationManager::stopMonitoring()
{
    m_motionManager.stopDeviceMotionUpdates();
}

std::shared_ptr<foundation::DispatchQueue> OrientationManager::updateQueue() const
{
    std::lock_guard lock(m_queueMutex);
    return m_updateQueue;
}

void OrientationManager::handleDeviceMotion(const std::optional<coremotion::CMDeviceMotion>& motion)
{
    if (!motion)
        return;
    const auto orientation = orientationForGravity(motion->gravity.x, motion->gravity.y);
    // Read before the store, so that the notification's "old" entry is the value being replaced.
    const auto old = currentOrientation();
    if (orientation == old)
        return;
    foundation::printLine("New Orientation: " + std::string(orientationName(orientation)));
    foundation::Notification::UserInfo userInfo{{"old", old}, {"new", orientation}};
    setCurrentOrientation(orientation);
    foundation::NotificationCenter::defaultCenter().post(kOrientationDidChangeNotification, {}, std::move(userInfo));
}

} // namespace bivista
