#pragma once
// What stands behind a DispatchQueue: a serial queue with a thread of its own, the main queue
// (the main run loop) or a face of the global pool. Only DispatchQueue.cpp and the run loop use it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/DispatchQueue.h"

namespace foundation::detail {

class QueueCore {
public:
    using Block = std::function<void()>;

    QueueCore(std::string label, QualityOfService qos) : m_label(std::move(label)), m_qos(qos) {}
    virtual ~QueueCore() = default;

    const std::string& label() const { return m_label; }
    QualityOfService qos() const { return m_qos; }
    std::uint64_t postedCount() const { return m_posted.load(); }

    // False when the queue is closed and the block was dropped.
    bool post(Block block)
    {
        if (!enqueue(std::move(block)))
            return false;
        m_posted.fetch_add(1);
        return true;
    }
    virtual bool isCurrent() const = 0;
    // Whether `sync` runs the block on the caller's thread (a concurrent queue).
    virtual bool syncRunsInline() const { return false; }
    virtual void suspend() {}
    // False when there was no suspension to lift.
    virtual bool resume() { return true; }
    // Waits until nothing posted so far can still run: everything has run, or the queue is
    // suspended with nothing running. The main queue has nothing to wait for (its loop is turned
    // by whoever drains it).
    virtual void waitUntilIdle() {}
    // The owning DispatchQueue is going away: finish what was posted, then end.
    // Idempotent.
    virtual void shutdown() {}
    // Whether the queue can be closed (serial queues only).
    virtual bool closable() const { return false; }

protected:
    // False when the block was refused (a closed queue).
    virtual bool enqueue(Block block) = 0;

private:
    const std::string m_label;
    const QualityOfService m_qos;
    std::atomic<std::uint64_t> m_posted{0};
};

// Runs a block, catching and logging (category "Dispatch") anything it throws.
void runGuarded(std::string_view label, const std::function<void()>& block);

} // namespace foundation::detail
