#include "platform/foundation/ManualRunLoop.h"

#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/detail/QueueCore.h"
#include "platform/foundation/detail/Scheduler.h"

namespace foundation {

namespace {

// A web of queues that keeps posting to itself forever would hang the test; stop it instead.
constexpr int kMaximumDrainRounds = 100'000;

} // namespace

ManualRunLoop::ManualRunLoop() : m_clock(std::make_shared<ManualClock>())
{
    Clock::install(m_clock);
    // After each stop of `advance`, the main loop runs what came due, at that time.
    m_clock->addListener([] {
        if (isMainThread())
            RunLoop::main().runUntilIdle();
    });
}

ManualRunLoop::~ManualRunLoop()
{
    detail::Scheduler::shared().discard(*m_clock);
    RunLoop::main().discardPending();
    Clock::install(std::make_shared<SystemClock>());
}

void ManualRunLoop::advance(double seconds)
{
    m_clock->advance(seconds);
    RunLoop::main().runUntilIdle();
}

std::size_t ManualRunLoop::runUntilIdle()
{
    return RunLoop::main().runUntilIdle();
}

void ManualRunLoop::drain(DispatchQueue& queue)
{
    if (queue.isCurrent() && &queue == DispatchQueue::main().get()) {
        RunLoop::main().runUntilIdle();
        return;
    }
    queue.m_core->waitUntilIdle();
}

void ManualRunLoop::drain(std::initializer_list<std::shared_ptr<DispatchQueue>> queues)
{
    drain(std::vector<std::shared_ptr<DispatchQueue>>(queues));
}

void ManualRunLoop::drain(const std::vector<std::shared_ptr<DispatchQueue>>& queues)
{
    auto& mainQueue = *DispatchQueue::main();
    auto counts = [&] {
        std::vector<std::uint64_t> result{mainQueue.postedCount()};
        for (const auto& queue : queues)
            result.push_back(queue->postedCount());
        return result;
    };
    for (int round = 0; round < kMaximumDrainRounds; ++round) {
        const auto before = counts();
        for (const auto& queue : queues)
            drain(*queue);
        const std::size_t ran = runUntilIdle();
        // Everything posted before `before` has run; if nothing was posted since, all is quiet.
        if (ran == 0 && counts() == before)
            return;
    }
    fatalError("ManualRunLoop.drain: the queues kept posting work and never settled");
}

} // namespace foundation
