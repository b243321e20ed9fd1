#pragma once
// A timer calls its block on the run loop it was scheduled on, once after `interval` seconds or
// every `interval` seconds until invalidated. Ticks fall on the schedule's own grid (start +
// n × interval), so a late tick does not push the later ones back; ticks missed while the loop was
// busy are dropped, not delivered in a burst. Time comes from the clock installed when the timer
// was scheduled (a manual clock in tests, see ManualRunLoop.h).
//
// A scheduled timer keeps itself alive until it is invalidated or, not repeating, has fired: the
// returned pointer is only needed to invalidate it. `invalidate` may be called from any thread,
// also from inside the block; once it has returned the block is never called again (from another
// thread it waits for a tick that is running, so that tick must not wait for that thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/detail/Scheduler.h"

namespace foundation {

class Clock;
class RunLoop;

class Timer : public std::enable_shared_from_this<Timer> {
public:
    enum class Repeats : bool { no, yes };
    using Block = std::function<void(Timer&)>;

    // Schedules on the run loop of the calling thread (RunLoop::current()); a thread that runs no
    // loop (a queue's thread) gets the main run loop, so that the timer does fire.
    static std::shared_ptr<Timer> scheduledTimer(double interval, Repeats repeats, Block block);
    static std::shared_ptr<Timer> scheduledTimer(RunLoop& loop, double interval, Repeats repeats, Block block);

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    double timeInterval() const { return m_interval; }
    bool repeats() const { return m_repeats == Repeats::yes; }
    bool isValid() const;
    void invalidate();

private:
    struct Private {};

public:
    Timer(Private, double interval, Repeats repeats, Block block);

private:
    void schedule(RunLoop& loop);
    // Hands the tick due at `due` (monotonic nanos) to the loop.
    void arm(std::int64_t due);
    void fire(std::int64_t due);

    const double m_interval;
    const std::int64_t m_intervalNanos;
    const Repeats m_repeats;
    Block m_block;
    std::shared_ptr<Clock> m_clock;
    std::weak_ptr<RunLoop> m_loop;

    mutable std::mutex m_mutex;
    bool m_valid = true;
    std::optional<detail::Scheduler::Key> m_pending;
    // Serialises a tick with `invalidate` from another thread.
    std::recursive_mutex m_firing;
};

} // namespace foundation
