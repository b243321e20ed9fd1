#include "platform/coremotion/CMMotionManager.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/Clock.h"

namespace coremotion {

// One start's updates. Ticks hold it strongly until it is stopped, so a stopped run lets go of
// its queue and handler once its last tick has looked at the flag.
struct CMMotionManager::Run {
    std::shared_ptr<MotionSource> source;
    std::shared_ptr<foundation::DispatchQueue> queue;
    DeviceMotionHandler handler;
    double interval = 0.01;
    std::atomic<bool> stopped{false};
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
    // Begin before the old run ends, so a shared sensor is not switched off and on again.
    m_source->begin();
    if (previous) {
        previous->stopped = true;
        m_source->end();
    }
    run->queue->async([run] { tick(run); });
}

void CMMotionManager::stopDeviceMotionUpdates()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(m_mutex);
        run = std::exchange(m_run, nullptr);
    }
    if (!run)
        return;
    run->stopped = true;
    m_source->end();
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
