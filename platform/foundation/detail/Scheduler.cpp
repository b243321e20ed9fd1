#include "platform/foundation/detail/Scheduler.h"

#include <chrono>
#include <pthread.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NoDestructor.h"

namespace foundation::detail {

Scheduler& Scheduler::shared()
{
    // Never destroyed: queues and timers may still schedule while statics are torn down at exit.
    static NoDestructor<Scheduler> scheduler;
    return scheduler.get();
}

Scheduler::Scheduler()
{
    // The clock slot must exist before our thread reads it, so that it outlives the thread.
    (void)Clock::currentShared();
    m_thread = std::thread([this] { threadMain(); });
}

Scheduler::Key Scheduler::scheduleAt(const Clock& clock, std::int64_t dueNanos, HandOver handOver)
{
    Key key{&clock, dueNanos, 0};
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        key.sequence = ++m_sequence;
        auto& entries = m_entries[&clock];
        const auto added = entries.emplace(std::pair{dueNanos, key.sequence}, std::move(handOver)).first;
        first = added == entries.begin();
    }
    // The thread sleeps until the first entry is due: only a new first one changes that (a window
    // schedules hundreds of later ones a second, each of which would otherwise wake it for nothing).
    if (first)
        m_wake.notify_one();
    return key;
}

void Scheduler::cancel(const Key& key)
{
    HandOver dropped; // destroyed after the lock is released: it may hold the last reference to anything
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key.clock);
    if (it == m_entries.end())
        return;
    auto entry = it->second.find({key.due, key.sequence});
    if (entry == it->second.end())
        return;
    dropped = std::move(entry->second);
    it->second.erase(entry);
}

void Scheduler::fireDue(const Clock& clock)
{
    std::lock_guard firing(m_firing);
    for (;;) {
        HandOver handOver;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_entries.find(&clock);
            if (it == m_entries.end() || it->second.empty())
                return;
            auto first = it->second.begin();
            if (first->first.first > clock.monotonicNanos())
                return;
            handOver = std::move(first->second);
            it->second.erase(first);
        }
        handOver();
    }
}

void Scheduler::fireDueOnManualClock()
{
    auto clock = Clock::currentShared();
    if (clock->isManual())
        fireDue(*clock);
}

std::optional<std::int64_t> Scheduler::nextDue(const Clock& clock) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(&clock);
    if (it == m_entries.end() || it->second.empty())
        return std::nullopt;
    return it->second.begin()->first.first;
}

void Scheduler::discard(const Clock& clock)
{
    Entries dropped;
    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(&clock); it != m_entries.end()) {
        dropped = std::move(it->second);
        m_entries.erase(it);
    }
}

void Scheduler::clockChanged()
{
    {
        std::lock_guard lock(m_mutex);
    }
    m_wake.notify_one();
}

void Scheduler::threadMain()
{
    pthread_setname_np(pthread_self(), "scheduler");
    std::unique_lock lock(m_mutex);
    for (;;) {
        auto clock = Clock::currentShared();
        auto it = m_entries.find(clock.get());
        // A manual clock is fired by whoever moves it.
        if (clock->isManual() || it == m_entries.end() || it->second.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const std::int64_t wait = it->second.begin()->first.first - clock->monotonicNanos();
        if (wait > 0) {
            m_wake.wait_for(lock, std::chrono::nanoseconds(wait));
            continue;
        }
        lock.unlock();
        fireDue(*clock);
        lock.lock();
    }
}

} // namespace foundation::detail
