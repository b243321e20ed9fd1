/*
 * Tests RunLoop's queued work, stop, runUntil and driver wake-ups, and Timer scheduling on loops.
 * Most timer tests use ManualRunLoop, whose advance moves a manual clock and turns the main loop,
 * so tick times come out exact; the last test uses the real steady clock instead. scheduledTimer
 * without a loop argument fires on the main loop, even when called from a queue thread. With a
 * loop argument it fires on that loop, which runs only when something turns it.
 */
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/Timer.h"

using namespace foundation;

namespace {

// Counts wakeUp calls so that tests can check how many times the loop signalled its driver.
class CountingDriver : public RunLoopDriver {
public:
    void wakeUp() override { ++wakeUps; }
    std::atomic<int> wakeUps{0};
};

} // namespace

TEST(RunLoopTests, PerformRunsLaterInOrder)
{
    auto loop = RunLoop::create();
    std::vector<int> ran;
    // This block queues 3 behind 2 while it runs, so runPending counts 2, and the later
    // runUntilIdle finds only the 3.
    loop->perform([&] {
        ran.push_back(1);
        loop->perform([&] { ran.push_back(3); });
    });
    loop->perform([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty()) << "perform must never run the block inside the call";
    EXPECT_EQ(loop->runPending(), 2u) << "runPending leaves work handed over while it runs";
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(loop->runUntilIdle(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(loop->hasPendingWork());
}

TEST(RunLoopTests, StopEndsRunButAStaleStopDoesNot)
{
    auto loop = RunLoop::create();
    // The stop inside the second block ends run after that block, so 3 stays queued while 1 and 2
    // have run.
    loop->stop(); // nobody runs the loop: forgotten
    std::vector<int> ran;
    loop->perform([&] { ran.push_back(1); });
    loop->perform([&] {
        ran.push_back(2);
        EXPECT_TRUE(loop->isCurrent());
        EXPECT_EQ(RunLoop::current(), loop.get());
        loop->stop();
    });
    loop->perform([&] { ran.push_back(3); });
    loop->run();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(loop->hasPendingWork());
    EXPECT_FALSE(loop->isCurrent());
}

TEST(RunLoopTests, RunUntilConditionSeesWorkFromAnotherThread)
{
    auto loop = RunLoop::create();
    std::atomic<bool> flag{false};
    std::thread poster([&] { loop->perform([&] { flag = true; }); });
    // The other thread's perform must wake the waiting loop; runUntil returns true once the flag
    // is set, long before the 30-second limit.
    EXPECT_TRUE(loop->runUntil([&] { return flag.load(); }, 30.0));
    poster.join();
}

TEST(RunLoopTests, RunUntilUnderAManualClockReturnsWhenIdle)
{
    // The manual clock moves only by advance, so runUntil runs the queued block and then returns
    // false once the main loop is idle, instead of waiting out 1000 seconds.
    ManualRunLoop manual;
    bool ran = false;
    RunLoop::main().perform([&] { ran = true; });
    EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 1000.0));
    EXPECT_TRUE(ran);
}

TEST(RunLoopTests, DriverIsWokenByEveryPerformAndRunsTheWork)
{
    auto loop = RunLoop::create();
    loop->perform([] {});
    auto driver = std::make_shared<CountingDriver>();
    loop->setDriver(driver);
    EXPECT_EQ(driver->wakeUps, 1) << "work waiting before the driver came needs a wake-up too";
    int ran = 0;
    // A perform from another thread adds exactly one wake-up but runs nothing; runPending then
    // runs both queued blocks.
    std::thread([&] { loop->perform([&] { ++ran; }); }).join();
    EXPECT_EQ(driver->wakeUps, 2);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(loop->runPending(), 2u);
    EXPECT_EQ(ran, 1);
    loop->setDriver(nullptr);
    loop->perform([] {});
    EXPECT_EQ(driver->wakeUps, 2);
}

TEST(RunLoopTests, MainLoopBelongsToTheMainThread)
{
    EXPECT_TRUE(isMainThread());
    EXPECT_TRUE(RunLoop::main().isCurrent());
    EXPECT_EQ(RunLoop::current(), &RunLoop::main());
    auto queue = DispatchQueue::create("not-main");
    // Runs on the queue's thread, where the main loop is not current and current() returns null.
    EXPECT_TRUE(queue->sync([] { return !isMainThread() && !RunLoop::main().isCurrent() && RunLoop::current() == nullptr; }));
}

// Timers

TEST(TimerTests, RepeatingTimerTicksOnItsGridUntilInvalidated)
{
    ManualRunLoop loop;
    const double start = loop.now();
    std::vector<double> ticks;
    // A 0.2-second interval over 1.0 second gives ticks at 0.2, 0.4, 0.6, 0.8 and 1.0 from start.
    auto timer = Timer::scheduledTimer(0.2, Timer::Repeats::yes, [&](Timer&) { ticks.push_back(loop.now() - start); });
    loop.advance(1.0);
    ASSERT_EQ(ticks.size(), 5u);
    for (std::size_t i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR(ticks[i], 0.2 * static_cast<double>(i + 1), 1e-9);
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    loop.advance(1.0);
    EXPECT_EQ(ticks.size(), 5u);
}

TEST(TimerTests, OneShotTimerFiresOnceAndNeedsNoOwner)
{
    ManualRunLoop loop;
    int fired = 0;
    // Held only weakly, so the expiry checks below test the timer's own lifetime; at 0.49 the 0.5
    // interval has not yet passed.
    std::weak_ptr<Timer> weak = Timer::scheduledTimer(0.5, Timer::Repeats::no, [&](Timer& t) {
        ++fired;
        EXPECT_TRUE(t.isValid());
    });
    loop.advance(0.49);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(weak.expired()) << "a scheduled timer keeps itself alive";
    loop.advance(10.0);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(weak.expired()) << "after firing nothing holds it any more";
}

TEST(TimerTests, InvalidateInsideTheBlockStopsFurtherTicks)
{
    ManualRunLoop loop;
    int fired = 0;
    Timer::scheduledTimer(1.0, Timer::Repeats::yes, [&](Timer& t) {
        if (++fired == 3)
            t.invalidate();
    });
    loop.advance(10.0);
    EXPECT_EQ(fired, 3);
}

TEST(TimerTests, InvalidateBeforeTheFirstTickAndFromAnotherThread)
{
    ManualRunLoop loop;
    int fired = 0;
    auto timer = Timer::scheduledTimer(1.0, Timer::Repeats::yes, [&](Timer&) { ++fired; });
    // Invalidated on another thread before any tick, so none of the five due ticks fire.
    std::thread([&] { timer->invalidate(); }).join();
    loop.advance(5.0);
    EXPECT_EQ(fired, 0);
}

TEST(TimerTests, TimersAndDelaysInterleaveInTimeOrder)
{
    ManualRunLoop loop;
    std::vector<std::string> events;
    auto timer = Timer::scheduledTimer(0.2, Timer::Repeats::yes, [&](Timer&) { events.push_back("tick"); });
    DispatchQueue::main()->asyncAfter(0.5, [&] { events.push_back("delay"); });
    loop.advance(0.6);
    // Ticks at 0.2 and 0.4 come before the delay at 0.5, then the tick at 0.6.
    EXPECT_EQ(events, (std::vector<std::string>{"tick", "tick", "delay", "tick"}));
    timer->invalidate();
}

TEST(TimerTests, ABusyLoopSkipsMissedTicksInsteadOfBunchingThem)
{
    ManualRunLoop manual;
    auto loop = RunLoop::create(); // nobody turns it while the clock moves
    const double start = manual.now();
    std::vector<double> ticks;
    auto timer = Timer::scheduledTimer(*loop, 0.2, Timer::Repeats::yes, [&](Timer&) { ticks.push_back(manual.now() - start); });
    // The clock moves but only the main loop is turned, so this loop's timer cannot fire yet.
    manual.advance(1.1);
    EXPECT_TRUE(ticks.empty());
    loop->runUntilIdle(); // the 0.2 tick, 0.9 s late
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_NEAR(ticks[0], 1.1, 1e-9);
    // 1.15 falls before the next grid point 1.2, so nothing is due; the next 0.05 reaches 1.2 and
    // brings the second tick.
    manual.advance(0.05);
    EXPECT_EQ(loop->runUntilIdle(), 0u) << "0.4 to 1.0 were missed and are not delivered";
    manual.advance(0.05);
    loop->runUntilIdle();
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_NEAR(ticks[1], 1.2, 1e-9) << "the next tick stays on the grid, not one interval after the late one";
    timer->invalidate();
}

TEST(TimerTests, ATimerFromAQueueThreadFiresOnTheMainLoop)
{
    ManualRunLoop loop;
    auto queue = DispatchQueue::create("timer-maker");
    bool onMain = false;
    // sync hands back the timer made on the queue thread; its block then runs under advance on the
    // main loop.
    auto timer = queue->sync([&] {
        return Timer::scheduledTimer(1.0, Timer::Repeats::no, [&](Timer&) { onMain = isMainThread(); });
    });
    loop.advance(1.0);
    EXPECT_TRUE(onMain);
}

// Real time: a repeating timer on a loop that a thread runs, on the system clock.
TEST(TimerE2ETests, RepeatingTimerTicksOnTheSystemClock)
{
    auto loop = RunLoop::create();
    int ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    // With a 20 ms interval the third tick cannot come before 60 ms after start, which the
    // elapsed-time check relies on; 10 seconds is only an upper limit.
    auto timer = Timer::scheduledTimer(*loop, 0.02, Timer::Repeats::yes, [&](Timer&) { ++ticks; });
    EXPECT_TRUE(loop->runUntil([&] { return ticks >= 3; }, 10.0));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    timer->invalidate();
}
