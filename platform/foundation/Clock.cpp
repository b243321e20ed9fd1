#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>

namespace foundation {

namespace {

std::atomic<std::shared_ptr<Clock>>& slot()
{
    static std::atomic<std::shared_ptr<Clock>> clock{std::make_shared<SystemClock>()};
    return clock;
}

} // namespace

Clock& Clock::current()
{
    // Installed clocks live for the rest of the process, so handing out a reference is safe.
    return *slot().load();
}

std::shared_ptr<Clock> Clock::currentShared()
{
    return slot().load();
}

void Clock::install(std::shared_ptr<Clock> clock)
{
    static std::mutex keep;
    static std::vector<std::shared_ptr<Clock>> retired;
    std::lock_guard lock(keep);
    retired.push_back(slot().exchange(std::move(clock)));
}

Date SystemClock::wallNow() const
{
    using namespace std::chrono;
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

double SystemClock::monotonicNow() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(Date wallStart, double monotonicStart)
    : m_wall(wallStart), m_monotonic(monotonicStart)
{
}

Date ManualClock::wallNow() const
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

double ManualClock::monotonicNow() const
{
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

void ManualClock::advance(double seconds)
{
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(m_mutex);
        m_wall = m_wall.addingTimeInterval(seconds);
        m_monotonic += seconds;
        listeners = m_listeners;
    }
    for (auto& l : listeners)
        l();
}

void ManualClock::setWall(Date date)
{
    std::lock_guard lock(m_mutex);
    m_wall = date;
}

void ManualClock::addListener(Listener listener)
{
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(std::move(listener));
}

Date Date::now()
{
    return Clock::current().wallNow();
}

} // namespace foundation
