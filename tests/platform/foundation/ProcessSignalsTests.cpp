// Each case runs in a process of its own (a death test): the dispositions are the whole process's,
// and the first stop signal is the first of the process's life.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "platform/foundation/ProcessSignals.h"
#include "support/TempHome.h"

using foundation::ProcessSignals;

// A stop signal (SIGTERM, SIGINT, or SIGHUP from a terminal that closed) that nobody reads yet
// waits as one request naming it; a second signal ends the process at once with 128 + its number,
// whether the first was read or not.
TEST(ProcessSignalsTests, AStopWaitsUntilTakenAndASecondEndsTheProcess)
{
    struct Case {
        int first;
        int second;
        bool takeFirst;
    } cases[] = {{SIGTERM, SIGTERM, true}, {SIGINT, SIGTERM, true}, {SIGTERM, SIGINT, false}, {SIGHUP, SIGHUP, true},
        {SIGHUP, SIGTERM, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        EXPECT_EXIT(
            {
                ProcessSignals::catchStopSignals();
                ProcessSignals::catchStopSignals(); // a second call changes nothing
                if (ProcessSignals::takeStopRequest() != 0)
                    ::_exit(1);
                ::raise(c.first); // delivered before raise returns: the process lives on
                if (c.takeFirst) {
                    if (ProcessSignals::takeStopRequest() != c.first)
                        ::_exit(2);
                    if (ProcessSignals::takeStopRequest() != 0)
                        ::_exit(3);
                }
                ::raise(c.second);
                ::_exit(4);
            },
            testing::ExitedWithCode(128 + c.second), "");
    }
}

// A program started with SIGHUP ignored (under nohup) was asked to outlive its terminal: the hang-up
// stays ignored, and the other stop signals are caught all the same.
TEST(ProcessSignalsTests, AHangUpIgnoredFromTheStartStaysIgnored)
{
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            ProcessSignals::catchStopSignals();
            ::raise(SIGHUP);
            if (ProcessSignals::takeStopRequest() != 0)
                ::_exit(1);
            ::raise(SIGTERM);
            ::_exit(ProcessSignals::takeStopRequest() == SIGTERM ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// Before catchStopSignals nothing waits and the signals keep their default action.
TEST(ProcessSignalsTests, WithoutTheHandlersASigtermEndsTheProcess)
{
    EXPECT_EQ(ProcessSignals::stopRequests(), -1);
    EXPECT_EQ(ProcessSignals::takeStopRequest(), 0);
    EXPECT_EXIT(::raise(SIGTERM), testing::KilledBySignal(SIGTERM), "");
}

// A write past the file-size limit fails with EFBIG and the process goes on; without
// ignoreFileSizeSignal the same write kills it.
TEST(ProcessSignalsTests, AWritePastTheFileSizeLimitFailsInsteadOfKilling)
{
    const auto file = testing_support::makeTempDir("limit") / "file";
    auto writePastTheLimit = [&](bool ignore) {
        if (ignore)
            ProcessSignals::ignoreFileSizeSignal();
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(10);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string block(4096, 'x');
        if (fd < 0 || ::write(fd, block.data(), block.size()) != 4096)
            ::_exit(11);
        const bool refused = ::write(fd, block.data(), block.size()) == -1 && errno == EFBIG;
        ::_exit(refused ? 0 : 12);
    };
    EXPECT_EXIT(writePastTheLimit(true), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(writePastTheLimit(false), testing::KilledBySignal(SIGXFSZ), "");
}
