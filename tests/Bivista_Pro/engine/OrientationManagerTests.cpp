/*
 * Checks how OrientationManager turns gravity into a device orientation and when it tells others.
 * Motion goes in either directly through handleDeviceMotion or from a ScriptedMotionSource that a
 * ManualRunLoop steps through time. Posts records each change notification together with what the
 * manager reports while the post runs, which shows that the new orientation is stored before the
 * post goes out.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Bivista_Pro/engine/OrientationManager.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "support/LogCapture.h"
#include "support/scripted/ScriptedMotionSource.h"

using namespace bivista;
using coremotion::CMAcceleration;
using coremotion::CMDeviceMotion;
using testing_support::ScriptedMotionSource;
using uikit::UIDeviceOrientation;

namespace {

CMDeviceMotion gravity(double x, double y, double z = 0)
{
    return CMDeviceMotion{CMAcceleration{x, y, z}, 0};
}

// Every "orientationDidChange": its old and new values and what the manager held during the post.
struct Posts {
    struct Post {
        UIDeviceOrientation old;
        UIDeviceOrientation now;
        UIDeviceOrientation storedDuringPost;
    };
    std::vector<Post> posts;
    foundation::ObserverToken token;

    explicit Posts(const OrientationManager& manager)
    {
        token = foundation::NotificationCenter::defaultCenter().addObserver(kOrientationDidChangeNotification,
            [this, &manager](const foundation::Notification& note) {
                // Old and new orientations travel in the notification's values under "old" and
                // "new"; the notification carries no object.
                const auto* old = note.value<UIDeviceOrientation>("old");
                const auto* now = note.value<UIDeviceOrientation>("new");
                ASSERT_TRUE(old && now);
                EXPECT_EQ(note.object, nullptr);
                // Read during the post, so it shows whether the new value was already stored.
                posts.push_back({*old, *now, manager.currentOrientation()});
            });
    }
};

} // namespace

TEST(OrientationManagerTests, GravityTable)
{
    struct Case {
        double x, y, z;
        UIDeviceOrientation expected;
    } cases[] = {
        {0, -1, 0, UIDeviceOrientation::portrait},
        {0, 1, 0, UIDeviceOrientation::portraitUpsideDown},
        {1, 0, 0, UIDeviceOrientation::landscapeRight},
        {-1, 0, 0, UIDeviceOrientation::landscapeLeft},
        {0.5, -0.5, 0, UIDeviceOrientation::portrait},          // a tie is portrait
        {0.5, 0.5, 0, UIDeviceOrientation::portraitUpsideDown},
        {-0.51, 0.5, 0, UIDeviceOrientation::landscapeLeft},
        {0.02, -0.01, -0.99, UIDeviceOrientation::landscapeRight}, // flat on a table: x and y decide
        {0, 0, -1, UIDeviceOrientation::portrait},
    };
    // Each case starts a fresh manager in landscape left. The larger of |x| and |y| picks the
    // axis, with portrait winning ties, so (0, 0, -1) is a tie at zero and gives portrait, and
    // (0.02, -0.01) gives landscape right.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        // From landscape left, so that every case but the landscape-left ones is a change.
        OrientationManager manager(std::make_shared<ScriptedMotionSource>());
        manager.setCurrentOrientation(UIDeviceOrientation::landscapeLeft);
        manager.handleDeviceMotion(gravity(c.x, c.y, c.z));
        EXPECT_EQ(manager.currentOrientation(), c.expected);
    }
}

TEST(OrientationManagerTests, StoresBeforePostingAndPrintsTheNewName)
{
    auto capture = testing_support::LogCapture::install();
    OrientationManager manager(std::make_shared<ScriptedMotionSource>());
    EXPECT_EQ(manager.currentOrientation(), UIDeviceOrientation::portrait);
    Posts posts(manager);

    // Portrait to landscape right: the first post, logged with the new orientation's name.
    manager.handleDeviceMotion(gravity(1, 0));
    manager.handleDeviceMotion(gravity(0.9, 0.1)); // the same orientation: nothing
    manager.handleDeviceMotion(std::nullopt);      // no sample: nothing
    // A change from landscape right to portrait upside down: the second post and the second log
    // line.
    manager.handleDeviceMotion(gravity(0, 1));

    ASSERT_EQ(posts.posts.size(), 2u);
    EXPECT_EQ(posts.posts[0].old, UIDeviceOrientation::portrait);
    EXPECT_EQ(posts.posts[0].now, UIDeviceOrientation::landscapeRight);
    EXPECT_EQ(posts.posts[0].storedDuringPost, UIDeviceOrientation::landscapeRight);
    EXPECT_EQ(posts.posts[1].old, UIDeviceOrientation::landscapeRight);
    EXPECT_EQ(posts.posts[1].now, UIDeviceOrientation::portraitUpsideDown);
    EXPECT_EQ(posts.posts[1].storedDuringPost, UIDeviceOrientation::portraitUpsideDown);
    EXPECT_EQ(capture->consoleLines(),
        (std::vector<std::string>{"New Orientation: landscapeRight", "New Orientation: portraitUpsideDown"}));
    capture->uninstall();
}

TEST(OrientationManagerTests, MonitoringFollowsTheSensorUntilStopped)
{
    foundation::ManualRunLoop loop;
    // The scripted sensor starts at (-1, 0, 0), landscape left.
    auto source = std::make_shared<ScriptedMotionSource>(CMAcceleration{-1, 0, 0});
    OrientationManager manager(source);
    Posts posts(manager);

    manager.startMonitoring();
    ASSERT_NE(manager.updateQueue(), nullptr);
    // Samples come every half second, so advancing the loop by 0.5 s brings the next one.
    EXPECT_DOUBLE_EQ(manager.motionManager().deviceMotionUpdateInterval(), 0.5);
    // Running the update queue delivers the first sample.
    loop.drain({manager.updateQueue()});
    EXPECT_EQ(manager.currentOrientation(), UIDeviceOrientation::landscapeLeft);

    source->setGravity(CMAcceleration{0, 1, 0});
    loop.advance(0.5);
    loop.drain({manager.updateQueue()});
    EXPECT_EQ(manager.currentOrientation(), UIDeviceOrientation::portraitUpsideDown);

    manager.stopMonitoring();
    // Stopping unhooks the manager from the source, so the two seconds of (1, 0, 0) that follow
    // change nothing and post nothing.
    EXPECT_EQ(source->listenerCount(), 0);
    source->setGravity(CMAcceleration{1, 0, 0});
    loop.advance(2.0);
    loop.drain({manager.updateQueue()});
    EXPECT_EQ(manager.currentOrientation(), UIDeviceOrientation::portraitUpsideDown);
    ASSERT_EQ(posts.posts.size(), 2u);
    EXPECT_EQ(posts.posts[0].old, UIDeviceOrientation::portrait);

    // Starting again uses a new queue and keeps the stored orientation until the next sample.
    auto oldQueue = manager.updateQueue();
    // After restarting, nothing has changed until the queue runs and delivers the source's (1, 0,
    // 0), landscape right.
    manager.startMonitoring();
    EXPECT_NE(manager.updateQueue(), oldQueue);
    EXPECT_EQ(manager.currentOrientation(), UIDeviceOrientation::portraitUpsideDown);
    loop.drain({manager.updateQueue()});
    EXPECT_EQ(manager.currentOrientation(), UIDeviceOrientation::landscapeRight);
    manager.stopMonitoring();
}
