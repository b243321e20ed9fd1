#pragma once
// The one way the platform waits on a file descriptor: a source watches a descriptor for being
// readable or writable and runs its handler on a DispatchQueue when it is. One thread of the
// process ("descriptors") waits on every source at once (epoll); it only posts, so a handler runs
// on its own queue in order with that queue's other work and owns the state the queue owns.
//
// Readiness is level-triggered with one handler in flight: after a handler returns, the source
// looks again, so a handler that reads only part of what is waiting is called again. A handler
// should do what does not block (non-blocking reads and writes) and return.
//
// `suspend` and `resume` are counted (a source starts resumed); while suspended no handler starts
// (one already posted is skipped, and readiness is looked at again on the last resume). `cancel`
// stops the source for good: from the source's queue, no handler runs afterwards; from another
// thread, a handler already running may finish. A source holds its own duplicate of the
// descriptor, so the owner may close its descriptor once the source is cancelled or gone. The
// handler is dropped on cancellation, on the source's queue when called there; it should hold its
// owner weakly. Any method may be called from any thread.
//
// Time is no business of a source: time-outs of our own are `asyncAfter` on the installed clock,
// and a deadline that a descriptor brings (a timerfd) is watched as that descriptor.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"

namespace foundation {

namespace detail {
class DescriptorWatcher;
}

class DispatchSource : public std::enable_shared_from_this<DispatchSource> {
public:
    using Handler = std::function<void()>;
    enum class Readiness { readable, writable };

    // Null when the descriptor cannot be watched (not open, or of a kind epoll refuses, such as a
    // regular file); errno says why.
    static std::shared_ptr<DispatchSource> make(int fd, Readiness readiness, std::shared_ptr<DispatchQueue> queue,
        Handler handler);
    static std::shared_ptr<DispatchSource> makeReadSource(int fd, std::shared_ptr<DispatchQueue> queue, Handler handler)
    {
        return make(fd, Readiness::readable, std::move(queue), std::move(handler));
    }
    static std::shared_ptr<DispatchSource> makeWriteSource(int fd, std::shared_ptr<DispatchQueue> queue, Handler handler)
    {
        return make(fd, Readiness::writable, std::move(queue), std::move(handler));
    }

    ~DispatchSource();
    DispatchSource(const DispatchSource&) = delete;
    DispatchSource& operator=(const DispatchSource&) = delete;

    void suspend();
    // A resume without a matching suspend is a programming error (fatalError).
    void resume();
    void cancel();
    const std::shared_ptr<DispatchQueue>& queue() const { return m_queue; }

private:
    friend class detail::DescriptorWatcher;
    struct Private {};

public:
    DispatchSource(Private, int fd, Readiness readiness, std::shared_ptr<DispatchQueue> queue, Handler handler);

private:
    // The watcher's: the descriptor is ready; posts the handler's turn to the queue.
    void ready();
    // On the queue: runs the handler unless suspended or cancelled, then looks again.
    void fire();
    // Under m_mutex: arms the descriptor again when nothing holds it back.
    void armIfIdle();

    const int m_fd; // our duplicate
    std::uint64_t m_id = 0;
    const Readiness m_readiness;
    const std::shared_ptr<DispatchQueue> m_queue;
    mutable std::mutex m_mutex;
    Handler m_handler;
    unsigned m_suspended = 0;
    bool m_cancelled = false;
    bool m_inFlight = false; // fired, its turn on the queue not yet taken
    bool m_firing = false;   // the handler runs now
};

} // namespace foundation
