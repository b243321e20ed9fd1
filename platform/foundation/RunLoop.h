#pragma once
// A run loop runs the blocks handed to it (`perform`) one at a time, in the order they were
// handed over, on the thread that runs it; timers scheduled on it fire there too. The main run
// loop belongs to the main thread (the thread that runs `main`); DispatchQueue::main() posts to it.
//
// Who turns the loop: either a thread calls `run`/`runUntil`, or a driver does. The desktop layer
// installs a driver so that the main loop turns inside its own event loop: every `perform` calls
// the driver's `wakeUp` (from any thread), and the driver then calls `runPending` on the loop's
// thread. Without a driver the loop only turns while someone runs it.
//
// Tests do not sleep: with a manual clock `runUntilIdle` fires every delay and timer that is due on
// it and runs the loop until nothing is left to do (see ManualRunLoop.h).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>

#include "platform/foundation/Date.h"

namespace foundation {

// Whether the calling thread is the process's main thread.
bool isMainThread();

// What turns a run loop from the outside (the desktop event loop for the main run loop).
class RunLoopDriver {
public:
    virtual ~RunLoopDriver() = default;
    // Called on any thread, with no lock held, after work was handed to the loop; the driver must
    // soon call RunLoop::runPending on the loop's thread. It must not run the work inside this call.
    virtual void wakeUp() = 0;
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    using Block = std::function<void()>;

    // The main thread's loop; it lives until the process ends.
    static RunLoop& main();
    // A loop for a thread of one's own; it turns while that thread runs it.
    static std::shared_ptr<RunLoop> create();
    // The loop being run on the calling thread, else the main loop on the main thread, else null.
    static RunLoop* current();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Any thread. Returns at once; the block runs on the loop later, never inside this call.
    void perform(Block block);

    // Runs the loop on the calling thread until `stop`.
    void run();
    // Runs until `limit` on the wall clock of the installed clock, or until `stop`. Under a manual
    // clock time does not pass by waiting: it returns once the loop is idle.
    void runUntil(Date limit);
    // Runs until `condition` holds or `timeoutSeconds` have passed; returns whether it holds. The
    // condition is checked after each block and, while idle, every few milliseconds (it may come
    // true on another thread). Under a manual clock it returns once the loop is idle.
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
    // Makes the innermost `run`/`runUntil` return after its current block. Any thread.
    void stop();

    // Runs the blocks handed over before this call (not those they hand over); returns how many.
    std::size_t runPending();
    // Fires what is due on a manual clock, then runs blocks until none is left; returns how many.
    std::size_t runUntilIdle();
    bool hasPendingWork() const;

    // Installs the driver (null removes it). Any thread.
    void setDriver(std::shared_ptr<RunLoopDriver> driver);

    // Whether the calling thread is this loop's thread (for the main loop: the main thread).
    bool isCurrent() const;

private:
    struct Private {};

public:
    explicit RunLoop(Private, bool isMain);

private:
    friend class ManualRunLoop;
    // Drops the blocks still waiting (a test's leftovers); returns how many.
    std::size_t discardPending();
    // Runs one block if there is one; false when the queue was empty.
    bool runOne();
    // Waits until work arrives, `stop` is called, or the monotonic deadline (nanos) passes.
    void waitForWork(std::int64_t deadlineNanos);
    bool runLoop(const std::function<bool()>& done, std::int64_t deadlineNanos);

    bool m_isMain;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Block> m_pending;
    int m_stopRequests = 0;
    int m_runDepth = 0;
    std::shared_ptr<RunLoopDriver> m_driver;
};

} // namespace foundation
