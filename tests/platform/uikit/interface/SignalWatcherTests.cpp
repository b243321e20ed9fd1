// Each case runs in a process of its own (a death test): the first stop signal is the first of the
// process's life.

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <unistd.h>

#include "platform/foundation/ProcessSignals.h"
#include "platform/uikit/interface/detail/SignalWatcher.h"
#include "support/interface/QtTestSupport.h"

using uikit::detail::SignalWatcher;

// The first signal is a call on the main loop, also one that came before the watcher was made (the
// program's first statement catches it, the watcher comes after Qt has started). The same signal
// again at once (a closing terminal sends SIGHUP twice) is the same request: one call. A SIGTERM a
// second later (the first request's time moved back instead of waiting) ends the process at once.
TEST(SignalWatcherTests, TheFirstSignalIsACallOnTheMainLoopAndOneASecondLaterEndsTheProcess)
{
    struct Case {
        int number;
        bool beforeTheWatcher;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + (c.beforeTheWatcher ? ", before the watcher" : ""));
        EXPECT_EXIT(
            {
                foundation::ProcessSignals::catchStopSignals();
                if (c.beforeTheWatcher)
                    ::raise(c.number);
                testing_support::ensureQtApplication();
                std::vector<int> received;
                SignalWatcher watcher([&](int signal) { received.push_back(signal); });
                if (!c.beforeTheWatcher)
                    ::raise(c.number);
                ::raise(c.number);
                if (!received.empty())
                    ::_exit(1); // nothing runs inside the handler or the constructor
                testing_support::pumpEvents();
                if (received != std::vector<int>{c.number})
                    ::_exit(2);
                foundation::ProcessSignals::backdateStopRequestForTesting(1.1);
                ::raise(SIGTERM);
                ::_exit(3);
            },
            testing::ExitedWithCode(128 + SIGTERM), "");
    }
}
