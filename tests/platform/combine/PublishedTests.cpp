/*
 * Tests Published. Each subscriber gets the current value on subscribe, then every assignment
 * including equal ones, delivered before the stored value changes. A subscriber added during a
 * notification starts with the new value, handles survive the property, and value() read
 * concurrently with set returns whole values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/combine/Published.h"

using combine::AnyCancellable;
using combine::Published;

TEST(PublishedTests, SubscriberReadsTheOldValueWhileNotified)
{
    Published<int> property(1);
    std::vector<std::pair<int, int>> seen; // (delivered, read back)
    auto handle = property.publisher().sink([&](int value) { seen.emplace_back(value, property.value()); });
    property.set(2);
    property.set(3);
    // Subscribing records (1,1). set(2) delivers 2 while value() still reads 1, and set(3)
    // delivers 3 while it still reads 2.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 2}}));
    EXPECT_EQ(property.value(), 3);
}

TEST(PublishedTests, LateSubscriberGetsExactlyTheCurrentValueThenLaterOnes)
{
    Published<std::string> property("a");
    property.set("b");
    property.set("c");
    property.set("d");
    std::vector<std::string> seen;
    auto handle = property.publisher().sink([&](const std::string& value) { seen.push_back(value); });
    // Only "d" arrives, none of the earlier assignments.
    EXPECT_EQ(seen, std::vector<std::string>{"d"});
    property.set("e");
    EXPECT_EQ(seen, (std::vector<std::string>{"d", "e"}));
}

TEST(PublishedTests, EveryAssignmentPublishesAnEqualValueToo)
{
    Published<bool> property(false);
    int calls = 0;
    auto handle = property.publisher().sink([&](bool) { ++calls; });
    property.set(false);
    property.set(false);
    property.set(true);
    EXPECT_EQ(calls, 4); // the current value, then three assignments
}

TEST(PublishedTests, SubscriberJoiningDuringANotificationStartsWithTheNewValue)
{
    Published<int> property(1);
    AnyCancellable late;
    std::vector<int> lateSeen;
    auto first = property.publisher().sink([&](int value) {
        // The !late check makes exactly one late subscription, created while 2 is being delivered.
        if (value == 2 && !late)
            late = property.publisher().sink([&](int v) { lateSeen.push_back(v); });
    });
    property.set(2);
    property.set(3);
    // Nothing is missed and nothing is repeated: the new value first, then the next assignment.
    EXPECT_EQ(lateSeen, (std::vector<int>{2, 3}));
}

TEST(PublishedTests, SubscriptionsOutliveTheProperty)
{
    std::vector<int> seen;
    AnyCancellable handle;
    {
        Published<int> property(7);
        handle = property.publisher().sink([&](int value) { seen.push_back(value); });
    }
    // The property was destroyed at the end of the scope; cancelling the handle afterwards must
    // still work.
    handle.cancel();
    EXPECT_EQ(seen, std::vector<int>{7});
}

TEST(PublishedTests, ReadsOnAnotherThreadSeeWholeValues)
{
    // A value that is not trivially copyable: a torn read would mix the two texts or crash.
    const std::string a(256, 'a');
    const std::string b(256, 'b');
    Published<std::string> property(a);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            // Copies the whole string while the other thread sets it. torn counts any result that
            // is neither a nor b.
            const std::string value = property.value();
            if (value != a && value != b)
                ++torn;
        }
    });
    for (int i = 0; i < 20000; ++i)
        property.set(i % 2 ? a : b);
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}
