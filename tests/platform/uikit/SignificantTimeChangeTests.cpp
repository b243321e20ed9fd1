#include <gtest/gtest.h>

#include <atomic>

#include "platform/uikit/SignificantTimeChange.h"

// Setting the wall clock needs privileges and would disturb every other process of the machine,
// so the jump itself is not provoked here: these tests pin that the watcher arms, stays quiet
// while the clock runs normally, and stops promptly.
TEST(SignificantTimeChangeTests, StartsQuietAndStopsPromptly)
{
    std::atomic<int> calls{0};
    auto watcher = uikit::SignificantTimeChangeWatcher::start([&] { ++calls; });
    ASSERT_TRUE(watcher.has_value()) << watcher.error().localizedDescription();
    watcher->reset();
    EXPECT_EQ(calls.load(), 0);
}
