#pragma once
// The one source of the device's physical orientation. It reads gravity from device motion every
// half second and reduces it to one of the four upright orientations; a change is stored in
// `currentOrientation` first and then announced with the notification "orientationDidChange" on
// the default centre (no sender; user info "old" and "new", both uikit::UIDeviceOrientation), so an
// observer that reads `currentOrientation` already sees the new value.
//
// Threads: samples, the store and the post run on the serial queue that the last startMonitoring()
// created; observers are called there and move to the main queue themselves. `currentOrientation`
// is atomic and may be read from any thread. stopMonitoring() ends the updates (the camera screen
// calls it when it disappears), after which nothing more is computed or posted.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/coremotion/CMMotionManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIDeviceOrientation.h"

namespace bivista {

inline constexpr const char* kOrientationDidChangeNotification = "orientationDidChange";

class OrientationManager {
public:
    // Made on first use over the process-wide motion source, portrait until told otherwise.
    static OrientationManager& shared();

    // Only `shared` and tests make one.
    explicit OrientationManager(std::shared_ptr<coremotion::MotionSource> source = coremotion::MotionSource::current());
    ~OrientationManager();
    OrientationManager(const OrientationManager&) = delete;
    OrientationManager& operator=(const OrientationManager&) = delete;

    uikit::UIDeviceOrientation currentOrientation() const { return m_currentOrientation.load(); }
    void setCurrentOrientation(uikit::UIDeviceOrientation orientation) { m_currentOrientation.store(orientation); }

    // Starts device-motion updates every 0.5 s on a new serial queue; a second call starts them
    // again on another new queue and keeps the stored orientation.
    void startMonitoring();
    // Stops the updates that startMonitoring() started.
    void stopMonitoring();

    // One sample (none: nothing happens). Store-then-post when the orientation changed. The
    // orientation of a gravity vector is landscape when |y| < |x| strictly, else portrait; the sign
    // picks the side, so a device lying flat still reads as one of the four upright orientations.
    void handleDeviceMotion(const std::optional<coremotion::CMDeviceMotion>& motion);

    coremotion::CMMotionManager& motionManager() { return m_motionManager; }
    // The queue of the running updates (null before the first start).
    std::shared_ptr<foundation::DispatchQueue> updateQueue() const;

private:
    coremotion::CMMotionManager m_motionManager;
    std::atomic<uikit::UIDeviceOrientation> m_currentOrientation{uikit::UIDeviceOrientation::portrait};
    mutable std::mutex m_queueMutex;
    std::shared_ptr<foundation::DispatchQueue> m_updateQueue;
};

} // namespace bivista
