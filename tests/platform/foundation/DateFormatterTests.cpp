/*
 * Checks DateFormatter's text for the epoch under chosen locales, styles and time zones.
 * CurrentTimeZone swaps ICU's default zone for one test's scope, and fixedFormatter sets a locale
 * and both styles. Where ICU data varies, the tests compare prefixes or substrings, and whole
 * strings only where the text is stable.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unicode/timezone.h>

#include "platform/foundation/DateFormatter.h"

using foundation::Date;
using foundation::DateFormatter;
using Style = DateFormatter::Style;

namespace {

// 1970-01-01 00:00 UTC.
constexpr Date kEpoch{0};

// Makes the process's current time zone, the one every formatter writes in, the given zone while
// it lives, so that a test reads the same text on any machine.
class CurrentTimeZone {
public:
    // createDefault returns a copy of the current default that this object owns until the
    // destructor gives it back.
    explicit CurrentTimeZone(const char* identifier) : m_before(icu::TimeZone::createDefault())
    {
        // adoptDefault takes ownership of the newly created zone.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(identifier));
    }
    // release hands the saved zone to ICU, which owns it from then on. Nested guards, as in
    // TimeZoneAndLocaleChangeTheText, restore the outer zone only because the inner one is
    // destroyed first.
    ~CurrentTimeZone() { icu::TimeZone::adoptDefault(m_before.release()); }
    // Copies are deleted so that two guards can never both hand the same saved zone back.
    CurrentTimeZone(const CurrentTimeZone&) = delete;
    CurrentTimeZone& operator=(const CurrentTimeZone&) = delete;

private:
    std::unique_ptr<icu::TimeZone> m_before;
};

// Returns the formatter by value, so DateFormatter has to be copyable or movable.
DateFormatter fixedFormatter(const std::string& locale, Style date, Style time)
{
    DateFormatter formatter;
    formatter.setLocaleIdentifier(locale);
    formatter.setDateStyle(date);
    formatter.setTimeStyle(time);
    return formatter;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // rfind starting at position 0 can only match at 0, which makes this a prefix test.
    return text.rfind(prefix, 0) == 0;
}

} // namespace

TEST(DateFormatterTests, ShortStylesInAFixedLocaleAndTimeZone)
{
    CurrentTimeZone utc("UTC");
    // ICU's version decides the space before "AM" (a narrow no-break space in newer data), so
    // only the stable parts are checked.
    const std::string text = fixedFormatter("en_US", Style::shortStyle, Style::shortStyle).stringFromDate(kEpoch);
    EXPECT_TRUE(startsWith(text, "1/1/70, 12:00")) << text;
    EXPECT_NE(text.find("AM"), std::string::npos) << text;
}

TEST(DateFormatterTests, TimeZoneAndLocaleChangeTheText)
{
    {
        CurrentTimeZone tokyo("Asia/Tokyo");
        const std::string text = fixedFormatter("en_US", Style::shortStyle, Style::shortStyle).stringFromDate(kEpoch);
        // Tokyo is UTC+9, so the epoch reads 9:00 on 1 January 1970.
        EXPECT_TRUE(startsWith(text, "1/1/70, 9:00")) << text;
    }
    CurrentTimeZone utc("UTC");
    // This locale is written with a hyphen while the others use an underscore, so
    // setLocaleIdentifier is expected to accept both forms.
    const std::string german = fixedFormatter("de-DE", Style::shortStyle, Style::shortStyle).stringFromDate(kEpoch);
    EXPECT_TRUE(startsWith(german, "01.01.70")) << german;
    EXPECT_NE(german.find("00:00"), std::string::npos) << german;
}

TEST(DateFormatterTests, StylesChooseTheParts)
{
    CurrentTimeZone utc("UTC");
    EXPECT_EQ(fixedFormatter("en_US", Style::shortStyle, Style::none).stringFromDate(kEpoch), "1/1/70");
    // With both styles none, the text is empty.
    EXPECT_EQ(fixedFormatter("en_US", Style::none, Style::none).stringFromDate(kEpoch), "");
    const std::string time = fixedFormatter("en_US", Style::none, Style::shortStyle).stringFromDate(kEpoch);
    EXPECT_TRUE(startsWith(time, "12:00")) << time;
    // A time-only style must not show the year.
    EXPECT_EQ(time.find("70"), std::string::npos) << time;
}

TEST(DateFormatterTests, ChangeAfterUseTakesEffect)
{
    CurrentTimeZone newYork("America/New_York");
    DateFormatter formatter = fixedFormatter("en_US", Style::shortStyle, Style::none);
    // New York is five hours behind UTC in January, so the epoch falls on 31 December 1969.
    ASSERT_EQ(formatter.stringFromDate(kEpoch), "12/31/69");
    // A style or locale changed after a format has to apply to the next stringFromDate call.
    formatter.setDateStyle(Style::longStyle);
    EXPECT_EQ(formatter.stringFromDate(kEpoch), "December 31, 1969");
    formatter.setLocaleIdentifier("de-DE");
    EXPECT_EQ(formatter.stringFromDate(kEpoch), "31. Dezember 1969");
}

TEST(DateFormatterTests, CurrentLocaleWritesSomething)
{
    // Uses the machine's own locale and zone, so only non-empty text is checked.
    DateFormatter formatter;
    formatter.setDateStyle(Style::shortStyle);
    formatter.setTimeStyle(Style::shortStyle);
    EXPECT_FALSE(formatter.stringFromDate(Date{1'700'000'000}).empty());
}
