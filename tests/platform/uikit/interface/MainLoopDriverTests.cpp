#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/interface/detail/MainLoopDriver.h"
#include "support/interface/QtTestSupport.h"

using uikit::detail::MainLoopDriver;

namespace {

// Counts the events of our own types (the driver's) that Qt delivers.
struct OwnEventCounter : QObject {
    int count = 0;
    OwnEventCounter() { qApp->installEventFilter(this); }
    ~OwnEventCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() >= QEvent::User && event->type() <= QEvent::MaxUser;
        return false;
    }
};

struct DriverFixture {
    DriverFixture()
    {
        testing_support::ensureQtApplication();
        MainLoopDriver::install();
    }
    ~DriverFixture() { MainLoopDriver::uninstall(); }
};

} // namespace

TEST(MainLoopDriverTests, QtsEventLoopRunsTheMainQueueAndOneEventCarriesManyBlocks)
{
    DriverFixture f;
    OwnEventCounter counter;
    std::vector<int> ran;
    std::thread([&] {
        for (int i = 0; i < 100; ++i)
            foundation::DispatchQueue::main()->async([&ran, i] { ran.push_back(i); });
    }).join();
    // Only Qt's loop runs here: nobody runs the main run loop by hand.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(ran.size(), 100u);
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
    EXPECT_EQ(counter.count, 1) << "wake-ups are coalesced into one event";

    // A block that posts another brings a second event, so it runs at the next turn, not inside.
    bool inner = false;
    foundation::DispatchQueue::main()->async([&] { foundation::DispatchQueue::main()->async([&] { inner = true; }); });
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(inner) << "Qt runs it at its next turn, after the events that came meanwhile";
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(inner);
    EXPECT_EQ(counter.count, 3);
}

TEST(MainLoopDriverTests, TimersRunOnTheFoundationClockNotOnQtTimers)
{
    DriverFixture f;
    foundation::ManualRunLoop loop;
    int ticks = 0;
    auto timer = foundation::Timer::scheduledTimer(0.2, foundation::Timer::Repeats::yes, [&](foundation::Timer&) { ++ticks; });
    testing_support::pumpEvents();
    EXPECT_EQ(ticks, 0) << "no time passed on the manual clock";
    loop.advance(1.0);
    testing_support::pumpEvents();
    EXPECT_EQ(ticks, 5);
    timer->invalidate();
}

TEST(MainLoopDriverE2ETests, ABlockPostedFromAnotherThreadRunsPromptlyWhileIdle)
{
    DriverFixture f;
    // Qt's loop turns on the main thread; another thread posts one block at a time and waits for it.
    std::vector<double> hops;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (int i = 0; i < 200; ++i) {
            std::atomic<bool> arrived{false};
            const auto sent = std::chrono::steady_clock::now();
            double hop = 0;
            foundation::DispatchQueue::main()->async([&] {
                hop = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
                arrived = true;
            });
            while (!arrived)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            hops.push_back(hop);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    QElapsedTimer watchdog;
    watchdog.start();
    while (!done && watchdog.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    poster.join();
    ASSERT_TRUE(done);
    std::sort(hops.begin(), hops.end());
    // The target is 2 ms; the bound is generous for shared machines.
    EXPECT_LT(hops[hops.size() / 2], 20.0) << "median hop in ms";
}
