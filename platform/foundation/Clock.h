#pragma once
// Where time comes from. The wall clock gives dates (what is stored and shown); the monotonic
// clock measures running things (timers, delays, durations) and never jumps. The system clock is
// installed by default; tests install a ManualClock and move time themselves, so timers, delays and
// queue orders are tested without sleeping.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Date.h"

namespace foundation {

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date wallNow() const = 0;
    // Seconds on a clock that only moves forward; its origin is arbitrary.
    virtual double monotonicNow() const = 0;
    virtual bool isManual() const { return false; }

    // The installed clock (the system clock unless a test installed another).
    static Clock& current();
    static std::shared_ptr<Clock> currentShared();
    // Installs a clock for the rest of the process (tests only; install before starting queues).
    static void install(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    Date wallNow() const override;
    double monotonicNow() const override;
};

// A clock that moves only when told. Both readings advance together; `setWall` moves the wall
// clock alone (a user changing the time). Listeners run after each advance, on the advancing
// thread with no lock held: the scheduler fires what became due.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date wallStart = Date{1'800'000'000.0}, double monotonicStart = 1000.0);

    Date wallNow() const override;
    double monotonicNow() const override;
    bool isManual() const override { return true; }

    void advance(double seconds);
    void setWall(Date date);

    using Listener = std::function<void()>;
    void addListener(Listener listener);

private:
    mutable std::mutex m_mutex;
    Date m_wall;
    double m_monotonic;
    std::vector<Listener> m_listeners;
};

} // namespace foundation
