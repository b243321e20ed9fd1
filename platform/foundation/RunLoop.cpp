/*
 * Queues blocks in a deque guarded by one mutex and runs them one at a time through runOne, which
 * takes a block under the lock and runs it outside it. runLoop is the body of run and of both
 * runUntil: on each pass it takes a stop request, then checks the condition, then runs one block;
 * under a manual clock it then fires due timers, and finally it waits on the condition variable
 * for work, a stop or the deadline. m_runDepth and m_stopRequests together let stop() end only a
 * run in progress, innermost first. A thread-local pointer, set by RunningScope, tells current()
 * and isCurrent() which loop the thread is running.
 */
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <unistd.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/detail/QueueCore.h"
#include "platform/foundation/detail/Scheduler.h"

namespace foundation {

namespace {

// The loops being run on this thread, innermost last.
thread_local RunLoop* t_running = nullptr;

// Saves the thread's previous loop and restores it on exit: running loop B inside a block of loop
// A makes B current, and A again once B returns.
class RunningScope {
public:
    explicit RunningScope(RunLoop* loop) : m_previous(t_running) { t_running = loop; }
    ~RunningScope() { t_running = m_previous; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    RunLoop* m_previous;
};

constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();
// While idle with a condition, runLoop wakes every 10 ms to check it.
constexpr std::int64_t kConditionPollNanos = 10'000'000;

} // namespace

bool isMainThread()
{
    // On Linux the main thread's id is the process id.
    return gettid() == getpid();
}

RunLoop::RunLoop(Private, bool isMain) : m_isMain(isMain) {}

RunLoop& RunLoop::main()
{
    static NoDestructor<std::shared_ptr<RunLoop>> loop(std::make_shared<RunLoop>(Private{}, true));
    return **loop;
}

std::shared_ptr<RunLoop> RunLoop::create()
{
    return std::make_shared<RunLoop>(Private{}, false);
}

// The loop being run wins, so a loop from create() that is run on the main thread is current there
// instead of main().
RunLoop* RunLoop::current()
{
    if (t_running)
        return t_running;
    return isMainThread() ? &main() : nullptr;
}

// The driver is copied under the lock but woken after it is released, as RunLoopDriver requires;
// notify_all wakes a thread waiting in waitForWork.
void RunLoop::perform(Block block)
{
    std::shared_ptr<RunLoopDriver> driver;
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(block));
        driver = m_driver;
    }
    m_wake.notify_all();
    if (driver)
        driver->wakeUp();
}

// The block runs outside the lock, so it may call perform or stop on this same loop; the scope
// makes current() answer this loop even when a driver calls runPending.
bool RunLoop::runOne()
{
    Block block;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.empty())
            return false;
        block = std::move(m_pending.front());
        m_pending.pop_front();
    }
    RunningScope scope(this);
    detail::runGuarded(m_isMain ? "main run loop" : "run loop", block);
    return true;
}

std::size_t RunLoop::discardPending()
{
    // The blocks are destroyed when dropped goes out of scope, after the lock is released.
    std::deque<Block> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_pending);
    }
    return dropped.size();
}

// The count is taken first, so blocks handed over by the blocks being run wait for the next call:
// with two pending, where the first performs a third, two run and one is left.
std::size_t RunLoop::runPending()
{
    std::size_t count;
    {
        std::lock_guard lock(m_mutex);
        count = m_pending.size();
    }
    std::size_t ran = 0;
    while (ran < count && runOne())
        ++ran;
    return ran;
}

std::size_t RunLoop::runUntilIdle()
{
    std::size_t ran = 0;
    for (;;) {
        // Due timers fire before each block, so the blocks they hand over run within this same
        // call.
        detail::Scheduler::shared().fireDueOnManualClock();
        if (!runOne())
            return ran;
        ++ran;
    }
}

bool RunLoop::hasPendingWork() const
{
    std::lock_guard lock(m_mutex);
    return !m_pending.empty();
}

void RunLoop::waitForWork(std::int64_t deadlineNanos)
{
    std::unique_lock lock(m_mutex);
    // The predicate covers work or a stop that came before the wait began, and spurious wakeups.
    auto ready = [&] { return !m_pending.empty() || m_stopRequests > 0; };
    if (deadlineNanos == kNoDeadline) {
        m_wake.wait(lock, ready);
        return;
    }
    const std::int64_t left = deadlineNanos - Clock::current().monotonicNanos();
    if (left > 0)
        m_wake.wait_for(lock, std::chrono::nanoseconds(left), ready);
}

bool RunLoop::runLoop(const std::function<bool()>& done, std::int64_t deadlineNanos)
{
    RunningScope scope(this);
    {
        std::lock_guard lock(m_mutex);
        ++m_runDepth;
    }
    // Leaving the run drops stop requests beyond the runs still active: at depth 1 going to 0, any
    // leftover request is cleared, so it cannot end the next run.
    struct DepthGuard {
        RunLoop& loop;
        ~DepthGuard()
        {
            std::lock_guard lock(loop.m_mutex);
            --loop.m_runDepth;
            loop.m_stopRequests = std::min(loop.m_stopRequests, loop.m_runDepth);
        }
    } depthGuard{*this};
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            // A stop is taken before the condition is looked at, so a pending stop makes the run
            // return false even when the condition already holds.
            if (m_stopRequests > 0) {
                --m_stopRequests;
                return false;
            }
        }
        if (done && done())
            return true;
        if (runOne())
            continue;
        auto& clock = Clock::current();
        if (clock.isManual()) {
            // Waiting does not move a manual clock: fire what is due and stop once idle.
            detail::Scheduler::shared().fireDueOnManualClock();
            if (hasPendingWork())
                continue;
            // A run with a deadline or a condition ends once the loop is idle; a plain run() falls
            // through and waits for work from another thread or for a stop.
            if (deadlineNanos != kNoDeadline || done)
                return done && done();
        }
        if (deadlineNanos != kNoDeadline && clock.monotonicNanos() >= deadlineNanos)
            return false;
        // A condition may come true on another thread without waking the loop: look again now and then.
        std::int64_t wakeAt = deadlineNanos;
        if (done)
            wakeAt = std::min(deadlineNanos, clock.monotonicNanos() + kConditionPollNanos);
        waitForWork(wakeAt);
    }
}

void RunLoop::run()
{
    runLoop(nullptr, kNoDeadline);
}

void RunLoop::runUntil(Date limit)
{
    auto& clock = Clock::current();
    const double seconds = limit.timeIntervalSince(clock.wallNow());
    // The wall-clock limit becomes a monotonic deadline once. A limit already past gives the
    // deadline "now": the pending blocks still run, since runOne comes before the deadline check,
    // and the run returns once the queue is empty.
    runLoop(nullptr, clock.monotonicNanos() + std::max<std::int64_t>(0, nanosFromSeconds(seconds)));
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds)
{
    auto& clock = Clock::current();
    return runLoop(condition, clock.monotonicNanos() + std::max<std::int64_t>(0, nanosFromSeconds(timeoutSeconds)));
}

void RunLoop::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // A stop with nobody running must not end the next run before it starts.
        if (m_stopRequests < m_runDepth)
            ++m_stopRequests;
    }
    m_wake.notify_all();
}

void RunLoop::setDriver(std::shared_ptr<RunLoopDriver> driver)
{
    bool pending;
    {
        std::lock_guard lock(m_mutex);
        m_driver = driver;
        pending = !m_pending.empty();
    }
    // Work handed over before the driver came must not wait for the next perform.
    if (driver && pending)
        driver->wakeUp();
}

bool RunLoop::isCurrent() const
{
    if (t_running == this)
        return true;
    // The main loop counts as current on the main thread even while nobody runs it.
    return m_isMain && isMainThread();
}

} // namespace foundation
