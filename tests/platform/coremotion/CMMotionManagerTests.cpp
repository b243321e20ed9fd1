/*
 * Drives the motion manager with a scripted source and a manually advanced run loop, so the test
 * controls both sampling times and queue delivery. Once started, the manager samples gravity at
 * once and then every update interval. It hands each sample, or its absence, to a handler on the
 * caller's queue and counts as the source's listener while active. The last two tests check how
 * the Linux source maps orientation text to gravity, and that it falls back to upright when it
 * cannot reach a system bus.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/coremotion/CMMotionManager.h"
#include "platform/coremotion/SystemMotionSource.h"
#include "platform/coremotion/detail/SensorProxyOrientation.h"
#include "platform/foundation/ManualRunLoop.h"
#include "support/scripted/ScriptedMotionSource.h"

using namespace coremotion;
using foundation::DispatchQueue;
using foundation::ManualRunLoop;
using testing_support::ScriptedMotionSource;

namespace {

// What a handler saw: the gravity of each sample, none for a missing sample.
struct Samples {
    std::vector<std::optional<CMAcceleration>> seen;
    // The lambda captures this, so the Samples must outlive the manager's updates. The error
    // argument is ignored and only gravity is recorded.
    CMMotionManager::DeviceMotionHandler handler()
    {
        return [this](const std::optional<CMDeviceMotion>& motion, const std::optional<foundation::NSError>&) {
            seen.push_back(motion ? std::optional(motion->gravity) : std::nullopt);
        };
    }
};

} // namespace

TEST(CMMotionManagerTests, DeliversOneSampleAtStartThenOneEveryInterval)
{
    ManualRunLoop loop;
    auto source = std::make_shared<ScriptedMotionSource>(CMAcceleration{0, -1, 0});
    auto queue = DispatchQueue::create("motion");
    CMMotionManager manager(source);
    manager.setDeviceMotionUpdateInterval(0.5);
    Samples samples;

    manager.startDeviceMotionUpdates(queue, samples.handler());
    // The first sample is delivered only once the queue is drained.
    loop.drain({queue});
    ASSERT_EQ(samples.seen.size(), 1u);
    EXPECT_EQ(samples.seen[0], (CMAcceleration{0, -1, 0}));
    EXPECT_EQ(source->listenerCount(), 1);

    source->setGravity(CMAcceleration{1, 0, 0});
    // 0.49 s falls just short of the 0.5 s interval, so there is no second sample until the extra
    // 0.01 s reaches it.
    loop.advance(0.49);
    loop.drain({queue});
    EXPECT_EQ(samples.seen.size(), 1u);
    loop.advance(0.01);
    loop.drain({queue});
    ASSERT_EQ(samples.seen.size(), 2u);
    // The second sample shows the gravity set after start, so each tick reads the source anew.
    EXPECT_EQ(samples.seen[1], (CMAcceleration{1, 0, 0}));

    // A source without a reading gives a call without a sample.
    source->setGravity(std::nullopt);
    loop.advance(0.5);
    loop.drain({queue});
    ASSERT_EQ(samples.seen.size(), 3u);
    EXPECT_FALSE(samples.seen[2].has_value());
}

TEST(CMMotionManagerTests, StopEndsTheUpdatesAndReleasesTheSource)
{
    ManualRunLoop loop;
    auto source = std::make_shared<ScriptedMotionSource>(CMAcceleration{0, -1, 0});
    auto queue = DispatchQueue::create("motion");
    CMMotionManager manager(source);
    manager.setDeviceMotionUpdateInterval(0.5);
    Samples samples;
    manager.startDeviceMotionUpdates(queue, samples.handler());
    loop.drain({queue});
    ASSERT_TRUE(manager.isDeviceMotionActive());

    loop.advance(0.5);
    loop.drain({queue});
    EXPECT_EQ(samples.seen.size(), 2u);

    // Stop takes effect without a drain. The listener count drops at once, and 5 s of further
    // ticks deliver nothing.
    manager.stopDeviceMotionUpdates();
    EXPECT_FALSE(manager.isDeviceMotionActive());
    EXPECT_EQ(source->listenerCount(), 0);
    loop.advance(5.0);
    loop.drain({queue});
    EXPECT_EQ(samples.seen.size(), 2u);
}

TEST(CMMotionManagerTests, StartingAgainReplacesQueueAndHandler)
{
    ManualRunLoop loop;
    auto source = std::make_shared<ScriptedMotionSource>(CMAcceleration{0, -1, 0});
    auto first = DispatchQueue::create("motion 1");
    auto second = DispatchQueue::create("motion 2");
    CMMotionManager manager(source);
    manager.setDeviceMotionUpdateInterval(0.5);
    Samples old, current;
    manager.startDeviceMotionUpdates(first, old.handler());
    loop.drain({first});
    // Restarting while active keeps one listener and moves delivery to the new queue and handler.
    // The old handler keeps only its first sample.
    manager.startDeviceMotionUpdates(second, current.handler());
    loop.drain({first, second});
    EXPECT_EQ(source->listenerCount(), 1);
    loop.advance(0.5);
    loop.drain({first, second});
    loop.advance(0.5);
    loop.drain({first, second});
    EXPECT_EQ(old.seen.size(), 1u);
    EXPECT_EQ(current.seen.size(), 3u); // at start, at 0.5 s, at 1.0 s
}

TEST(CMMotionManagerTests, AStopBeforeTheFirstTickNeverSwitchesTheSensorOn)
{
    ManualRunLoop loop;
    auto source = std::make_shared<ScriptedMotionSource>(CMAcceleration{0, -1, 0});
    auto queue = DispatchQueue::create("motion");
    // Suspending the queue holds the start's pending work, so the stop arrives before the sensor
    // is switched on.
    queue->suspend();
    CMMotionManager manager(source);
    Samples samples;
    manager.startDeviceMotionUpdates(queue, samples.handler());
    EXPECT_EQ(source->listenerCount(), 0); // switched on by the queue, not by the caller
    manager.stopDeviceMotionUpdates();
    queue->resume();
    loop.advance(1.0);
    loop.drain({queue});
    EXPECT_EQ(source->listenerCount(), 0);
    // No read at all shows that even the initial sample was dropped once the queue resumed.
    EXPECT_EQ(source->readCount(), 0);
    EXPECT_TRUE(samples.seen.empty());
}

TEST(SystemMotionSourceTests, SensorProxyOrientationsBecomeGravity)
{
    struct Case {
        const char* reading;
        std::optional<CMAcceleration> gravity;
    } cases[] = {
        {"normal", CMAcceleration{0, -1, 0}},
        {"bottom-up", CMAcceleration{0, 1, 0}},
        {"right-up", CMAcceleration{-1, 0, 0}},
        {"left-up", CMAcceleration{1, 0, 0}},
        {"undefined", std::nullopt},
        {"", std::nullopt},
        {"Normal", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading);
        // Only the four exact lowercase names map to gravity. Unknown, empty or differently cased
        // text gives none.
        EXPECT_EQ(detail::gravityForAccelerometerOrientation(c.reading), c.gravity);
    }
}

TEST(SystemMotionSourceTests, WithoutASystemBusTheDeviceStandsUpright)
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bivista-no-bus", 1);
    // The bus address names a path that does not exist, so the source cannot connect and reports
    // upright gravity (0, −1, 0).
    SystemMotionSource source;
    source.begin();
    EXPECT_EQ(source.currentGravity(), (CMAcceleration{0, -1, 0}));
    source.end();
    // Before any begin, too.
    EXPECT_EQ(SystemMotionSource().currentGravity(), (CMAcceleration{0, -1, 0}));
}
