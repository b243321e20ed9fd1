#include "platform/coremotion/CMMotionManager.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/Clock.h"

namespace coremotion {

// One start's updates. Ticks hold it strongly until it is stopped, so a stopped run lets go of
// its queue and handler once its last tick has looked at the flag.
//
// The source is begun on the handler's queue, not on the caller's thread: switching a sensor on
// can mean a round trip to a system service, and the caller is usually the main thread. `mutex`
// orders that begin against a stop from another thread, so each begin gets exactly one end.
struct CMMotionManager::Run {
    std::shared_ptr<MotionSource> source;
    std::shared_ptr<foundation::DispatchQueue> queue;
    DeviceMotionHandler handler;
    double interval = 0.01;
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    bool begun = false;

    void begin()
    {
        std::lock_guard lock(mutex);
        if (stopped)
            return;
        source->begin();
        begun = true;
    }
    void stop()
    {
        std::lock_guard lock(mutex);
        stopped = true;
        if (begun) {
            begun = false;
            source->end();
        }
    }
};

CMMotionManager::CMMotionManager(std::shared_ptr<MotionSource> source)
    : m_source(std::move(source))
{
}

CMMotionManager::~CMMotionManager()
{
    stopDeviceMotionUpdates();
}

double CMMotionManager::deviceMotionUpdateInterval() const
{
    std::lock_guard lock(m_mutex);
    return m_interval;
}

void CMMotionManager::setDeviceMotionUpdateInterval(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_interval = std::max(seconds, 0.01);
}

bool CMMotionManager::isDeviceMotionActive() const
{
    std::lock_guard lock(m_mutex);
    return m_run != nullptr;
}

void CMMotionManager::startDeviceMotionUpdates(std::shared_ptr<foundation::DispatchQueue> queue, DeviceMotionHandler handler)
{
    if (!queue || !handler)
        return;
    auto run = std::make_shared<Run>();
    run->source = m_source;
    run->queue = std::move(queue);
    run->handler = std::move(handler);
    std::shared_ptr<Run> previous;
    {
        std::lock_guard lock(m_mutex);
        run->interval = m_interval;
        previous = std::exchange(m_run, run);
    }
    if (previous)
        previous->stop();
    run->queue->async([run] {
        run->begin();
        tick(run);
    });
}

void CMMotionManager::stopDeviceMotionUpdates()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(m_mutex);
        run = std::exchange(m_run, nullptr);
    }
    if (run)
        run->stop();
}

void CMMotionManager::tick(const std::shared_ptr<Run>& run)
{
    if (run->stopped)
        return;
    std::optional<CMDeviceMotion> motion;
    if (auto gravity = run->source->currentGravity())
        motion = CMDeviceMotion{*gravity, foundation::Clock::current().monotonicNow()};
    run->handler(motion, std::nullopt);
    if (run->stopped)
        return;
    run->queue->asyncAfter(run->interval, [run] { tick(run); });
}

} // namespace coremotion
