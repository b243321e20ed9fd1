#pragma once
// Where time comes from. The wall clock gives dates (what is stored and shown); the monotonic
// clock measures running things (timers, delays, durations) and never jumps. The system clock is
// installed by default; tests install a ManualClock and move time themselves, so timers, delays and
// queue orders are tested without sleeping (ManualRunLoop.h does that in one call).
//
// Timers and delays are scheduled in whole nanoseconds of the monotonic clock, so that a repeated
// interval adds up exactly (five 0.2 s ticks make exactly one second).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Date.h"

namespace foundation {

// Seconds as whole nanoseconds, rounded to the nearest. Amounts beyond about 285 years (infinity
// too) are held there, so that adding one to a clock reading cannot overflow; NaN counts as none.
inline std::int64_t nanosFromSeconds(double seconds)
{
    constexpr double kLimit = 9.0e9;
    if (std::isnan(seconds))
        return 0;
    return static_cast<std::int64_t>(std::llround(std::clamp(seconds, -kLimit, kLimit) * 1e9));
}

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date wallNow() const = 0;
    // Seconds on a clock that only moves forward; its origin is arbitrary.
    virtual double monotonicNow() const = 0;
    // The same reading in nanoseconds: what timers and delays are scheduled on.
    virtual std::int64_t monotonicNanos() const { return nanosFromSeconds(monotonicNow()); }
    virtual bool isManual() const { return false; }

    // The installed clock (the system clock unless a test installed another).
    static Clock& current();
    static std::shared_ptr<Clock> currentShared();
    // Installs a clock (tests only). Installed clocks are kept for the rest of the process, so a
    // reference from current() never dangles; delays scheduled on one clock fire only while it is
    // the installed one.
    static void install(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    Date wallNow() const override;
    double monotonicNow() const override;
    std::int64_t monotonicNanos() const override;
};

// A clock that moves only when told. Both readings advance together; `setWall` moves the wall
// clock alone (a user changing the time).
//
// `advance` does not jump: it stops at the due time of every timer and delayed block scheduled on
// this clock (in time order, including ones scheduled while advancing), hands what became due to
// its queue or run loop, and calls the listeners there, on the advancing thread with no lock held
// (ManualRunLoop's listener runs the main run loop until idle). Then it moves to the end.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date wallStart = Date{1'800'000'000.0}, double monotonicStart = 1000.0);

    Date wallNow() const override;
    double monotonicNow() const override;
    std::int64_t monotonicNanos() const override;
    bool isManual() const override { return true; }

    // Moves forward by `seconds` (a negative amount counts as none).
    void advance(double seconds);
    void setWall(Date date);

    using Listener = std::function<void()>;
    void addListener(Listener listener);

private:
    void moveTo(std::int64_t nanos);
    void notifyListeners();

    mutable std::mutex m_mutex;
    // The wall clock is its base plus the monotonic time elapsed since the base was set, so that
    // many small steps add up without rounding drift.
    Date m_wallBase;
    std::int64_t m_wallBaseNanos;
    std::int64_t m_nanos;
    std::vector<Listener> m_listeners;
};

} // namespace foundation
