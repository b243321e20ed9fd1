#include "platform/foundation/Clock.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/detail/Scheduler.h"

namespace foundation {

namespace {

// A plain mutex rather than std::atomic<std::shared_ptr>: the library's lock-bit implementation of
// the latter is invisible to the thread sanitizer, and reading the clock is not a hot path.
struct Slot {
    std::mutex mutex;
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    // Installed clocks live for the rest of the process, so a reference from current() never dangles.
    std::vector<std::shared_ptr<Clock>> retired;
};

// Never destroyed: the scheduler's thread and queue threads read the clock until the very end.
Slot& slot()
{
    static NoDestructor<Slot> slot;
    return slot.get();
}

} // namespace

Clock& Clock::current()
{
    return *currentShared();
}

std::shared_ptr<Clock> Clock::currentShared()
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.clock;
}

void Clock::install(std::shared_ptr<Clock> clock)
{
    {
        auto& s = slot();
        std::lock_guard lock(s.mutex);
        s.retired.push_back(std::exchange(s.clock, std::move(clock)));
    }
    // The scheduler's thread waits on the installed clock; let it look again.
    detail::Scheduler::shared().clockChanged();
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

std::int64_t SystemClock::monotonicNanos() const
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(Date wallStart, double monotonicStart)
    : m_wallBase(wallStart)
    , m_wallBaseNanos(nanosFromSeconds(monotonicStart))
    , m_nanos(m_wallBaseNanos)
{
}

Date ManualClock::wallNow() const
{
    std::lock_guard lock(m_mutex);
    return m_wallBase.addingTimeInterval(static_cast<double>(m_nanos - m_wallBaseNanos) / 1e9);
}

double ManualClock::monotonicNow() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<double>(m_nanos) / 1e9;
}

std::int64_t ManualClock::monotonicNanos() const
{
    std::lock_guard lock(m_mutex);
    return m_nanos;
}

void ManualClock::advance(double seconds)
{
    auto& scheduler = detail::Scheduler::shared();
    const std::int64_t target = monotonicNanos() + std::max<std::int64_t>(0, nanosFromSeconds(seconds));
    // Stop at each due time in turn; what fires may schedule more work inside the interval, which
    // the next look picks up.
    for (;;) {
        auto next = scheduler.nextDue(*this);
        if (!next || *next > target)
            break;
        moveTo(*next);
        scheduler.fireDue(*this);
        notifyListeners();
    }
    moveTo(target);
    scheduler.fireDue(*this);
    notifyListeners();
}

void ManualClock::moveTo(std::int64_t nanos)
{
    std::lock_guard lock(m_mutex);
    m_nanos = std::max(m_nanos, nanos);
}

void ManualClock::notifyListeners()
{
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(m_mutex);
        listeners = m_listeners;
    }
    for (auto& l : listeners)
        l();
}

void ManualClock::setWall(Date date)
{
    std::lock_guard lock(m_mutex);
    m_wallBase = date;
    m_wallBaseNanos = m_nanos;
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
