/*
 * Tests the notification centre's delivery rules: filtering by name and sender, userInfo values
 * fetched by type, the token that holds a registration, and observers that remove, add, post or
 * throw during a post. Observers without a queue run synchronously inside post, in registration
 * order. Observers given a queue run later on that queue, and the tests drive them by suspending,
 * resuming and draining. A real-time test checks that removal waits for a running call, and the
 * last test uses the process-wide default centre.
 */
#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/RunLoop.h"
#include "support/LogCapture.h"

using namespace foundation;
using testing_support::LogCapture;

namespace {

// Each test gets a fresh centre and a log of calls stored as "tag:name" strings.
class NotificationCenterTests : public testing::Test {
protected:
    NotificationCenter center;
    std::vector<std::string> calls;

    NotificationCenter::Block record(std::string tag)
    {
        // Captures this, so the block must not outlive the fixture; tokens declared in a test body
        // are destroyed before the fixture's members.
        return [this, tag = std::move(tag)](const Notification& n) { calls.push_back(tag + ":" + n.name); };
    }
};

} // namespace

TEST_F(NotificationCenterTests, DeliversSynchronouslyInRegistrationOrderByName)
{
    auto a = center.addObserver("ping", record("a"));
    // An empty name observes every name, so "any" is called for both ping and pong, in its
    // registration place.
    auto any = center.addObserver("", record("any"));
    auto b = center.addObserver("ping", record("b"));
    auto other = center.addObserver("pong", record("other"));
    center.post("ping");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:ping", "any:ping", "b:ping"}));
    calls.clear();
    center.post("pong");
    EXPECT_EQ(calls, (std::vector<std::string>{"any:pong", "other:pong"}));
}

TEST_F(NotificationCenterTests, FiltersBySender)
{
    auto sender = std::make_shared<int>(1);
    auto stranger = std::make_shared<int>(2);
    // Registered with a sender, so only posts whose object is that same pointer reach it. The
    // queue is null, and the expectations below show that delivery is synchronous.
    auto fromSender = center.addObserver("changed", sender.get(), nullptr, record("sender"));
    auto fromAnyone = center.addObserver("changed", record("anyone"));

    struct Case {
        std::shared_ptr<void> object;
        std::vector<std::string> expected;
    } cases[] = {
        {sender, {"sender:changed", "anyone:changed"}},
        {stranger, {"anyone:changed"}},
        {nullptr, {"anyone:changed"}},
    };
    // A post with a different object, or with none, reaches only the observer that has no sender.
    for (const auto& c : cases) {
        calls.clear();
        center.post("changed", c.object);
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(NotificationCenterTests, CarriesAnyUserInfoValue)
{
    const NSError error("Domain", 7);
    std::optional<Notification> seen;
    auto token = center.addObserver("appHasError", [&](const Notification& n) { seen = n; });
    auto object = std::make_shared<std::string>("manager");
    // One post carries userInfo values of three different types: an error, an int and a string.
    center.post("appHasError", object, {{"error", error}, {"points", 12}, {"text", std::string("x")}});
    ASSERT_TRUE(seen);
    ASSERT_NE(seen->value<NSError>("error"), nullptr);
    EXPECT_EQ(*seen->value<NSError>("error"), error);
    ASSERT_NE(seen->value<int>("points"), nullptr);
    EXPECT_EQ(*seen->value<int>("points"), 12);
    EXPECT_EQ(seen->value<double>("points"), nullptr) << "a value of another type is absent, not converted";
    EXPECT_EQ(seen->value<int>("missing"), nullptr);
    EXPECT_EQ(seen->object.get(), object.get());
}

TEST_F(NotificationCenterTests, TokenLifetimeIsTheRegistration)
{
    ObserverToken kept;
    {
        auto token = center.addObserver("n", record("t"));
        EXPECT_TRUE(token.isActive());
        kept = std::move(token);
        // Moving hands the registration over and leaves the source inactive.
        EXPECT_FALSE(token.isActive());
    } // the moved-from token removes nothing
    center.post("n");
    EXPECT_EQ(calls.size(), 1u);
    // A second remove does nothing, and the call count stays at one.
    kept.remove();
    kept.remove();
    center.post("n");
    EXPECT_EQ(calls.size(), 1u);

    // A token may outlive its centre.
    auto lost = std::make_unique<NotificationCenter>();
    auto orphan = lost->addObserver("n", [](const Notification&) {});
    lost.reset();
    // Removing after the centre is gone must not touch it.
    orphan.remove();
}

TEST_F(NotificationCenterTests, RemovalDuringDeliveryIsHonouredAtOnce)
{
    ObserverToken second;
    ObserverToken self;
    auto first = center.addObserver("n", [&](const Notification&) {
        calls.push_back("first");
        second.remove();
    });
    self = center.addObserver("n", [&](const Notification&) {
        calls.push_back("self");
        self.remove();
    });
    second = center.addObserver("n", record("second"));
    // In the first post, first removes second before second's turn, so second is never called, and
    // self removes itself. The second post therefore calls only first.
    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self", "first"}));
}

TEST_F(NotificationCenterTests, ObserversMayPostAndAddWhileBeingCalled)
{
    std::vector<ObserverToken> added;
    auto outer = center.addObserver("outer", [&](const Notification&) {
        calls.push_back("outer");
        // The observer added here is for "outer", yet it is not called in the post already
        // running; the nested post of "inner" completes inside this observer.
        added.push_back(center.addObserver("outer", record("late")));
        center.post("inner");
    });
    auto inner = center.addObserver("inner", record("inner"));
    center.post("outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner:inner"})) << "an observer added during a post waits for the next";
    calls.clear();
    added.clear(); // removes "late" before it would add another
    center.post("inner");
    EXPECT_EQ(calls, (std::vector<std::string>{"inner:inner"}));
}

TEST_F(NotificationCenterTests, AThrowingObserverDoesNotStopTheOthers)
{
    auto capture = LogCapture::install();
    // The centre catches the exception, logs it with the notification name and the message, and
    // goes on to the next observer.
    auto bad = center.addObserver("n", [](const Notification&) { throw std::runtime_error("bad observer"); });
    auto good = center.addObserver("n", record("good"));
    center.post("n");
    EXPECT_EQ(calls, std::vector<std::string>{"good:n"});
    EXPECT_TRUE(capture->contains("An observer of n threw: bad observer"));
    capture->uninstall();
}

TEST_F(NotificationCenterTests, QueueObserverIsCalledLaterOnItsQueue)
{
    auto queue = DispatchQueue::create("observer");
    std::atomic<int> onQueue{0};
    auto token = center.addObserver("n", nullptr, queue, [&](const Notification& n) {
        // Counts a call only if it runs on its queue and sees i equal to the calls so far, so both
        // the thread and the posting order are checked.
        if (queue->isCurrent() && *n.value<int>("i") == onQueue.load())
            ++onQueue;
    });
    queue->suspend(); // proves the post does not wait for the observer
    center.post("n", nullptr, {{"i", 0}});
    center.post("n", nullptr, {{"i", 1}});
    EXPECT_EQ(onQueue, 0);
    queue->resume();
    // Draining runs the deliveries the two posts queued.
    ManualRunLoop::drain(*queue);
    EXPECT_EQ(onQueue, 2);

    // Removed before its turn came: dropped.
    queue->suspend();
    center.post("n", nullptr, {{"i", 2}});
    // Removed while its delivery was still queued: once the queue resumes, the observer is not
    // called.
    token.remove();
    queue->resume();
    ManualRunLoop::drain(*queue);
    EXPECT_EQ(onQueue, 2);
}

TEST_F(NotificationCenterTests, MainQueueObserverRunsOnTheMainLoop)
{
    ManualRunLoop loop;
    bool onMain = false;
    auto token = center.addObserver("n", nullptr, DispatchQueue::main(), [&](const Notification&) { onMain = isMainThread(); });
    auto poster = DispatchQueue::create("poster");
    poster->async([&] { center.post("n"); });
    // The post happens on the poster queue, so the main-queue observer can run only while the loop
    // drains.
    loop.drain({poster});
    EXPECT_TRUE(onMain);
}

// Real time: whether remove() waits can only be seen by giving a wrong one time to show itself.
TEST(NotificationCenterE2ETests, RemovalWaitsForACallRunningOnAnotherThread)
{
    NotificationCenter center;
    std::mutex mutex;
    std::condition_variable changed;
    bool removed = false;
    bool removedWhileRunning = false;
    std::promise<void> entered;
    auto token = center.addObserver("n", [&](const Notification&) {
        // Tells the main thread that the call is under way before it removes the observer.
        entered.set_value();
        std::unique_lock lock(mutex);
        // A remove() that did not wait would return meanwhile.
        removedWhileRunning = changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return removed; });
    });
    std::thread poster([&] { center.post("n"); });
    entered.get_future().wait();
    // This must block until the observer returns. Since removed is set only afterwards, the
    // observer's 300 ms wait times out and returns false.
    token.remove();
    {
        std::lock_guard lock(mutex);
        removed = true;
    }
    changed.notify_all();
    poster.join();
    EXPECT_FALSE(removedWhileRunning);
}

TEST(NotificationCenterDefaultTests, DefaultCenterIsOneForTheProcess)
{
    // Both calls return the same address: there is one centre for the process.
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    // The token is a local, so leaving the test removes this registration from the shared centre;
    // its block captures calls by reference.
    auto token = NotificationCenter::defaultCenter().addObserver("rewardPointsDidChange", [&](const Notification& n) {
        calls += *n.value<int>("RewardPoints");
    });
    NotificationCenter::defaultCenter().post("rewardPointsDidChange", nullptr, {{"RewardPoints", 5}});
    EXPECT_EQ(calls, 5);
}
