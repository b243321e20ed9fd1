#include <gtest/gtest.h>

#include <csignal>

#include <QCoreApplication>

#include "platform/uikit/interface/detail/SignalWatcher.h"
#include "support/interface/QtTestSupport.h"

using uikit::detail::SignalWatcher;

TEST(SignalWatcherTests, TheFirstSignalIsACallOnTheMainLoopAndASecondEndsTheProcess)
{
    testing_support::ensureQtApplication();
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        std::vector<int> received;
        {
            SignalWatcher watcher([&](int signal) { received.push_back(signal); });
            ASSERT_EQ(::raise(number), 0);
            EXPECT_TRUE(received.empty()) << "nothing runs inside the handler";
            testing_support::pumpEvents();
            EXPECT_EQ(received, std::vector<int>{number});
        }
        // The handlers from before the watcher are back.
        struct sigaction current{};
        ::sigaction(number, nullptr, &current);
        EXPECT_EQ(current.sa_handler, SIG_DFL);
    }
    EXPECT_EXIT(
        {
            SignalWatcher watcher([](int) {});
            ::raise(SIGTERM);
            ::raise(SIGTERM);
        },
        testing::ExitedWithCode(128 + SIGTERM), "");
}
