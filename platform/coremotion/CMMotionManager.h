#pragma once
// The motion manager: delivers device-motion samples from a motion source (MotionSource.h, the
// process-wide one unless given another) to a handler on a queue of the caller's choice, one every
// update interval, the first as soon as updates start.
//
// Each tick reads the source on the handler's queue and calls the handler there with the sample,
// or with none when the source has no reading. The source is switched on (MotionSource::begin) on
// that queue too, before the first tick, so starting never waits for a sensor service; a stop
// switches it off again, or keeps it from being switched on when it comes first. Starting again replaces the queue and handler (the
// old ticks end); `stopDeviceMotionUpdates` ends them: once it has returned no new tick starts,
// while a handler already running on its queue finishes. Ticks are delays on the installed clock,
// so a manual clock drives them in tests. The accelerometer updates of the platform are not
// offered separately.
//
// Made with std::make_shared or as a member; every member may be called from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/coremotion/CMDeviceMotion.h"
#include "platform/coremotion/MotionSource.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"

namespace coremotion {

class CMMotionManager {
public:
    using DeviceMotionHandler =
        std::function<void(const std::optional<CMDeviceMotion>& motion, const std::optional<foundation::NSError>& error)>;

    explicit CMMotionManager(std::shared_ptr<MotionSource> source = MotionSource::current());
    ~CMMotionManager();
    CMMotionManager(const CMMotionManager&) = delete;
    CMMotionManager& operator=(const CMMotionManager&) = delete;

    // Seconds between samples; read when updates start. Values below 0.01 count as 0.01.
    double deviceMotionUpdateInterval() const;
    void setDeviceMotionUpdateInterval(double seconds);

    bool isDeviceMotionActive() const;

    void startDeviceMotionUpdates(std::shared_ptr<foundation::DispatchQueue> queue, DeviceMotionHandler handler);
    void stopDeviceMotionUpdates();

    const std::shared_ptr<MotionSource>& source() const { return m_source; }

private:
    struct Run;
    static void tick(const std::shared_ptr<Run>& run);

    const std::shared_ptr<MotionSource> m_source;
    mutable std::mutex m_mutex;
    double m_interval = 0.01;
    std::shared_ptr<Run> m_run; // the updates running now
};

} // namespace coremotion
