/*
 * Tests PassthroughSubject delivery and subscription lifetime: no replay to new subscribers,
 * copies that share one subject, cancelling or destroying handles from inside a notification, and
 * release of the closure when its handle is destroyed or reassigned. subscriberCount and weak_ptr
 * watches confirm the removals.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/combine/PassthroughSubject.h"

using combine::AnyCancellable;
using combine::PassthroughSubject;

TEST(PassthroughSubjectTests, NewSubscriberWaitsForTheNextSend)
{
    PassthroughSubject<void> subject;
    // Sent with no subscriber, so this value is lost.
    subject.send();
    int calls = 0;
    auto handle = subject.sink([&] { ++calls; });
    EXPECT_EQ(calls, 0);
    subject.send();
    subject.send();
    EXPECT_EQ(calls, 2);
}

TEST(PassthroughSubjectTests, CopiesShareOneSubject)
{
    PassthroughSubject<int> subject;
    auto copy = subject;
    std::vector<int> seen;
    auto handle = copy.sink([&](int v) { seen.push_back(v); });
    subject.send(5);
    EXPECT_EQ(seen, std::vector<int>{5});
}

TEST(PassthroughSubjectTests, SubscriberMayCancelItselfAndOthersWhileNotified)
{
    PassthroughSubject<int> subject;
    std::vector<std::string> calls;
    AnyCancellable first, second, third;
    first = subject.sink([&](int v) {
        calls.push_back("first " + std::to_string(v));
        first.cancel();  // itself
        second.cancel(); // one that has not been called yet in this send
    });
    second = subject.sink([&](int v) { calls.push_back("second " + std::to_string(v)); });
    third = subject.sink([&](int v) { calls.push_back("third " + std::to_string(v)); });
    subject.send(1);
    subject.send(2);
    // second was cancelled by first before its turn in send 1, so it is skipped. first runs once,
    // and only third remains subscribed.
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "third 1", "third 2"}));
    EXPECT_EQ(subject.subscriberCount(), 1u);
}

TEST(PassthroughSubjectTests, SubscriberMayDestroyItsOwnHandleWhileNotified)
{
    PassthroughSubject<void> subject;
    std::set<AnyCancellable> handles;
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owned;
    // store puts the handle into the set. The closure then clears the set, destroying its own
    // handle while it runs.
    subject.sink([&handles, owned] { ++*owned; handles.clear(); }).store(handles);
    owned.reset();
    subject.send();
    subject.send();
    EXPECT_TRUE(handles.empty());
    // The closure (and what it captured) is gone once its call returned.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(PassthroughSubjectTests, DestroyingAHandleCancelsAndReleasesTheSubscriber)
{
    PassthroughSubject<int> subject;
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owned;
    std::set<AnyCancellable> handles;
    subject.sink([owned](int v) { *owned += v; }).store(handles);
    subject.sink([owned](int v) { *owned += 10 * v; }).store(handles);
    subject.send(1);
    // 11 = 1 from the first closure plus 10 * 1 from the second.
    EXPECT_EQ(*owned, 11);
    EXPECT_EQ(handles.size(), 2u);
    owned.reset();
    // The two stored closures still hold owned.
    EXPECT_FALSE(watch.expired());
    handles.clear();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(PassthroughSubjectTests, AssigningAHandleCancelsTheOldSubscription)
{
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    AnyCancellable handle = subject.sink([&](int v) { seen.push_back(v); });
    // Reassigning destroys the first handle and so cancels it; only 100 + 1 is recorded.
    handle = subject.sink([&](int v) { seen.push_back(100 + v); });
    subject.send(1);
    EXPECT_EQ(seen, std::vector<int>{101});
    EXPECT_EQ(subject.subscriberCount(), 1u);
}
