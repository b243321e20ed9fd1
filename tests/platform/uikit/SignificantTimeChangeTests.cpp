#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/SignificantTimeChange.h"

// Setting the wall clock needs privileges and would disturb every other process of the machine,
// so the jump itself is not provoked here: these tests pin that the watcher arms, stays quiet
// while the clock runs normally, and stops promptly.
TEST(SignificantTimeChangeTests, StartsQuietAndStopsPromptly)
{
    auto queue = foundation::DispatchQueue::create("time changes");
    std::atomic<int> calls{0};
    auto watcher = uikit::SignificantTimeChangeWatcher::start(queue, [&] { ++calls; });
    ASSERT_TRUE(watcher.has_value()) << watcher.error().localizedDescription();
    foundation::ManualRunLoop::drain(*queue);
    watcher->reset();
    foundation::ManualRunLoop::drain(*queue);
    EXPECT_EQ(calls.load(), 0);
}
