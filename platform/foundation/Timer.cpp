#include "platform/foundation/Timer.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {

namespace {

// The shortest interval a timer takes; a zero or negative one would spin the loop.
constexpr std::int64_t kMinimumIntervalNanos = 100'000;

} // namespace

Timer::Timer(Private, double interval, Repeats repeats, Block block)
    : m_interval(interval)
    , m_intervalNanos(std::max(kMinimumIntervalNanos, nanosFromSeconds(interval)))
    , m_repeats(repeats)
    , m_block(std::move(block))
{
}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, Repeats repeats, Block block)
{
    RunLoop* loop = RunLoop::current();
    return scheduledTimer(loop ? *loop : RunLoop::main(), interval, repeats, std::move(block));
}

std::shared_ptr<Timer> Timer::scheduledTimer(RunLoop& loop, double interval, Repeats repeats, Block block)
{
    auto timer = std::make_shared<Timer>(Private{}, interval, repeats, std::move(block));
    timer->schedule(loop);
    return timer;
}

void Timer::schedule(RunLoop& loop)
{
    m_clock = Clock::currentShared();
    m_loop = loop.weak_from_this();
    arm(m_clock->monotonicNanos() + m_intervalNanos);
}

void Timer::arm(std::int64_t due)
{
    std::lock_guard lock(m_mutex);
    if (!m_valid)
        return;
    // The entry keeps the timer alive while it is scheduled: a scheduled timer needs no owner.
    m_pending = detail::Scheduler::shared().scheduleAt(*m_clock, due, [self = shared_from_this(), due] {
        if (auto loop = self->m_loop.lock())
            loop->perform([self, due] { self->fire(due); });
        else
            self->invalidate();
    });
}

void Timer::fire(std::int64_t due)
{
    std::lock_guard firing(m_firing);
    Block block;
    {
        std::lock_guard lock(m_mutex);
        if (!m_valid)
            return;
        m_pending.reset();
        // A copy: the block may invalidate the timer, which drops m_block while this one runs.
        block = m_block;
    }
    if (block)
        block(*this);
    if (m_repeats == Repeats::no) {
        invalidate();
        return;
    }
    // Stay on the grid; ticks the loop was too busy to deliver are skipped, not bunched up.
    const std::int64_t now = m_clock->monotonicNanos();
    std::int64_t next = due + m_intervalNanos;
    if (next <= now)
        next += ((now - next) / m_intervalNanos + 1) * m_intervalNanos;
    arm(next);
}

bool Timer::isValid() const
{
    std::lock_guard lock(m_mutex);
    return m_valid;
}

void Timer::invalidate()
{
    std::optional<detail::Scheduler::Key> pending;
    Block dropped;
    {
        std::lock_guard lock(m_mutex);
        m_valid = false;
        pending = m_pending;
        m_pending.reset();
        dropped = std::move(m_block);
        m_block = nullptr;
    }
    if (pending)
        detail::Scheduler::shared().cancel(*pending);
    // A tick already running on another thread ends before we return (on the loop's own thread
    // this is the tick calling us, and the lock is taken again at once).
    std::lock_guard firing(m_firing);
}

} // namespace foundation
