#pragma once
// Time and the main run loop under a test's control. Making one installs a fresh ManualClock;
// from then on nothing timed happens by itself: `advance` moves the clock, firing every delay
// (`asyncAfter`) and timer that comes due on the way in time order, and after each stop runs the
// main run loop until it is idle, so the test thread (the main thread) sees main-queue work and
// timer ticks happen at their own times. `runUntilIdle` does the same without moving time.
//
// Serial queues and the global pool keep their own threads; `drain` waits for them. Destroying the ManualRunLoop drops
// what is still scheduled on its clock and still waiting on the main loop, and puts a system clock
// back, so that one test's leftovers never reach the next.
//
//   ManualRunLoop loop;
//   queue->asyncAfter(2.0, [&] { DispatchQueue::main()->async([&] { done = true; }); });
//   loop.advance(1.9);            // nothing yet
//   loop.advance(0.1);            // handed to the queue at exactly 2.0 s
//   loop.drain({queue});          // the queue ran it, the main loop ran the reply
//
// Use it on the main thread only; a queue's work must not wait on the main queue with `sync`
// while the test thread waits for that queue.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"

namespace foundation {

class ManualRunLoop {
public:
    ManualRunLoop();
    ~ManualRunLoop();
    ManualRunLoop(const ManualRunLoop&) = delete;
    ManualRunLoop& operator=(const ManualRunLoop&) = delete;

    ManualClock& clock() { return *m_clock; }
    double now() const { return m_clock->monotonicNow(); }

    // Moves the clock by `seconds` (see above), then runs the main loop until idle.
    void advance(double seconds);
    // Fires what is due now and runs the main loop until idle; returns how many blocks ran.
    std::size_t runUntilIdle();

    // Waits until `queue` has nothing left that could run: every block posted to it has run, or it
    // is suspended with no block running (what waits behind a suspension stays there). For the
    // global queue it waits for the whole pool; for the main queue (from the main thread) it runs
    // the main loop until idle.
    static void drain(DispatchQueue& queue);
    // Settles a web of queues: drains each of them and runs the main loop, again and again, until
    // a round in which none of them and not the main loop had anything new to run.
    void drain(std::initializer_list<std::shared_ptr<DispatchQueue>> queues);
    void drain(const std::vector<std::shared_ptr<DispatchQueue>>& queues);

private:
    std::shared_ptr<ManualClock> m_clock;
};

} // namespace foundation
