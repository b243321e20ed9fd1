/*
 * Tests the dropFirst, removeDuplicates, share and receiveOn operators over Published and
 * PassthroughSubject sources. A HandScheduler stands in for deferred delivery, and a
 * CountingUpstream counts how often the upstream is subscribed and cancelled. Each test traces
 * values through an operator chain into sinks and compares the recorded vectors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CombineTestSupport.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/combine/Published.h"

using combine::AnyCancellable;
using combine::AnyPublisher;
using combine::PassthroughSubject;
using combine::Published;

namespace {

// An upstream that counts its live subscriptions.
struct CountingUpstream {
    // Source of the values; the tests send on it directly.
    PassthroughSubject<int> subject;
    int subscribed = 0;
    int cancelled = 0;
    AnyPublisher<int> publisher()
    {
        // Each subscription to the returned publisher increments subscribed and subscribes to the
        // subject. It returns a handle whose cancel increments cancelled and forwards the cancel;
        // inner is shared so the closure can own the inner handle.
        return AnyPublisher<int>([this](AnyPublisher<int>::Receive receive) {
            ++subscribed;
            auto inner = std::make_shared<AnyCancellable>(subject.sink(std::move(receive)));
            return AnyCancellable([this, inner] {
                ++cancelled;
                inner->cancel();
            });
        });
    }
};

} // namespace

TEST(OperatorTests, DropFirstSkipsTheCurrentValueOfEachSubscription)
{
    Published<int> property(0);
    std::vector<int> a, b;
    // dropFirst keeps its count per subscription: a drops its own initial 0, and b drops its own
    // initial 1, so b gets only 2.
    auto publisher = property.publisher().dropFirst();
    auto ha = publisher.sink([&](int v) { a.push_back(v); });
    property.set(1);
    auto hb = publisher.sink([&](int v) { b.push_back(v); });
    property.set(2);
    EXPECT_EQ(a, (std::vector<int>{1, 2}));
    EXPECT_EQ(b, std::vector<int>{2});

    std::vector<int> c;
    // dropFirst(2) skips the current value 2 and the set to 3, leaving only 4.
    auto hc = property.publisher().dropFirst(2).sink([&](int v) { c.push_back(v); });
    property.set(3);
    property.set(4);
    EXPECT_EQ(c, std::vector<int>{4});
}

TEST(OperatorTests, RemoveDuplicatesComparesWithThePreviousValueOfTheSubscription)
{
    PassthroughSubject<std::string> subject;
    std::vector<std::string> a, b;
    // The previous value is kept per subscription. For a, the five sends x x y x x yield x, y, x;
    // the later x repeats the last one and is dropped, then z passes.
    auto publisher = subject.removeDuplicates();
    auto ha = publisher.sink([&](const std::string& v) { a.push_back(v); });
    for (const char* v : {"x", "x", "y", "x", "x"})
        subject.send(v);
    // A new subscription has no previous value yet.
    auto hb = publisher.sink([&](const std::string& v) { b.push_back(v); });
    subject.send("x");
    subject.send("z");
    EXPECT_EQ(a, (std::vector<std::string>{"x", "y", "x", "z"}));
    EXPECT_EQ(b, (std::vector<std::string>{"x", "z"}));
}

TEST(OperatorTests, ShareMakesOneUpstreamSubscriptionWhileAnyoneListens)
{
    CountingUpstream upstream;
    // Both sinks share a single upstream subscription, as the counts show.
    auto shared = upstream.publisher().share();
    std::vector<int> a, b;
    auto ha = shared.sink([&](int v) { a.push_back(v); });
    auto hb = shared.sink([&](int v) { b.push_back(v); });
    EXPECT_EQ(upstream.subscribed, 1);
    upstream.subject.send(1);
    ha.cancel();
    upstream.subject.send(2);
    // After ha cancels, hb still listens, so the upstream stays connected.
    EXPECT_EQ(upstream.cancelled, 0);
    hb.cancel();
    // The last cancel disconnects the upstream, which also removes the subject's subscriber.
    EXPECT_EQ(upstream.cancelled, 1);
    EXPECT_EQ(upstream.subject.subscriberCount(), 0u);
    EXPECT_EQ(a, std::vector<int>{1});
    EXPECT_EQ(b, (std::vector<int>{1, 2}));

    // A later subscriber connects again.
    auto hc = shared.sink([&](int v) { a.push_back(v); });
    upstream.subject.send(3);
    // hc caused a second upstream subscription.
    EXPECT_EQ(upstream.subscribed, 2);
    EXPECT_EQ(a, (std::vector<int>{1, 3}));
}

TEST(OperatorTests, SharedPublishedValueReachesTheFirstSubscriberOnly)
{
    Published<int> property(5);
    auto shared = property.publisher().share();
    std::vector<int> a, b;
    // The first sink connects upstream and receives the current value 5 synchronously. b joins the
    // existing connection and so waits for 6.
    auto ha = shared.sink([&](int v) { a.push_back(v); });
    auto hb = shared.sink([&](int v) { b.push_back(v); });
    property.set(6);
    EXPECT_EQ(a, (std::vector<int>{5, 6}));
    EXPECT_EQ(b, std::vector<int>{6});
}

TEST(OperatorTests, ShareThenDropFirstAndRemoveDuplicatesPassOnlyChanges)
{
    // The stabilisation switch's chain: the current value is dropped, repeats are ignored.
    Published<bool> property(true);
    std::vector<bool> seen;
    // dropFirst removes only the current value true. The sets true, false, false, true, true then
    // pass removeDuplicates as true, false, true.
    auto handle = property.publisher().share().dropFirst().removeDuplicates().sink([&](bool v) { seen.push_back(v); });
    for (bool v : {true, false, false, true, true})
        property.set(v);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST(OperatorTests, ReceiveOnDefersDeliveryToTheSchedulerInOrder)
{
    combine_test::HandScheduler scheduler;
    Published<int> property(1);
    std::vector<std::pair<int, int>> seen; // (delivered, read back)
    auto handle = property.publisher().receiveOn(scheduler.scheduler()).sink([&](int v) {
        // Pairs the delivered value with the property's value at delivery time.
        seen.emplace_back(v, property.value());
    });
    EXPECT_TRUE(seen.empty()); // not even the current value arrives synchronously
    property.set(2);
    EXPECT_TRUE(seen.empty());
    scheduler.runAll();
    // Delivered on a later turn, the handler reads the value it was given.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    property.set(3);
    property.set(4);
    // Each set enqueued one work item.
    EXPECT_EQ(scheduler.pending(), 2u);
    scheduler.runAll();
    // {3, 4}: when 3 is delivered, the property already holds 4.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {3, 4}, {4, 4}}));
}

TEST(OperatorTests, ReceiveOnDropsWhatIsPendingWhenCancelled)
{
    combine_test::HandScheduler scheduler;
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owned;
    // owned is captured by value. After the reset the closure is its only owner, so watch expiring
    // proves that cancel destroyed the closure.
    AnyCancellable handle = subject.receiveOn(scheduler.scheduler()).sink([&seen, owned](int v) { seen.push_back(v); });
    owned.reset();
    subject.send(1);
    subject.send(2);
    handle.cancel();
    EXPECT_TRUE(watch.expired());
    subject.send(3);
    scheduler.runAll();
    EXPECT_TRUE(seen.empty());
    // Cancel also removed the subscription from the subject.
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(OperatorTests, ReceiveOnSubscriberMayCancelItselfOnDelivery)
{
    combine_test::HandScheduler scheduler;
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    AnyCancellable handle;
    // Both values are queued before runAll. Cancelling inside the first delivery discards the
    // second.
    handle = subject.receiveOn(scheduler.scheduler()).sink([&](int v) {
        seen.push_back(v);
        handle.cancel();
    });
    subject.send(1);
    subject.send(2);
    scheduler.runAll();
    EXPECT_EQ(seen, std::vector<int>{1});
}
