/*
 * Checks a manual clock's two readings, that Date::now follows whichever clock is installed, and
 * the conversion from seconds to nanoseconds. A manual clock advances its monotonic and wall
 * readings together, and setWall moves only the wall. A ManualRunLoop installs a manual clock for
 * as long as it lives.
 */
#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>
#include <limits>

#include "platform/foundation/ManualRunLoop.h"

using namespace foundation;

TEST(ClockTests, ManualClockMovesBothReadingsTogetherAndTheWallAlone)
{
    // The wall starts at 1,800,000,000 s since 1970 and the monotonic reading at 50 s, so one
    // second of steps ends at 51e9 ns and a wall of 1,800,000,001 s.
    ManualClock clock(Date{1'800'000'000.0}, 50.0);
    for (int i = 0; i < 5; ++i)
        clock.advance(0.2);
    EXPECT_EQ(clock.monotonicNanos(), 51'000'000'000) << "five 0.2 s steps make exactly one second";
    EXPECT_DOUBLE_EQ(clock.wallNow().timeIntervalSince1970, 1'800'000'001.0);

    clock.advance(-3.0);
    EXPECT_EQ(clock.monotonicNanos(), 51'000'000'000) << "time never runs backwards";

    clock.setWall(Date{1'000.0}); // the user sets the clock back
    EXPECT_DOUBLE_EQ(clock.wallNow().timeIntervalSince1970, 1'000.0);
    // Setting the wall left the monotonic reading at 51 s, and later steps add to the new wall:
    // 1,000 + 2.5 = 1,002.5.
    EXPECT_DOUBLE_EQ(clock.monotonicNow(), 51.0);
    clock.advance(2.5);
    EXPECT_DOUBLE_EQ(clock.wallNow().timeIntervalSince1970, 1'002.5);
}

TEST(ClockTests, DateNowReadsTheInstalledClock)
{
    {
        // Constructing the loop installs a manual clock as Clock::current until the loop is
        // destroyed at the end of this block.
        ManualRunLoop loop;
        EXPECT_TRUE(Clock::current().isManual());
        const Date start = Date::now();
        loop.advance(90.0);
        EXPECT_DOUBLE_EQ(Date::now().timeIntervalSince(start), 90.0);
    }
    EXPECT_FALSE(Clock::current().isManual()) << "the system clock is back once the test's loop is gone";
}

TEST(ClockTests, SecondsBecomeNanosecondsSafely)
{
    // Infinities saturate at plus or minus 9e18 ns, NaN becomes 0, and 1e-9 s still comes out as a
    // whole nanosecond.
    struct Case {
        double seconds;
        std::int64_t nanos;
    } cases[] = {
        {0.2, 200'000'000},
        {1e-9, 1},
        {-1.5, -1'500'000'000},
        {std::numeric_limits<double>::infinity(), 9'000'000'000'000'000'000},
        {-std::numeric_limits<double>::infinity(), -9'000'000'000'000'000'000},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(nanosFromSeconds(c.seconds), c.nanos);
    }
}
