/*
 * Tests serial queues, the main and global queues, delayed work and replies. Most tests post
 * blocks with async and call ManualRunLoop::drain to wait until they have run, while a
 * mutex-guarded Trace records the order in which blocks ran. sync both waits and returns its
 * block's value. Tests that hold a ManualRunLoop drive asyncAfter and timers by advancing a manual
 * clock. The E2E tests use the real clock, with futures bounded at ten seconds. Death tests check
 * that misuse stops the program with a specific message.
 */
#include "platform/foundation/DispatchQueue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "support/LogCapture.h"

using namespace foundation;
using testing_support::LogCapture;

namespace {

// A list that queues append to and the test reads after draining.
class Trace {
public:
    // Queue threads call add while the test thread reads, so both methods take the lock.
    void add(int value)
    {
        std::lock_guard lock(m_mutex);
        m_values.push_back(value);
    }
    // Returns a copy, giving the caller a snapshot without holding the lock.
    std::vector<int> values() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_values;
};

// The expected trace: 0 through count - 1.
std::vector<int> upTo(int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(i);
    return values;
}

} // namespace

TEST(DispatchQueueTests, SerialQueueRunsBlocksOneAtATimeInPostingOrder)
{
    auto queue = DispatchQueue::create("order");
    Trace trace;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 500; ++i) {
        // running counts the blocks in progress, so any value other than 0 before the increment
        // means two blocks overlapped.
        queue->async([&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            trace.add(i);
            running.fetch_sub(1);
        });
    }
    ManualRunLoop::drain(*queue);
    EXPECT_EQ(trace.values(), upTo(500));
    EXPECT_FALSE(overlapped);
}

TEST(DispatchQueueTests, ABacklogThatWrapsAroundAndOutgrowsTheQueueRunsInPostingOrder)
{
    // The queue keeps its waiting blocks in reused storage: a backlog that begins part way through
    // it, wraps around its end and then outgrows it must still come out first in, first out.
    auto queue = DispatchQueue::create("backlog");
    Trace trace;
    // The batches total 10 + 40 + 7 + 100 = 157. Suspending while posting makes each batch a full
    // backlog before any of it runs.
    for (int batch : {10, 40, 7, 100}) {
        queue->suspend();
        // first is the number already run, so the numbers continue from one batch to the next.
        const int first = static_cast<int>(trace.values().size());
        for (int i = first; i < first + batch; ++i)
            queue->async([&trace, i] { trace.add(i); });
        queue->resume();
        ManualRunLoop::drain(*queue);
    }
    EXPECT_EQ(trace.values(), upTo(157));
}

TEST(DispatchQueueTests, SyncIsABarrierAfterEarlierWork)
{
    auto queue = DispatchQueue::create("barrier");
    Trace trace;
    for (int i = 0; i < 100; ++i)
        queue->async([&, i] { trace.add(i); });
    queue->sync([&] { trace.add(100); });
    // No drain: returning from sync already means everything before it ran.
    EXPECT_EQ(trace.values(), upTo(101));

    // A sync whose block returns a value hands that value back to the caller.
    const int answer = queue->sync([] { return 42; });
    EXPECT_EQ(answer, 42);
}

TEST(DispatchQueueTests, RunsOnItsOwnThreadAndKnowsIt)
{
    auto queue = DispatchQueue::create("current");
    EXPECT_EQ(queue->label(), "current");
    EXPECT_FALSE(queue->isCurrent());
    auto other = DispatchQueue::create("other");
    // The tuple is built on the queue's thread, so each flag reflects that thread.
    const auto [onQueue, onOther, threadIsMain] =
        queue->sync([&] { return std::tuple{queue->isCurrent(), other->isCurrent(), isMainThread()}; });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(onOther);
    EXPECT_FALSE(threadIsMain);
    // A block that syncs onto a second queue is current there, not on the first.
    EXPECT_TRUE(queue->sync([&] { return other->sync([&] { return other->isCurrent() && !queue->isCurrent(); }); }));
}

TEST(DispatchQueueTests, BackgroundWorkRunsAtALowerPriority)
{
    // With PRIO_PROCESS and a thread id, getpriority reads that one thread's nice value on Linux,
    // and a higher nice means a lower priority.
    auto niceOfThisThread = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    const int base = niceOfThisThread();
    struct Case {
        QualityOfService qos;
        bool lower;
    } cases[] = {
        {QualityOfService::userInitiated, false},
        {QualityOfService::default_, false},
        {QualityOfService::utility, true},
        {QualityOfService::background, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.qos));
        auto queue = DispatchQueue::create("qos", c.qos);
        // Passed to sync, the lambda runs on the queue's thread, so it reads that thread's nice
        // value.
        const int nice = queue->sync(niceOfThisThread);
        if (c.lower)
            EXPECT_GT(nice, base);
        else
            EXPECT_EQ(nice, base);
    }
}

TEST(DispatchQueueTests, SyncOntoTheRunningQueueStopsTheProgram)
{
    // A block that syncs onto its own queue would wait for itself, so the queue must detect this
    // and abort with the quoted message.
    EXPECT_DEATH(
        {
            auto queue = DispatchQueue::create("self-sync");
            queue->sync([&] { queue->sync([] {}); });
        },
        "would wait forever");
}

TEST(DispatchQueueTests, SuspensionIsCounted)
{
    auto queue = DispatchQueue::create("suspend");
    std::atomic<int> ran{0};
    // Suspensions nest: two suspends need two resumes before anything runs.
    queue->suspend();
    queue->suspend();
    queue->async([&] { ++ran; });
    ManualRunLoop::drain(*queue);
    EXPECT_EQ(ran, 0);
    queue->resume();
    ManualRunLoop::drain(*queue);
    EXPECT_EQ(ran, 0) << "one resume must not lift two suspensions";
    queue->resume();
    ManualRunLoop::drain(*queue);
    EXPECT_EQ(ran, 1);
}

TEST(DispatchQueueTests, SuspendTakesEffectAfterTheRunningBlock)
{
    auto queue = DispatchQueue::create("suspend-inside");
    Trace trace;
    // A suspend made from inside a block lets that block finish but keeps the next one from
    // starting.
    queue->async([&] {
        queue->suspend();
        trace.add(1); // the running block goes on to its end
    });
    queue->async([&] { trace.add(2); });
    ManualRunLoop::drain(*queue);
    EXPECT_EQ(trace.values(), std::vector<int>{1});
    queue->resume();
    ManualRunLoop::drain(*queue);
    EXPECT_EQ(trace.values(), (std::vector<int>{1, 2}));
}

TEST(DispatchQueueTests, ResumeWithoutSuspendStopsTheProgram)
{
    EXPECT_DEATH(DispatchQueue::create("unbalanced")->resume(), "without a matching suspend");
}

TEST(DispatchQueueTests, DestroyingAQueueFinishesPostedWorkEvenWhenSuspended)
{
    std::atomic<int> ran{0};
    {
        // The destructor runs every posted block, even on a suspended queue, before joining the
        // queue's thread.
        auto queue = DispatchQueue::create("teardown");
        queue->suspend();
        for (int i = 0; i < 10; ++i)
            queue->async([&] { ++ran; });
    } // joins here
    EXPECT_EQ(ran, 10);
}

TEST(DispatchQueueTests, LastReferenceDroppedOnItsOwnThreadLetsTheQueueFinish)
{
    auto queue = DispatchQueue::create("self-owned");
    std::promise<void> finished;
    // The captured copy is released when the block is destroyed on the queue's thread. After
    // queue.reset that can be the last reference, and the test passes only if the second block
    // still runs.
    queue->async([keep = queue] {}); // holds a reference that goes away on the queue's thread
    queue->async([&] { finished.set_value(); });
    queue.reset();
    finished.get_future().get();
}

TEST(DispatchQueueTests, AnExceptionIsLoggedAndTheQueueGoesOn)
{
    // The capture records log messages until uninstall is called.
    auto capture = LogCapture::install();
    auto queue = DispatchQueue::create("throwing");
    std::atomic<bool> after{false};
    queue->async([] { throw std::runtime_error("boom"); });
    queue->async([&] { after = true; });
    // A void sync whose block throws logs the exception as async does and returns normally.
    queue->sync([] { throw std::runtime_error("in sync"); }); // a void sync simply returns
    ManualRunLoop::drain(*queue);
    EXPECT_TRUE(after);
    EXPECT_TRUE(capture->contains("Uncaught exception on queue throwing: boom"));
    EXPECT_TRUE(capture->contains("Uncaught exception on queue throwing: in sync"));
    // Queue exceptions are logged under the Dispatch category.
    EXPECT_EQ(capture->records().front().category, "Dispatch");
    capture->uninstall();
}

TEST(DispatchQueueTests, AValueSyncWhoseBlockThrowsStopsTheProgram)
{
    // A value sync whose block throws has nothing to return, so the program stops.
    EXPECT_DEATH(
        {
            auto queue = DispatchQueue::create("lost-value");
            (void)queue->sync([]() -> int { throw std::runtime_error("no value"); });
        },
        "no value to return");
}

TEST(DispatchQueueTests, MainQueueRunsOnTheMainRunLoop)
{
    // With the loop installed, the test thread is the main thread, and main-queue blocks run here.
    ManualRunLoop loop;
    auto worker = DispatchQueue::create("worker");
    Trace trace;
    std::atomic<bool> replyOnMain{false};
    // Work elsewhere, reply on main, which posts once more to the worker.
    worker->async([&] {
        trace.add(1);
        DispatchQueue::main()->async([&] {
            replyOnMain = DispatchQueue::main()->isCurrent() && isMainThread();
            trace.add(2);
            worker->async([&] { trace.add(3); });
        });
    });
    // drain has to continue until both the worker and the main loop are idle, because step 3 goes
    // back to the worker after step 2 ran on main.
    loop.drain({worker});
    EXPECT_EQ(trace.values(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(replyOnMain);
    EXPECT_TRUE(DispatchQueue::main()->isCurrent());
}

TEST(DispatchQueueTests, SyncOntoMainFromAQueueWaitsForTheMainLoop)
{
    auto worker = DispatchQueue::create("to-main");
    std::promise<int> result;
    // The worker blocks inside main's sync until the main run loop, driven below by runUntil, runs
    // the block.
    worker->async([&] { result.set_value(DispatchQueue::main()->sync([] { return isMainThread() ? 7 : -1; })); });
    auto future = result.get_future();
    // runUntil returns true once the predicate holds within the 30 s limit.
    EXPECT_TRUE(RunLoop::main().runUntil([&] {
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }, 30.0));
    EXPECT_EQ(future.get(), 7);
}

TEST(DispatchQueueTests, GlobalQueueRunsEverythingAndSyncRunsInline)
{
    // Calling global() without an argument gives the default-QoS global queue.
    auto& global = DispatchQueue::global();
    EXPECT_EQ(&global, &DispatchQueue::global(QualityOfService::default_));
    std::atomic<int> ran{0};
    std::atomic<bool> current{true};
    for (int i = 0; i < 200; ++i) {
        global->async([&] {
            // Inside a block on the default global queue, isCurrent on the background global queue
            // is expected to be true.
            if (!DispatchQueue::global(QualityOfService::background)->isCurrent())
                current = false;
            ++ran;
        });
    }
    ManualRunLoop::drain(*global);
    EXPECT_EQ(ran, 200);
    EXPECT_TRUE(current);
    const auto caller = std::this_thread::get_id();
    // sync on the global queue runs the block on the caller's thread.
    EXPECT_EQ(global->sync([] { return std::this_thread::get_id(); }), caller);
}

TEST(DispatchQueueTests, AsyncAfterRunsInTimeOrderUnderTheManualClock)
{
    ManualRunLoop loop;
    const double start = loop.now();
    std::vector<std::pair<int, double>> ran; // main queue only: read on this thread
    // record(id) builds a block that logs its id and the manual time elapsed since start.
    auto record = [&](int id) { return [&, id] { ran.emplace_back(id, loop.now() - start); }; };
    auto& main = DispatchQueue::main();
    main->asyncAfter(0.3, record(3));
    main->asyncAfter(0.1, record(1));
    main->asyncAfter(0.2, record(2));
    main->asyncAfter(0.2, record(22)); // same time: posting order
    // Even a zero delay goes through the loop, which is why nothing has run before runUntilIdle,
    // and only this block runs then.
    main->asyncAfter(0.0, record(0));  // no delay: at once, still through the loop
    EXPECT_TRUE(ran.empty());
    loop.runUntilIdle();
    ASSERT_EQ(ran.size(), 1u);

    // At 0.15 s only the 0.1 s block is due. The next 0.05 s reaches 0.2 s, releasing blocks 2 and
    // 22, and the further 1.0 s releases block 3.
    loop.advance(0.15);
    ASSERT_EQ(ran.size(), 2u);
    loop.advance(0.05);
    loop.advance(1.0);
    const std::vector<std::pair<int, double>> expected{{0, 0.0}, {1, 0.1}, {2, 0.2}, {22, 0.2}, {3, 0.3}};
    ASSERT_EQ(ran.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ran[i].first, expected[i].first);
        EXPECT_NEAR(ran[i].second, expected[i].second, 1e-9);
    }
}

TEST(DispatchQueueTests, OutlandishDelaysNeitherOverflowNorSpin)
{
    ManualRunLoop loop;
    std::vector<std::string> ran;
    auto& main = DispatchQueue::main();
    // Infinity and 1e300 never become due within 1e6 s, while NaN and a negative delay run at
    // once.
    main->asyncAfter(std::numeric_limits<double>::infinity(), [&] { ran.push_back("infinite"); });
    main->asyncAfter(1e300, [&] { ran.push_back("huge"); });
    main->asyncAfter(std::numeric_limits<double>::quiet_NaN(), [&] { ran.push_back("nan"); });
    main->asyncAfter(-5.0, [&] { ran.push_back("negative"); });
    loop.advance(1e6);
    EXPECT_EQ(ran, (std::vector<std::string>{"nan", "negative"}));

    int ticks = 0;
    // An infinite repeat interval never ticks.
    auto timer = Timer::scheduledTimer(std::numeric_limits<double>::infinity(), Timer::Repeats::yes, [&](Timer&) { ++ticks; });
    loop.advance(1e6);
    EXPECT_EQ(ticks, 0);
    // ticks is captured by reference, so the timer is invalidated before ticks goes out of scope.
    timer->invalidate();
}

TEST(DispatchQueueTests, AsyncAfterOntoASerialQueueWaitsForTheClock)
{
    ManualRunLoop loop;
    auto queue = DispatchQueue::create("delayed");
    Trace trace;
    queue->asyncAfter(2.0, [&] { trace.add(2); });
    queue->asyncAfter(1.0, [&] { trace.add(1); });
    // At 1.9 s only the 1 s block is due. The 2 s block becomes due at 2.0 s.
    loop.advance(1.9);
    // After advance, drain is still needed, because the due block runs on the queue's own thread.
    loop.drain({queue});
    EXPECT_EQ(trace.values(), std::vector<int>{1});
    loop.advance(0.1);
    loop.drain({queue});
    EXPECT_EQ(trace.values(), (std::vector<int>{1, 2}));
}

TEST(DispatchQueueTests, PendingAsyncAfterKeepsTheQueueAlive)
{
    ManualRunLoop loop;
    std::weak_ptr<DispatchQueue> weak;
    std::atomic<bool> ran{false};
    {
        auto queue = DispatchQueue::create("kept");
        weak = queue;
        // The pending delayed block holds a reference to the queue, so the queue outlives this
        // scope.
        queue->asyncAfter(5.0, [&] { ran = true; });
    }
    EXPECT_FALSE(weak.expired());
    loop.advance(5.0);
    // The hand-over dropped the last reference, which joined the queue after its work.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(weak.expired());
}

// Real time: the scheduler's own thread hands delays over on the system clock.
TEST(DispatchQueueE2ETests, AsyncAfterFiresOnTheSystemClock)
{
    auto queue = DispatchQueue::create("real-delay");
    const auto start = std::chrono::steady_clock::now();
    std::promise<std::chrono::steady_clock::time_point> fired;
    queue->asyncAfter(0.05, [&] { fired.set_value(std::chrono::steady_clock::now()); });
    auto future = fired.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_GE(future.get() - start, std::chrono::milliseconds(50));
}

// The scheduler's thread sleeps until its first entry is due: an earlier one added while it sleeps
// must wake it, or the short delay waits as long as the long one.
TEST(DispatchQueueE2ETests, AShortDelayAddedAfterALongOneFiresFirst)
{
    auto queue = DispatchQueue::create("real-delays");
    std::promise<void> shortFired;
    // Shared: the long delay's block outlives the test.
    auto longFired = std::make_shared<std::atomic<bool>>(false);
    // The 30 s block never fires during the test. It captures longFired by shared pointer because
    // the block may outlive the test.
    queue->asyncAfter(30.0, [longFired] { *longFired = true; });
    // 20 ms gives the scheduler time to start sleeping toward the 30 s entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the scheduler now sleeps for the long one
    queue->asyncAfter(0.01, [&] { shortFired.set_value(); });
    EXPECT_EQ(shortFired.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(*longFired);
}

TEST(DispatchQueueTests, AsyncAndReplyRunsTheWorkThereAndTheReplyOnTheCallersQueue)
{
    ManualRunLoop loop;
    auto worker = DispatchQueue::create("reply-worker");
    std::atomic<bool> workOnWorker{false};
    std::optional<int> replied;
    bool replyOnMain = false;
    // The work runs on worker and the reply is posted back to the calling queue, here main.
    DispatchQueue::main()->asyncAndReply(
        worker,
        [&] {
            workOnWorker = worker->isCurrent();
            return 42;
        },
        [&](int value) {
            replyOnMain = isMainThread();
            replied = value;
        });
    loop.drain({worker});
    EXPECT_TRUE(workOnWorker);
    EXPECT_TRUE(replyOnMain);
    EXPECT_EQ(replied, 42);

    // Void work replies with nothing; a reply never runs before its work.
    Trace trace;
    // With void work, the reply takes no arguments.
    DispatchQueue::main()->asyncAndReply(worker, [&] { trace.add(1); }, [&] { trace.add(2); });
    loop.drain({worker});
    EXPECT_EQ(trace.values(), (std::vector<int>{1, 2}));
}

TEST(DispatchQueueTests, AReplyToAQueueThatIsGoneOrClosedIsDropped)
{
    auto worker = DispatchQueue::create("reply-worker");
    std::atomic<int> replies{0};
    // Suspending the worker keeps both pieces of work waiting until one caller is destroyed and
    // the other is closed.
    worker->suspend();
    {
        auto caller = DispatchQueue::create("short-lived caller");
        // caller is destroyed at the end of this block, before its work has run.
        caller->asyncAndReply(worker, [] {}, [&] { ++replies; });
    }
    auto closed = DispatchQueue::create("closed caller");
    closed->asyncAndReply(worker, [] { return 1; }, [&](int) { ++replies; });
    closed->close();
    worker->resume();
    // After resume, sync waits until both pieces of work have run, so any reply would already have
    // been posted by now.
    worker->sync([] {});
    EXPECT_EQ(replies.load(), 0);
}

TEST(DispatchQueueTests, AClosedQueueFinishesWhatWasPostedAndRefusesTheRest)
{
    auto queue = DispatchQueue::create("closing", QualityOfService::utility);
    Trace trace;
    queue->suspend();
    // async returns true when the block is accepted.
    EXPECT_TRUE(queue->async([&] { trace.add(1); }));
    queue->resume();
    // close runs the block already posted before it returns, as the check right after shows.
    queue->close();
    EXPECT_EQ(trace.values(), (std::vector<int>{1}));
    // After close, async refuses the block and returns false.
    EXPECT_FALSE(queue->async([&] { trace.add(2); }));
    // sync on a closed queue does not run its block, and a second close has no effect.
    queue->sync([&] { trace.add(3); });
    queue->close();
    EXPECT_EQ(trace.values(), (std::vector<int>{1}));

    // Closed from its own thread, the queue still runs what is already posted.
    auto self = DispatchQueue::create("self-closing");
    std::promise<void> finished;
    self->suspend();
    // The raw pointer keeps the block from holding a reference to the queue. Closed from its own
    // thread, the queue still runs block 5, which was posted earlier.
    self->async([&, raw = self.get()] { raw->close(); trace.add(4); });
    self->async([&] { trace.add(5); finished.set_value(); });
    self->resume();
    finished.get_future().wait();
    EXPECT_EQ(trace.values(), (std::vector<int>{1, 4, 5}));
}

TEST(DispatchQueueTests, AssertCurrentStopsTheProgramOffItsQueueInEveryBuild)
{
    auto queue = DispatchQueue::create("owned");
    // On the queue's own thread, assertCurrent passes.
    queue->sync([&] { queue->assertCurrent(); });
    EXPECT_DEATH(queue->assertCurrent(), "Expected to run on queue owned");
    // The main queue refuses to be closed and stops the program.
    EXPECT_DEATH(DispatchQueue::main()->close(), "cannot be closed");
}
