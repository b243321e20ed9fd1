// Each case runs in a process of its own (a death test): the dispositions are the whole process's,
// and the first stop signal is the first of the process's life.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/foundation/ProcessSignals.h"
#include "support/TempHome.h"

using foundation::ProcessSignals;

// A stop signal (SIGTERM, SIGINT, or SIGHUP from a terminal that closed) that nobody reads yet
// waits as one request naming it. Any stop signal within a second of the first is that same
// request, whichever it is: a closing terminal sends SIGHUP twice within a millisecond, `timeout`
// signals the program and then its process group, a logout may send SIGHUP and then SIGTERM. A
// SIGINT or SIGTERM a second or more after the first request ends the process at once with 128 +
// its number, whether the first was read or not; a SIGHUP never does (its terminal is gone, nobody
// is asking again). The second counts from the first request, not from the latest signal. The
// first request's time is moved back instead of waiting.
TEST(ProcessSignalsTests, AStopWaitsUntilTakenAndAnotherASecondLaterEndsTheProcess)
{
    struct Then {
        int signal;
        double at; // seconds after the first request
    };
    struct Case {
        const char* name;
        int first;
        bool takeFirst; // taken before the signals that follow
        std::vector<Then> then;
        int status; // 0: the process lives on
    } cases[] = {
        {"SIGTERM twice at once", SIGTERM, true, {{SIGTERM, 0}}, 0},
        {"SIGINT, then SIGTERM at once", SIGINT, true, {{SIGTERM, 0}}, 0},
        {"SIGTERM, then SIGINT at once, the first not taken", SIGTERM, false, {{SIGINT, 0}}, 0},
        {"SIGHUP twice at once", SIGHUP, true, {{SIGHUP, 0}}, 0},
        {"SIGHUP, then SIGTERM at once, the first not taken", SIGHUP, false, {{SIGTERM, 0}}, 0},
        {"SIGTERM, then SIGINT after 0.5 s", SIGTERM, true, {{SIGINT, 0.5}}, 0},
        {"SIGTERM, then SIGINT after 1.1 s", SIGTERM, true, {{SIGINT, 1.1}}, 128 + SIGINT},
        {"SIGHUP, then SIGTERM after 1.1 s, the first not taken", SIGHUP, false, {{SIGTERM, 1.1}}, 128 + SIGTERM},
        {"SIGINT twice at once, then a third after 1.1 s", SIGINT, true, {{SIGINT, 0}, {SIGINT, 1.1}}, 128 + SIGINT},
        {"SIGINT after 0.5 s, then after 1.1 s: counted from the first", SIGINT, true, {{SIGINT, 0.5}, {SIGINT, 1.1}},
            128 + SIGINT},
        {"SIGHUP later", SIGTERM, true, {{SIGHUP, 1.1}}, 0},
        {"SIGHUP twice at once, then again later", SIGHUP, false, {{SIGHUP, 0}, {SIGHUP, 1.1}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
                double passed = 0;
                for (const auto& next : c.then) {
                    ProcessSignals::backdateStopRequestForTesting(next.at - passed);
                    passed = next.at;
                    ::raise(next.signal);
                }
                // The signals that were the same request added none of their own.
                if (!c.takeFirst && ProcessSignals::takeStopRequest() != c.first)
                    ::_exit(4);
                ::_exit(ProcessSignals::takeStopRequest() == 0 ? 0 : 5);
            },
            testing::ExitedWithCode(c.status), "");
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
