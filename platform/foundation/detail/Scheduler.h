#pragma once
// The one place where delays wait: every `asyncAfter` and every scheduled Timer is an entry here,
// due at a monotonic time (nanoseconds) of the clock it was scheduled on. When an entry comes due
// its hand-over runs: it only posts work to a queue or a run loop, never runs the work itself, so
// the work still runs in order on its own queue.
//
// Under the system clock one thread of ours waits for the earliest entry and hands it over. Under
// a manual clock nothing fires by itself: ManualClock::advance and RunLoop::runUntilIdle call
// fireDue on the test's thread, in time order (ties in scheduling order).
//
// Entries are fired under a firing lock (so two firers never reorder hand-overs) but never under
// the entry lock; a hand-over must not fire or advance clocks itself.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace foundation {
class Clock;
}

namespace foundation::detail {

class Scheduler {
public:
    using HandOver = std::function<void()>;

    struct Key {
        const Clock* clock = nullptr;
        std::int64_t due = 0;
        std::uint64_t sequence = 0;
    };

    static Scheduler& shared();

    // Hands over `handOver` once `clock` reads at least `dueNanos`.
    Key scheduleAt(const Clock& clock, std::int64_t dueNanos, HandOver handOver);
    // Drops an entry that has not fired yet (nothing happens if it has).
    void cancel(const Key& key);

    // Hands over every entry of `clock` that is due now, in time order.
    void fireDue(const Clock& clock);
    // fireDue on the installed clock when it is a manual one (a system clock fires by itself).
    void fireDueOnManualClock();
    std::optional<std::int64_t> nextDue(const Clock& clock) const;
    // Drops every entry of `clock` (a test's manual clock being put away).
    void discard(const Clock& clock);
    // Wakes the thread after another clock was installed.
    void clockChanged();

    Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

private:
    using Entries = std::map<std::pair<std::int64_t, std::uint64_t>, HandOver>;

    void threadMain();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<const Clock*, Entries> m_entries;
    std::uint64_t m_sequence = 0;
    std::mutex m_firing;
    std::thread m_thread;
};

} // namespace foundation::detail
