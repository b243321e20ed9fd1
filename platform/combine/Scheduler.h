#pragma once
// Where `receiveOn` delivers: anything that runs a piece of work later, in the order given, never
// inside the call that schedules it. The main run loop and dispatch queues (the main queue too) are
// schedulers; tests may wrap their own loop.

#include <functional>
#include <memory>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace combine {

class AnyScheduler {
public:
    using Work = std::function<void()>;

    explicit AnyScheduler(std::function<void(Work)> schedule) : m_schedule(std::move(schedule)) {}

    // A run loop: work is handed over with `perform`, which never runs it inside the call, and runs
    // in the order handed over. The loop must outlive the scheduler (the main loop always does).
    static AnyScheduler runLoop(foundation::RunLoop& loop)
    {
        return AnyScheduler([&loop](Work work) { loop.perform(std::move(work)); });
    }

    // A dispatch queue: work is posted with `async`. A serial queue (and the main queue) keeps the
    // order; the scheduler keeps the queue alive.
    static AnyScheduler queue(std::shared_ptr<foundation::DispatchQueue> queue)
    {
        return AnyScheduler([queue = std::move(queue)](Work work) { queue->async(std::move(work)); });
    }

    static AnyScheduler mainRunLoop() { return runLoop(foundation::RunLoop::main()); }
    static AnyScheduler mainQueue() { return queue(foundation::DispatchQueue::main()); }

    void schedule(Work work) const { m_schedule(std::move(work)); }

private:
    std::function<void(Work)> m_schedule;
};

} // namespace combine
