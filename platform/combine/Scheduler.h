#pragma once
// Where `receiveOn` delivers: anything that runs a piece of work later, in the order given, never
// inside the call that schedules it. The main run loop and dispatch queues (the main queue too) are
// schedulers; tests may wrap their own loop.

#include <functional>
#include <utility>

namespace combine {

class AnyScheduler {
public:
    using Work = std::function<void()>;

    explicit AnyScheduler(std::function<void(Work)> schedule) : m_schedule(std::move(schedule)) {}

    void schedule(Work work) const { m_schedule(std::move(work)); }

private:
    std::function<void(Work)> m_schedule;
};

} // namespace combine
