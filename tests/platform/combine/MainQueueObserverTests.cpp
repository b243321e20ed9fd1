// The main-queue bridge: values, notifications and preference writes from any thread reach the
// callback on the main thread, in order, and never after the handle was cancelled there.

#include "platform/combine/MainQueueObserver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/combine/PassthroughSubject.h"
#include "platform/foundation/ManualRunLoop.h"

using combine::AnyCancellable;
using combine::Duplicates;
using combine::MainQueueObserver;
using foundation::PropertyList;

namespace {

// What a callback saw, and whether every call ran on the main thread.
template <class T>
struct Seen {
    // Values in the order the callback received them.
    std::vector<T> values;
    // ANDed with the main-thread check on every call.
    bool allOnMain = true;

    auto recorder()
    {
        // The recorder captures this, so the Seen must outlive any handle that uses it; each test
        // declares its Seen before the handle.
        return [this](const T& value) {
            allOnMain = allOnMain && foundation::isMainThread();
            values.push_back(value);
        };
    }
};

} // namespace

TEST(MainQueueObserverTests, PublishedValuesFromAnotherThreadArriveOnTheMainThreadInOrder)
{
    foundation::ManualRunLoop loop;
    combine::Published<int> property(-1);
    Seen<int> seen;
    // Observing a Published also delivers its current value -1, but that value too goes through
    // the main queue.
    auto handle = MainQueueObserver::observe(property, seen.recorder());
    // Not even the current value arrives inside the call.
    EXPECT_TRUE(seen.values.empty());
    std::thread sender([&] {
        for (int i = 0; i < 200; ++i)
            property.set(i);
    });
    sender.join();
    // All 200 sets ran on the other thread, yet nothing arrives until the main loop runs.
    EXPECT_EQ(seen.values.size(), 0u);
    loop.runUntilIdle();
    // 201 values are the initial -1 plus 200 assignments. So index 0 holds -1 and index 200 holds
    // 199, which gives i - 1.
    ASSERT_EQ(seen.values.size(), 201u);
    for (int i = 0; i <= 200; ++i)
        EXPECT_EQ(seen.values[i], i - 1);
    EXPECT_TRUE(seen.allOnMain);
}

TEST(MainQueueObserverTests, NoCallAfterCancelOnTheMainThreadNotEvenForWaitingValues)
{
    foundation::ManualRunLoop loop;
    combine::PassthroughSubject<int> subject;
    Seen<int> seen;
    // released is moved into the closure, which then holds the only strong reference. watch
    // therefore expires exactly when the closure is destroyed.
    auto released = std::make_shared<int>(0);
    std::weak_ptr<int> watch = released;
    auto handle = MainQueueObserver::observe(subject, [&seen, held = std::move(released)](int v) { seen.values.push_back(v); });

    std::thread([&] {
        subject.send(1);
        subject.send(2);
    }).join();
    handle.cancel(); // both values are waiting on the main queue by now
    EXPECT_TRUE(watch.expired()) << "the closure is released at cancel";
    // Sent after cancel, so this value must be neither queued nor delivered.
    subject.send(3);
    loop.runUntilIdle();
    // Neither the two values already waiting nor the 3 reach the callback: cancelling on the main
    // thread discards queued deliveries.
    EXPECT_TRUE(seen.values.empty());
}

TEST(MainQueueObserverTests, ACallbackThatCancelsItselfIsNotCalledAgain)
{
    foundation::ManualRunLoop loop;
    combine::PassthroughSubject<int> subject;
    std::vector<int> seen;
    AnyCancellable handle;
    // All three values are queued before the loop runs. The first delivery cancels, so 1 and 2 are
    // discarded even though they were already waiting.
    handle = MainQueueObserver::observe(subject, [&](int v) {
        seen.push_back(v);
        handle.cancel();
    });
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            subject.send(i);
    }).join();
    loop.runUntilIdle();
    EXPECT_EQ(seen, std::vector<int>{0});
}

TEST(MainQueueObserverTests, DuplicatesAreDeliveredUnlessAskedToDropThem)
{
    foundation::ManualRunLoop loop;
    // The initial value is also the first delivery to both observers.
    combine::Published<std::string> route(std::string("iPhone Microphone"));
    Seen<std::string> every, changes;
    auto a = MainQueueObserver::observe(route, every.recorder());
    // Duplicates::drop suppresses a value only when it equals the one this observer received just
    // before.
    auto b = MainQueueObserver::observe(route, Duplicates::drop, changes.recorder());
    std::thread([&] {
        for (const char* name : {"iPhone Microphone", "Headset", "Headset", "iPhone Microphone"})
            route.set(name);
    }).join();
    loop.runUntilIdle();
    // every gets the initial value plus all four sets, repeats included.
    EXPECT_EQ(every.values, (std::vector<std::string>{"iPhone Microphone", "iPhone Microphone", "Headset", "Headset",
                                "iPhone Microphone"}));
    // Only consecutive equals go: a value may come back after another.
    EXPECT_EQ(changes.values, (std::vector<std::string>{"iPhone Microphone", "Headset", "iPhone Microphone"}));
    EXPECT_TRUE(changes.allOnMain);
}

TEST(MainQueueObserverTests, NotificationsPostedOnAnotherThreadArriveOnTheMainThread)
{
    foundation::ManualRunLoop loop;
    foundation::NotificationCenter center;
    std::vector<std::string> seen;
    bool onMain = true;
    auto handle = MainQueueObserver::observe(center, "appHasError", [&](const foundation::Notification& n) {
        onMain = onMain && foundation::isMainThread();
        const auto* text = n.value<std::string>("error");
        seen.push_back(text ? *text : "?");
    });
    std::thread([&] {
        center.post("appHasError", nullptr, {{"error", std::string("first")}});
        // A post with another name is not delivered.
        center.post("orientationDidChange");
        center.post("appHasError", nullptr, {{"error", std::string("second")}});
    }).join();
    EXPECT_TRUE(seen.empty());
    loop.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(onMain);

    // This post is queued before cancel, and cancel must drop it, so seen stays at 2.
    std::thread([&] { center.post("appHasError", nullptr, {{"error", std::string("late")}}); }).join();
    handle.cancel();
    loop.runUntilIdle();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(MainQueueObserverTests, APreferenceKeyGivesItsValueThenWritesFromAnyThread)
{
    foundation::ManualRunLoop loop;
    auto defaults = foundation::UserDefaults::openForTesting("main-queue-observer-tests");
    defaults->set("enableTeleprompter", PropertyList(false));
    Seen<std::optional<PropertyList>> every, changes;
    // A preference observation delivers the key's current value false first, then each write to
    // that key, as an optional PropertyList.
    auto a = MainQueueObserver::observe(defaults, "enableTeleprompter", every.recorder());
    auto b = MainQueueObserver::observe(defaults, "enableTeleprompter", Duplicates::drop, changes.recorder());
    std::thread([&] {
        defaults->set("enableTeleprompter", PropertyList(true));
        defaults->set("enableTeleprompter", PropertyList(true));
        defaults->set("textPrompt", PropertyList("unrelated"));
        // Removing the key yields nullopt; the write to textPrompt yields nothing for this key.
        defaults->removeObject("enableTeleprompter");
    }).join();
    EXPECT_TRUE(every.values.empty());
    loop.runUntilIdle();
    using Value = std::optional<PropertyList>;
    EXPECT_EQ(every.values, (std::vector<Value>{PropertyList(false), PropertyList(true), PropertyList(true), std::nullopt}));
    // changes loses only the second true, which repeats the value just before it.
    EXPECT_EQ(changes.values, (std::vector<Value>{PropertyList(false), PropertyList(true), std::nullopt}));
    EXPECT_TRUE(every.allOnMain && changes.allOnMain);
}
