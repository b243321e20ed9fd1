/*
 * Implements dispatch queues as a DispatchQueue handle over one of three QueueCore kinds: a
 * SerialCore with its own thread and first-in-first-out ring, a MainCore that forwards blocks to
 * the main run loop, and a GlobalCore that hands blocks to one shared pool of two to four detached
 * threads. Every queued block runs through runGuarded, so a throw is logged instead of ending the
 * thread. Delayed blocks wait in the shared Scheduler on the installed clock's monotonic
 * nanoseconds and are then posted with async. sync posts and waits on a local condition variable,
 * except on global queues, where it runs inline; thread-local markers let isCurrent and the idle
 * waits catch a thread waiting on itself.
 */
#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/detail/QueueCore.h"
#include "platform/foundation/detail/Scheduler.h"

namespace foundation::detail {

// Used on every core's block path and by sync: a throwing block just ends early, and its message,
// when it is a std::exception, goes to the error log under the queue's label.
void runGuarded(std::string_view label, const std::function<void()>& block)
{
    // An exception must not take a queue's thread (and with it the process) down.
    try {
        block();
    } catch (const std::exception& e) {
        writeLog(OSLog("foundation", "Dispatch"), OSLogType::error,
            "Uncaught exception on queue " + std::string(label) + ": " + e.what());
    } catch (...) {
        writeLog(OSLog("foundation", "Dispatch"), OSLogType::error,
            "Uncaught exception on queue " + std::string(label));
    }
}

} // namespace foundation::detail

namespace foundation {

namespace {

// The blocks waiting on a queue, first in first out. Its storage only grows (doubling) and is
// reused: a queue that carries a block per picture allocates nothing once it has seen its
// deepest backlog, where a deque takes and frees a chunk every few blocks.
template <class T>
class BlockRing {
public:
    bool empty() const { return m_count == 0; }
    T& front() { return m_slots[m_head]; }
    // Only on a non-empty ring. The slot is reset to an empty T so a popped block's captures are
    // freed now rather than when the slot is next overwritten.
    void pop_front()
    {
        m_slots[m_head] = T{};
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
    }
    void push_back(T value)
    {
        if (m_count == m_slots.size())
            grow();
        // The index wraps: with 16 slots, head 14 and count 3, the new value goes to slot (14 + 3)
        // % 16 = 1.
        m_slots[(m_head + m_count) % m_slots.size()] = std::move(value);
        ++m_count;
    }

private:
    void grow()
    {
        // Entries are moved in queue order so the oldest lands at slot 0 and head restarts there;
        // the first growth makes 16 slots, then 32, 64 and so on.
        std::vector<T> larger(std::max<std::size_t>(16, m_slots.size() * 2));
        for (std::size_t i = 0; i < m_count; ++i)
            larger[i] = std::move(m_slots[(m_head + i) % m_slots.size()]);
        m_slots = std::move(larger);
        m_head = 0;
    }

    std::vector<T> m_slots;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};


using detail::QueueCore;

// The serial core whose thread this is, for that thread's whole loop; SerialCore::isCurrent
// compares against it, while t_inGlobalPool marks the pool's threads for all five global queues
// alike.
thread_local const QueueCore* t_currentSerial = nullptr;
thread_local bool t_inGlobalPool = false;

void nameThread(const std::string& label)
{
    // The kernel keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
}

// Utility raises the thread's nice value by 5 and background by 10, capped at 19; other classes
// keep the inherited value. A thread at 0 with background ends at 10, one at 15 ends at 19.
void applyQualityOfService(QualityOfService qos)
{
    int lower = 0;
    if (qos == QualityOfService::utility)
        lower = 5;
    else if (qos == QualityOfService::background)
        lower = 10;
    if (lower == 0)
        return;
    // On Linux a nice value belongs to the thread; lowering one's own priority needs no privilege.
    const auto tid = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, tid, std::min(19, current + lower));
}

// A queue with a thread of its own that runs its blocks one at a time in posting order; suspends
// nest, and each needs its own resume.
class SerialCore final : public QueueCore, public std::enable_shared_from_this<SerialCore> {
public:
    using QueueCore::QueueCore;

    void start()
    {
        // The thread keeps the core alive, so it may finish on its own once detached.
        m_thread = std::thread([self = shared_from_this()] { self->threadMain(); });
    }

    bool isCurrent() const override { return t_currentSerial == this; }

    void suspend() override
    {
        std::lock_guard lock(m_mutex);
        ++m_suspended;
    }

    bool resume() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_suspended == 0)
                return false;
            --m_suspended;
        }
        m_wake.notify_one();
        return true;
    }

    void waitUntilIdle() override
    {
        if (isCurrent())
            fatalError("Waiting for queue " + label() + " from its own thread would wait forever");
        std::unique_lock lock(m_mutex);
        // Idle means nothing runs and either nothing waits or the queue is suspended, since
        // suspended blocks would never drain.
        m_idle.wait(lock, [&] { return !m_running && (m_blocks.empty() || m_suspended > 0); });
    }

    void shutdown() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        std::thread thread;
        {
            // Taken out under the lock, so a close on the queue's own thread and the owner's
            // destructor never wait for each other.
            std::lock_guard lock(m_threadMutex);
            thread = std::move(m_thread);
        }
        if (!thread.joinable())
            return;
        // Joining from the queue's own thread would wait on itself, so that thread is detached
        // instead and leaves its loop once the current block returns.
        if (isCurrent())
            thread.detach();
        else
            thread.join();
    }

    bool closable() const override { return true; }

private:
    bool enqueue(Block block) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return false;
            m_blocks.push_back(std::move(block));
        }
        m_wake.notify_one();
        return true;
    }

    void threadMain()
    {
        nameThread(label());
        applyQualityOfService(qos());
        t_currentSerial = this;
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Stopping wakes the loop even while suspended, so a closed queue runs its remaining
            // blocks regardless of suspend counts and then exits.
            m_wake.wait(lock, [&] { return m_stopping || (!m_blocks.empty() && m_suspended == 0); });
            if (m_blocks.empty())
                break; // stopping, and everything posted has run
            Block block = std::move(m_blocks.front());
            m_blocks.pop_front();
            m_running = true;
            lock.unlock();
            // Run unlocked, so the block may post to this queue or suspend it without a deadlock.
            detail::runGuarded(label(), block);
            // Whatever the block captured goes away here, outside our lock.
            block = nullptr;
            lock.lock();
            m_running = false;
            m_idle.notify_all();
        }
        t_currentSerial = nullptr;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    BlockRing<Block> m_blocks;
    bool m_running = false;
    int m_suspended = 0;
    bool m_stopping = false;
    std::mutex m_threadMutex; // a close and the destructor may race to join
    std::thread m_thread;
};

class MainCore final : public QueueCore {
public:
    // Its blocks run whenever the main run loop handles performed work; isCurrent is the
    // main-thread test alone, whatever the loop is doing.
    MainCore() : QueueCore("main-thread", QualityOfService::userInteractive) {}
    bool isCurrent() const override { return isMainThread(); }

private:
    bool enqueue(Block block) override
    {
        RunLoop::main().perform([this, block = std::move(block)] { detail::runGuarded(label(), block); });
        return true;
    }
};

class GlobalPool {
public:
    GlobalPool()
    {
        // Between two and four threads: a hardware_concurrency of 0 (unknown) or 1 gives 2, one of
        // 16 gives 4.
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
        for (unsigned i = 0; i < count; ++i) {
            std::thread([this] { threadMain(); }).detach();
        }
    }

    void enqueue(std::function<void()> block)
    {
        {
            std::lock_guard lock(m_mutex);
            m_blocks.push_back(std::move(block));
        }
        m_wake.notify_one();
    }

    void waitUntilIdle()
    {
        if (t_inGlobalPool)
            fatalError("Waiting for the global queue from one of its own threads would wait forever");
        std::unique_lock lock(m_mutex);
        // Idle for all five global queues at once, since they share this pool's blocks.
        m_idle.wait(lock, [&] { return m_blocks.empty() && m_running == 0; });
    }

private:
    void threadMain()
    {
        nameThread("global-pool");
        t_inGlobalPool = true;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_blocks.empty(); });
            auto block = std::move(m_blocks.front());
            m_blocks.pop_front();
            ++m_running;
            lock.unlock();
            block();
            block = nullptr;
            lock.lock();
            --m_running;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    BlockRing<std::function<void()>> m_blocks;
    unsigned m_running = 0;
};

GlobalPool& globalPool()
{
    // Never destroyed: its threads are detached and run until the process ends.
    static NoDestructor<GlobalPool> pool;
    return pool.get();
}

class GlobalCore final : public QueueCore {
public:
    using QueueCore::QueueCore;
    bool isCurrent() const override { return t_inGlobalPool; }
    // sync on a global queue runs the block on the calling thread instead of posting it, so it
    // neither waits behind the pool's backlog nor adds to it.
    bool syncRunsInline() const override { return true; }
    void waitUntilIdle() override { globalPool().waitUntilIdle(); }

private:
    bool enqueue(Block block) override
    {
        globalPool().enqueue([this, block = std::move(block)] { detail::runGuarded(label(), block); });
        return true;
    }
};

} // namespace

DispatchQueue::DispatchQueue(std::shared_ptr<detail::QueueCore> core) : m_core(std::move(core)) {}

// Dropping the last handle shuts the core down; for a serial queue, what is queued still runs and
// its thread is joined, or detached when this runs on that thread.
DispatchQueue::~DispatchQueue()
{
    m_core->shutdown();
}

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label, QualityOfService qos)
{
    auto core = std::make_shared<SerialCore>(std::move(label), qos);
    core->start();
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(core)));
}

const std::shared_ptr<DispatchQueue>& DispatchQueue::main()
{
    static NoDestructor<std::shared_ptr<DispatchQueue>> queue(
        std::shared_ptr<DispatchQueue>(new DispatchQueue(std::make_shared<MainCore>())));
    return queue.get();
}

const std::shared_ptr<DispatchQueue>& DispatchQueue::global(QualityOfService qos)
{
    // Index i holds the queue labelled and made with QualityOfService i, so lookup casts the enum
    // straight to its index; the enum's five values map to 0 through 4 in label order.
    static NoDestructor<std::array<std::shared_ptr<DispatchQueue>, 5>> queues([] {
        std::array<std::shared_ptr<DispatchQueue>, 5> made;
        const std::array<const char*, 5> labels{"global-user-interactive",
            "global-user-initiated", "global-default", "global-utility", "global-background"};
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i] = std::shared_ptr<DispatchQueue>(new DispatchQueue(
                std::make_shared<GlobalCore>(labels[i], static_cast<QualityOfService>(i))));
        }
        return made;
    }());
    return (*queues)[static_cast<std::size_t>(qos)];
}

const std::string& DispatchQueue::label() const
{
    return m_core->label();
}

bool DispatchQueue::async(Block block)
{
    return m_core->post(std::move(block));
}

void DispatchQueue::close()
{
    if (!m_core->closable())
        fatalError("DispatchQueue.close on a queue that cannot be closed (" + label() + ")");
    m_core->shutdown();
}

void DispatchQueue::asyncAfter(double seconds, Block block)
{
    const auto clock = Clock::currentShared();
    const std::int64_t delay = nanosFromSeconds(seconds);
    // A delay that rounds to zero nanoseconds, or a negative one, posts at once: 0.4 ns rounds to
    // 0 and goes straight to async.
    if (!(delay > 0)) {
        async(std::move(block));
        return;
    }
    detail::Scheduler::shared().scheduleAt(*clock, clock->monotonicNanos() + delay,
        [self = shared_from_this(), block = std::move(block)]() mutable {
            // Moved into a local so the handle is released when this closure returns, not only
            // when the scheduler drops the closure; until then the queue outlives its other
            // owners.
            auto queue = std::move(self);
            queue->async(std::move(block));
        });
}

void DispatchQueue::sync(const Block& block)
{
    // Waiting on a queue from its own thread would never end, except where sync runs inline.
    if (isCurrent() && !m_core->syncRunsInline())
        fatalError("DispatchQueue.sync onto the queue that is running the caller (" + label() + ") would wait forever");
    if (m_core->syncRunsInline()) {
        detail::runGuarded(label(), block);
        return;
    }
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    // mutex, ran and done live on this stack frame; the posted block may refer to them because
    // this call waits for done before it returns.
    const bool posted = m_core->post([&] {
        detail::runGuarded(label(), block);
        std::lock_guard lock(mutex);
        done = true;
        // Notified under the lock: the waiter may return and destroy `ran` as soon as it sees done.
        ran.notify_one();
    });
    if (!posted)
        return; // a closed queue runs nothing more
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
}

void DispatchQueue::suspend()
{
    m_core->suspend();
}

void DispatchQueue::resume()
{
    if (!m_core->resume())
        fatalError("DispatchQueue.resume without a matching suspend (" + label() + ")");
}

bool DispatchQueue::isCurrent() const
{
    return m_core->isCurrent();
}

void DispatchQueue::assertCurrent() const
{
    if (!isCurrent())
        fatalError("Expected to run on queue " + label());
}

void DispatchQueue::syncValueLost() const
{
    fatalError("DispatchQueue.sync: the block on " + label() + " threw, so there is no value to return");
}

std::uint64_t DispatchQueue::postedCount() const
{
    return m_core->postedCount();
}

} // namespace foundation
