/*
 * Tests MigrationManager. migrate runs a named block only once, records that under
 * "migration-<name>" in the standard user defaults, and posts started and completed notifications
 * with the manager as sender. performMigration runs the block whatever the flag says. In
 * background mode, migrate returns before the block starts, and the block runs on the global
 * background queue. Listener records each notification name and sender under a mutex, because
 * background notifications arrive from another thread.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "Kykit2/services/MigrationManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

using namespace kykit;

namespace {

// Every notification of the migration, in order, with the sender.
struct Listener {
    // One Listener observes only the started and completed notifications of a single migration
    // name.
    explicit Listener(const Migration::Name& name)
    {
        auto& center = foundation::NotificationCenter::defaultCenter();
        for (const auto& n : {name.startedNotificationName(), name.completedNotificationName()})
            tokens.push_back(center.addObserver(n, [this](const foundation::Notification& note) {
                std::lock_guard lock(mutex);
                events.push_back(note.name);
                senders.push_back(note.object.get());
            }));
    }
    // Hands out a copy taken under the lock, so a caller never reads the vector while another
    // thread appends.
    std::vector<std::string> seen()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<const void*> senders;
    std::vector<foundation::ObserverToken> tokens;
};

} // namespace

TEST(MigrationManagerTests, NamesAndKeys)
{
    EXPECT_EQ(Migration::Name("v2").persistentKey(), "migration-v2");
    EXPECT_EQ(Migration::Name("v2").startedNotificationName(), "migration-v2-started");
    // An empty name still gets the prefix, giving a trailing hyphen, and "migration--completed"
    // for the notification.
    EXPECT_EQ(Migration::Name("").persistentKey(), "migration-");
    EXPECT_EQ(Migration::Name("").completedNotificationName(), "migration--completed");
}

TEST(MigrationManagerTests, RunsOnceAndRecordsTheFlagBeforeCompletion)
{
    Migration::Name name("once");
    auto defaults = foundation::UserDefaults::standard();
    // The flag is reset to false so a run left in the same defaults cannot make the first call
    // below skip its work.
    defaults->set("migration-once", foundation::PropertyList(false));
    Listener listener(name);
    std::vector<std::string> order;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(name.completedNotificationName(),
        [&](const foundation::Notification&) { order.push_back(defaults->object("migration-once") == foundation::PropertyList(true) ? "flag set" : "no flag"); });
    int runs = 0;
    auto manager = MigrationManager::shared();
    manager->migrate(name, MigrationMode::foreground, [&] { order.push_back("work"); ++runs; });
    // Both of these later calls find the flag set and do nothing, in background mode as well as
    // foreground, so runs stays at 1.
    manager->migrate(name, MigrationMode::foreground, [&] { ++runs; });
    manager->migrate(name, MigrationMode::inBackground, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"work", "flag set"}));
    EXPECT_EQ(listener.seen(), (std::vector<std::string>{"migration-once-started", "migration-once-completed"}));
    // The sender of the started notification must be the shared manager itself.
    EXPECT_EQ(listener.senders[0], manager.get());

    // performMigration ignores the flag.
    manager->performMigration(name, [&] { ++runs; });
    EXPECT_EQ(runs, 2);
    // The forced run posts both notifications again: 2 earlier plus 2 gives 4.
    EXPECT_EQ(listener.seen().size(), 4u);
}

TEST(MigrationManagerTests, BackgroundRunReturnsBeforeTheWorkStarts)
{
    Migration::Name name("background");
    Listener listener(name);
    std::promise<void> release;
    std::atomic<bool> ran{false};
    // The shared future is copied into the block, so it can wait until the test releases it.
    MigrationManager::shared()->migrate(name, MigrationMode::inBackground, [&, released = release.get_future().share()] {
        released.wait();
        ran = true;
    });
    // The work is held until released, so only the started notification can have been posted.
    EXPECT_FALSE(ran);
    // The started notification may or may not have been posted yet, but completed cannot be, so at
    // most 1.
    EXPECT_LE(listener.seen().size(), 1u);
    release.set_value();
    // The background work runs on the global pool: once the pool is idle it has completed.
    foundation::ManualRunLoop::drain(*foundation::DispatchQueue::global(foundation::QualityOfService::background));
    EXPECT_EQ(listener.seen().size(), 2u);
    EXPECT_TRUE(ran);
    // A background run also records the flag, once the work is done.
    EXPECT_EQ(foundation::UserDefaults::standard()->object(name.persistentKey()), foundation::PropertyList(true));
}
