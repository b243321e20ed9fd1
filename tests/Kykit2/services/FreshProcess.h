#pragma once
// For the few tests of once-only, process-wide values (a static built on first use, the session
// flag every live tracker shares, the life-cycle notifications every live tracker observes): such a
// test holds only in a process where nothing else has touched that state yet, which a whole test
// binary run as one process does not promise. expectPassesInFreshProcess runs the body in a new
// process of the test binary and expects it to pass there.
//
// The child is a gtest death-test child. TestMain selects the "threadsafe" style, which starts it
// by executing the binary again (not by forking), so it inherits nothing but the environment. gtest
// prints nothing from such a child, so its failures are collected here and written to its standard
// error, which the parent shows when it reports the child's failure.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace testing_support {

// The child's side: runs `body`, writes its failures to standard error and gives the exit code.
inline int runReportingFailures(const std::function<void()>& body)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    int failures = 0;
    for (int i = 0; i < results.size(); ++i) {
        const auto& result = results.GetTestPartResult(i);
        if (!result.failed())
            continue;
        ++failures;
        std::fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "(unknown file)",
            result.line_number(), result.message());
    }
    std::fflush(nullptr);
    return failures == 0 ? 0 : 1;
}

inline void expectPassesInFreshProcess(const std::function<void()>& body)
{
    // _Exit skips static destructors and exit handlers: queue threads may still be running.
    EXPECT_EXIT(std::_Exit(runReportingFailures(body)), ::testing::ExitedWithCode(0), "")
        << "the test failed in its fresh process (its failures are above)";
}

} // namespace testing_support
