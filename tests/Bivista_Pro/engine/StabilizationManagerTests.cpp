/*
 * Tests how StabilizationManager stores its on/off switch in UserDefaults, publishes changes to
 * it, and answers whether stabilization is available for each camera position. Each test gets its
 * own defaults store through freshDefaults, so a switch stored by one test is never seen by
 * another. The availability test sets the model and system version through environment variables,
 * then builds a new manager for each case.
 */
#include "Bivista_Pro/engine/StabilizationManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <vector>

#include "platform/foundation/UserDefaults.h"

using namespace bivista;
using avfoundation::AVCaptureDevicePosition;

namespace {
std::shared_ptr<foundation::UserDefaults> freshDefaults(const char* name)
{
    // Every caller passes a different name ("fresh", "off", "handover", each version string,
    // "other"), so each gets a separate store.
    return foundation::UserDefaults::openForTesting(std::string("stabilization-tests-") + name);
}
} // namespace

TEST(StabilizationManagerTests, AFreshInstallationAnswersTrueAndStoresTheSwitch)
{
    auto defaults = freshDefaults("fresh");
    // Precondition: the key is absent, so the test sees the default being written on first use.
    ASSERT_FALSE(defaults->object("enableStabilization"));
    StabilizationManager manager(defaults);
    EXPECT_TRUE(manager.isStabilizationAvailable(AVCaptureDevicePosition::back));
    EXPECT_TRUE(manager.isStabilizationAvailable(AVCaptureDevicePosition::front));
    // Asking about availability is enough to persist the default switch.
    auto stored = defaults->object("enableStabilization");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->boolean(), true);
}

TEST(StabilizationManagerTests, SwitchingOffPublishesBeforeStoringAndLastsToTheNextLaunch)
{
    auto defaults = freshDefaults("off");
    {
        StabilizationManager manager(defaults);
        std::vector<std::pair<bool, bool>> seen; // published value, stored value at that moment
        auto subscription = manager.enableStabilizationPublisher().sink(
            [&](bool value) { seen.push_back({value, manager.enableStabilizationStore()}); });
        manager.setEnableStabilization(false);
        // Subscribing replays the current value {true, true}. Setting false then publishes while
        // the store still holds true ({false, true}), which shows the order: publish first, store
        // second.
        EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}}));
        EXPECT_FALSE(manager.isStabilizationAvailable(AVCaptureDevicePosition::back));
        EXPECT_FALSE(manager.isStabilizationAvailable(AVCaptureDevicePosition::front));
    }
    // The first manager's scope has ended, so this manager stands for a relaunch over the same
    // store.
    StabilizationManager nextLaunch(defaults);
    EXPECT_FALSE(nextLaunch.enableStabilization());
}

TEST(StabilizationManagerTests, WorkASubscriberHandsToAnotherThreadSeesTheNewValue)
{
    // The camera re-applies the switch on its session queue; that work may start before the write
    // has stored the value, and must not read the old one.
    StabilizationManager manager(freshDefaults("handover"));
    std::promise<void> started;
    std::future<bool> read;
    // dropFirst skips the replayed current value, so only the change starts the worker.
    auto subscription = manager.enableStabilizationPublisher().dropFirst().sink([&](bool) {
        read = std::async(std::launch::async, [&] {
            started.set_value();
            return manager.enableStabilization();
        });
        // Blocking here holds up setEnableStabilization until the worker runs, so its read races
        // the pending store. enableStabilization must already return false.
        started.get_future().wait(); // the other thread reads while the write is still under way
    });
    manager.setEnableStabilization(false);
    EXPECT_FALSE(read.get());
}

TEST(StabilizationManagerTests, OlderSystemsOnTheXSFamilyGetNoBackStabilisation)
{
    setenv("SIMULATOR_MODEL_IDENTIFIER", "iPhone11,8", 1); // an iPhone XR
    struct Case {
        const char* version;
        bool back, front;
    } cases[] = {{"13.7", false, true}, {"14.0", true, true}, {"17.0", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        setenv("BIVISTA_SYSTEMVERSION", c.version, 1);
        StabilizationManager manager(freshDefaults(c.version));
        EXPECT_EQ(manager.isStabilizationAvailable(AVCaptureDevicePosition::back), c.back);
        EXPECT_EQ(manager.isStabilizationAvailable(AVCaptureDevicePosition::front), c.front);
        manager.setEnableStabilization(false);
        // With the switch off, front is unavailable as well, whatever the version.
        EXPECT_FALSE(manager.isStabilizationAvailable(AVCaptureDevicePosition::front));
    }
    setenv("SIMULATOR_MODEL_IDENTIFIER", "iPhone12,1", 1); // an iPhone 11 follows the switch
    setenv("BIVISTA_SYSTEMVERSION", "13.0", 1);
    StabilizationManager other(freshDefaults("other"));
    // At 13.0, an earlier version than the failing 13.7 case, back is still available, so the
    // version rule applies only to the first model.
    EXPECT_TRUE(other.isStabilizationAvailable(AVCaptureDevicePosition::back));
    // Cleared so later tests in this process do not inherit the simulated model and version.
    unsetenv("BIVISTA_SYSTEMVERSION");
    unsetenv("SIMULATOR_MODEL_IDENTIFIER");
}
