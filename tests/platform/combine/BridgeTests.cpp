// The main run loop and queues as schedulers, and the notification and preference publishers.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/combine/NotificationPublisher.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/combine/PreferencePublisher.h"
#include "platform/combine/Published.h"
#include "platform/foundation/ManualRunLoop.h"

using combine::AnyCancellable;
using foundation::PropertyList;

// Each subscription is given the current value 1 when it subscribes, but receiveOn defers it. The
// expected order "loop 1", "queue 1", "loop 2", "queue 2" shows that the run loop and the main
// queue are drained in the order work was enqueued, interleaved rather than grouped by scheduler.
TEST(SchedulerBridgeTests, MainRunLoopAndMainQueueDeliverOnALaterTurnInOrder)
{
    // The loop exists before any subscription, so deferred deliveries have somewhere to wait. Only
    // runUntilIdle on this thread hands them to the sinks.
    foundation::ManualRunLoop loop;
    combine::Published<int> property(1);
    std::vector<std::string> seen;
    auto viaLoop = property.publisher().receiveOn(foundation::RunLoop::main()).sink([&](int v) {
        seen.push_back("loop " + std::to_string(v));
    });
    auto viaQueue = property.publisher().receiveOn(foundation::DispatchQueue::main()).sink([&](int v) {
        seen.push_back("queue " + std::to_string(v));
    });
    // Sent on the main thread itself, and still nothing arrives inside the call.
    property.set(2);
    EXPECT_TRUE(seen.empty());
    // Drains the waiting deliveries; seen fills only here.
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"loop 1", "queue 1", "loop 2", "queue 2"}));
}

TEST(SchedulerBridgeTests, ValuesFromAnotherThreadArriveOnTheMainLoopInOrder)
{
    foundation::ManualRunLoop loop;
    combine::PassthroughSubject<int> subject;
    std::vector<int> seen;
    bool onMain = true;
    // Each call ANDs the main-thread check into onMain, so onMain stays true only if every one of
    // the 100 deliveries ran on the main thread.
    auto handle = subject.receiveOn(combine::AnyScheduler::mainQueue()).sink([&](int v) {
        onMain = onMain && foundation::isMainThread();
        seen.push_back(v);
    });
    std::thread sender([&] {
        for (int i = 0; i < 100; ++i)
            subject.send(i);
    });
    // Joining first guarantees all 100 sends have been queued before the check that nothing has
    // arrived yet.
    sender.join();
    EXPECT_TRUE(seen.empty());
    loop.runUntilIdle();
    ASSERT_EQ(seen.size(), 100u);
    // The hop across threads keeps the send order: seen[i] must equal i for each of the 100
    // values.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(onMain);
}

TEST(NotificationPublisherTests, DeliversPostsOfItsNameUntilCancelled)
{
    foundation::NotificationCenter center;
    std::vector<std::string> seen;
    // Only posts named "ping" reach the sink. A post without a string "text" entry would be
    // recorded as "?".
    AnyCancellable handle = combine::notificationPublisher(center, "ping").sink([&](const foundation::Notification& n) {
        const auto* text = n.value<std::string>("text");
        seen.push_back(text ? *text : "?");
    });
    center.post("ping", nullptr, {{"text", std::string("one")}});
    // A differently named post is filtered out, so "other" never appears.
    center.post("pong", nullptr, {{"text", std::string("other")}});
    center.post("ping", nullptr, {{"text", std::string("two")}});
    handle.cancel();
    // Posted after cancel, so "three" must not be recorded.
    center.post("ping", nullptr, {{"text", std::string("three")}});
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

TEST(NotificationPublisherTests, SubscriberMayCancelItselfWhileNotified)
{
    foundation::NotificationCenter center;
    int calls = 0;
    AnyCancellable handle;
    // The handle is declared before it is assigned, so the closure can capture it by reference.
    // Cancelling from inside the first notification keeps the second post away, which leaves calls
    // at 1.
    handle = combine::notificationPublisher(center, "ping").sink([&](const foundation::Notification&) {
        ++calls;
        handle.cancel();
    });
    center.post("ping");
    center.post("ping");
    EXPECT_EQ(calls, 1);
}

TEST(PreferencePublisherTests, GivesTheCurrentValueThenEveryWrite)
{
    // A store opened for testing under its own name, so these writes stay apart from the other
    // tests' defaults.
    auto defaults = foundation::UserDefaults::openForTesting("combine-preference-tests");
    defaults->set("enableTeleprompter", PropertyList(true));
    std::vector<std::string> seen;
    // Labels a delivered value: nullopt (key absent) becomes "none", a boolean becomes "true" or
    // "false", anything else becomes "other".
    auto describe = [](const std::optional<PropertyList>& v) {
        if (!v)
            return std::string("none");
        return v->isBoolean() ? std::string(*v == PropertyList(true) ? "true" : "false") : std::string("other");
    };
    AnyCancellable handle = combine::preferencePublisher(defaults, "enableTeleprompter")
                                .sink([&](const std::optional<PropertyList>& v) { seen.push_back(describe(v)); });
    // The current value arrives synchronously, inside the sink call.
    EXPECT_EQ(seen, std::vector<std::string>{"true"});
    defaults->set("enableTeleprompter", PropertyList(false));
    // An equal value written again is still published; both "false" entries are expected.
    defaults->set("enableTeleprompter", PropertyList(false));
    // A write to another key publishes nothing for this key.
    defaults->set("textPrompt", PropertyList("unrelated"));
    // Removing the key publishes nullopt, recorded as "none".
    defaults->removeObject("enableTeleprompter");
    handle.cancel();
    // Written after cancel, so this true is not recorded.
    defaults->set("enableTeleprompter", PropertyList(true));
    EXPECT_EQ(seen, (std::vector<std::string>{"true", "false", "false", "none"}));

    std::vector<std::string> later;
    // The third argument false suppresses the initial value, so later stays empty until the next
    // write.
    auto withoutInitial = combine::preferencePublisher(defaults, "enableTeleprompter", false)
                              .sink([&](const std::optional<PropertyList>& v) { later.push_back(describe(v)); });
    EXPECT_TRUE(later.empty());
    defaults->set("enableTeleprompter", PropertyList(false));
    EXPECT_EQ(later, std::vector<std::string>{"false"});
}
