#pragma once
// Dispatch queues, the system's threading model. A serial queue made by `create` owns one thread
// of its own and runs the blocks posted to it one at a time, in the order they were posted.
// `main()` runs its blocks on the main run loop (RunLoop::main(), on the main thread);
// `global()` is a small pool of threads that runs its blocks concurrently, in no promised order.
//
// Queues are shared: whoever posts work keeps the queue alive with a std::shared_ptr, and so does
// a pending `asyncAfter`. Destroying a serial queue lets it finish the work already posted (a
// suspension is lifted for that) and joins its thread; when the last reference goes away on the
// queue's own thread, the thread finishes the same way on its own and is not joined.
//
// `sync` waits for the block to run on the queue; a sync onto the queue that is running the caller
// would wait for itself and stops the program (fatalError). Suspension is counted: blocks start
// only while every `suspend` has had its `resume`; a running block is not interrupted.
// `suspend`/`resume` apply to queues made by `create`; on the main and global queues they do nothing.
//
// Exceptions never cross a queue: one escaping a block is caught on the queue, logged at error
// level (category "Dispatch") with the queue's label, and the queue goes on with its next block;
// a void `sync` returns as usual. A value-returning `sync` has no value to give back then, so it
// stops the program (fatalError).
//
// `close` ends a serial queue early: what was posted runs, later posts are refused (`async`
// answers false) and the thread ends. A writer that must not take work after it finished uses it.
//
// `assertCurrent` is checked in every build: state that belongs to a queue and is touched from
// another thread is corrupted silently, and the check is one thread-local comparison.
//
// Delays run on the installed clock (the monotonic one by default): under a manual clock an
// `asyncAfter` is posted to its queue when the clock is advanced to its time (see ManualRunLoop.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace foundation {

// A hint for how urgent a queue's work is. Background and utility queues run their threads at a
// lower scheduling priority (a higher nice value); the others run at the process's priority.
enum class QualityOfService { userInteractive, userInitiated, default_, utility, background };

namespace detail {
class QueueCore;
}

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Block = std::function<void()>;

    // A new serial queue with its own thread (named after the label).
    static std::shared_ptr<DispatchQueue> create(std::string label,
        QualityOfService qos = QualityOfService::default_);
    // The queue of the main run loop.
    static const std::shared_ptr<DispatchQueue>& main();
    // The concurrent pool (one pool serves every quality of service).
    static const std::shared_ptr<DispatchQueue>& global(QualityOfService qos = QualityOfService::default_);

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const;

    // Any thread. Returns at once; false when the queue is closed (the block is dropped).
    bool async(Block block);
    // Work elsewhere, reply here: runs `work` on `target`, then `reply` on this queue (the caller's)
    // with what `work` returned, if anything. The reply holds this queue weakly: a queue gone by
    // then drops it, and so does a closed one. Work that throws is logged and sends no reply.
    template <class Work, class Reply>
    void asyncAndReply(const std::shared_ptr<DispatchQueue>& target, Work work, Reply reply);
    // Posts `block` to this queue once `seconds` have passed (at once when `seconds` <= 0).
    void asyncAfter(double seconds, Block block);
    // Any thread but this queue's own. Returns once the block has run (after all earlier work).
    void sync(const Block& block);
    template <class F>
        requires(!std::is_void_v<std::invoke_result_t<F&>>)
    std::invoke_result_t<F&> sync(F&& f);

    // Serial queues: lets the posted blocks finish, refuses new ones and ends the thread (joined
    // unless called on it). Idempotent. The main and global queues cannot be closed.
    void close();

    void suspend();
    // A resume without a matching suspend is a programming error (fatalError).
    void resume();

    // Whether the calling code runs on this queue (for the main queue: on the main thread).
    bool isCurrent() const;
    // Stops the program (fatalError) when not on this queue, in every build.
    void assertCurrent() const;

private:
    friend class ManualRunLoop;
    explicit DispatchQueue(std::shared_ptr<detail::QueueCore> core);
    [[noreturn]] void syncValueLost() const;
    // How many blocks have been posted so far (for ManualRunLoop::drain).
    std::uint64_t postedCount() const;

    std::shared_ptr<detail::QueueCore> m_core;
};

template <class F>
    requires(!std::is_void_v<std::invoke_result_t<F&>>)
std::invoke_result_t<F&> DispatchQueue::sync(F&& f)
{
    std::optional<std::invoke_result_t<F&>> result;
    sync(Block([&] { result.emplace(f()); }));
    if (!result)
        syncValueLost();
    return std::move(*result);
}

template <class Work, class Reply>
void DispatchQueue::asyncAndReply(const std::shared_ptr<DispatchQueue>& target, Work work, Reply reply)
{
    std::weak_ptr<DispatchQueue> replyQueue = weak_from_this();
    target->async([work = std::move(work), reply = std::move(reply), replyQueue]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            if (auto queue = replyQueue.lock())
                queue->async(std::move(reply));
        } else {
            auto result = work();
            if (auto queue = replyQueue.lock())
                queue->async([reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); });
        }
    });
}

} // namespace foundation
