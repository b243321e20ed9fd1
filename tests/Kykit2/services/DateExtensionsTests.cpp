/*
 * Checks the date helpers in this order: strict betweenness with the two ends in either order,
 * strict nearness, the now-based checks against an installed manual clock, and the one shared
 * short-style formatter, including its use from several threads at once.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Kykit2/services/DateExtensions.h"
#include "platform/foundation/Clock.h"

using foundation::Date;

namespace {

// Builds a Date from seconds since 1970, so each case below can be written as plain numbers.
Date at(double seconds)
{
    return Date::fromTimeIntervalSince1970(seconds);
}

} // namespace

TEST(DateExtensionsTests, IsBetweenExcludesBothEndsInEitherOrder)
{
    struct Case {
        double date, first, second;
        bool expected;
    };
    // Each row gives the date, the two ends and the expected answer. A date equal to either end,
    // or all three equal, is not between. The last row shows that 1000.001 against an end of 1000
    // counts as inside, so the ends are not rounded to whole seconds.
    const Case cases[] = {
        {1000, 900, 1100, true},
        {1000, 1100, 900, true},
        {900, 900, 1100, false},
        {1100, 900, 1100, false},
        {900, 1100, 900, false},
        {1100, 1100, 900, false},
        {1000, 1000, 1000, false},
        {1200, 900, 1100, false},
        {800, 1100, 900, false},
        {1000.001, 1000, 1100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.date << " between " << c.first << " and " << c.second);
        EXPECT_EQ(kykit::isBetween(at(c.date), at(c.first), at(c.second)), c.expected);
    }
}

TEST(DateExtensionsTests, IsWithinIsStrict)
{
    struct Case {
        double date, seconds, other;
        bool expected;
    };
    // 1010 and 990 lie exactly 10 seconds from 1000 and are rejected, so the bound is strict. With
    // -10 the window still runs from 990 to 1010. A zero width holds nothing, not even the other
    // date itself.
    const Case cases[] = {
        {1005, 10, 1000, true},
        {995, 10, 1000, true},
        {1010, 10, 1000, false},
        {990, 10, 1000, false},
        {1009.5, 10, 1000, true},
        {1000, -10, 1000, true}, // the two ends swap places
        {1000, 0, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.date << " within " << c.seconds << " of " << c.other);
        EXPECT_EQ(kykit::isWithin(at(c.date), c.seconds, at(c.other)), c.expected);
    }
}

TEST(DateExtensionsTests, WithinNowFollowsTheInstalledClock)
{
    // Fixes "now" at 1,800,000,000 so that the now-based checks are reproducible.
    auto clock = std::make_shared<foundation::ManualClock>(at(1'800'000'000));
    foundation::Clock::install(clock);

    const Date recent = at(1'800'000'000 - 30);
    EXPECT_TRUE(kykit::isWithinNow(recent, 60));
    EXPECT_FALSE(kykit::isOutsideNow(recent, 60));

    // 60 seconds ahead of now lies exactly on the bound, so it is outside, not within.
    const Date edge = at(1'800'000'000 + 60);
    EXPECT_FALSE(kykit::isWithinNow(edge, 60));
    EXPECT_TRUE(kykit::isOutsideNow(edge, 60));

    // Now becomes 1,800,000,100. recent is then 130 seconds back (outside 60), and edge is only 40
    // seconds away (within).
    clock->advance(100);
    EXPECT_FALSE(kykit::isWithinNow(recent, 60));
    EXPECT_TRUE(kykit::isOutsideNow(recent, 60));
    EXPECT_TRUE(kykit::isWithinNow(edge, 60));
}

TEST(DateExtensionsTests, SharedFormatterUsesShortStyles)
{
    const auto& formatter = kykit::sharedDateFormatter();
    // The same address on two calls shows that one formatter instance is shared.
    EXPECT_EQ(&formatter, &kykit::sharedDateFormatter());
    // A fresh formatter with short date and time styles must print the same text, which pins the
    // shared formatter's styles.
    foundation::DateFormatter shortStyles;
    shortStyles.setDateStyle(foundation::DateFormatter::Style::shortStyle);
    shortStyles.setTimeStyle(foundation::DateFormatter::Style::shortStyle);

    const Date date = at(1'700'000'000);
    const std::string text = kykit::formattedText(date);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, formatter.stringFromDate(date));
    EXPECT_EQ(text, shortStyles.stringFromDate(date));
}

TEST(DateExtensionsTests, FormattedTextIsTheSameFromManyThreads)
{
    std::vector<std::string> expected;
    // Reference texts from a single thread. The step of 86,461 seconds is one day plus 61 seconds,
    // so both the day and the minute differ across the 50 dates.
    for (int i = 0; i < 50; ++i)
        expected.push_back(kykit::formattedText(at(1'700'000'000 + i * 86'461.0)));

    // Four threads each fill their own vector, so only the formatter is shared between them. Each
    // thread's list must equal the reference list.
    std::vector<std::vector<std::string>> seen(4);
    std::vector<std::thread> threads;
    for (auto& texts : seen)
        threads.emplace_back([&texts] {
            for (int i = 0; i < 50; ++i)
                texts.push_back(kykit::formattedText(at(1'700'000'000 + i * 86'461.0)));
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& texts : seen)
        EXPECT_EQ(texts, expected);
}
