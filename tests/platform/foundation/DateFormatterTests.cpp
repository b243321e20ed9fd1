#include <gtest/gtest.h>
#include <string>

#include "platform/foundation/DateFormatter.h"

using foundation::Date;
using foundation::DateFormatter;
using Style = DateFormatter::Style;

namespace {

// 1970-01-01 00:00 UTC.
constexpr Date kEpoch{0};

DateFormatter fixedFormatter(const std::string& locale, const std::string& zone, Style date, Style time)
{
    DateFormatter formatter;
    formatter.setLocaleIdentifier(locale);
    formatter.setTimeZoneIdentifier(zone);
    formatter.setDateStyle(date);
    formatter.setTimeStyle(time);
    return formatter;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

TEST(DateFormatterTests, ShortStylesInAFixedLocaleAndTimeZone)
{
    // ICU's version decides the space before "AM" (a narrow no-break space in newer data), so
    // only the stable parts are checked.
    const std::string text = fixedFormatter("en_US", "UTC", Style::shortStyle, Style::shortStyle).stringFromDate(kEpoch);
    EXPECT_TRUE(startsWith(text, "1/1/70, 12:00")) << text;
    EXPECT_NE(text.find("AM"), std::string::npos) << text;
}

TEST(DateFormatterTests, TimeZoneAndLocaleChangeTheText)
{
    const std::string tokyo = fixedFormatter("en_US", "Asia/Tokyo", Style::shortStyle, Style::shortStyle).stringFromDate(kEpoch);
    EXPECT_TRUE(startsWith(tokyo, "1/1/70, 9:00")) << tokyo;

    const std::string german = fixedFormatter("de-DE", "UTC", Style::shortStyle, Style::shortStyle).stringFromDate(kEpoch);
    EXPECT_TRUE(startsWith(german, "01.01.70")) << german;
    EXPECT_NE(german.find("00:00"), std::string::npos) << german;
}

TEST(DateFormatterTests, StylesChooseTheParts)
{
    EXPECT_EQ(fixedFormatter("en_US", "UTC", Style::shortStyle, Style::none).stringFromDate(kEpoch), "1/1/70");
    EXPECT_EQ(fixedFormatter("en_US", "UTC", Style::none, Style::none).stringFromDate(kEpoch), "");
    const std::string time = fixedFormatter("en_US", "UTC", Style::none, Style::shortStyle).stringFromDate(kEpoch);
    EXPECT_TRUE(startsWith(time, "12:00")) << time;
    EXPECT_EQ(time.find("70"), std::string::npos) << time;
}

TEST(DateFormatterTests, ChangeAfterUseTakesEffect)
{
    DateFormatter formatter = fixedFormatter("en_US", "UTC", Style::shortStyle, Style::none);
    ASSERT_EQ(formatter.stringFromDate(kEpoch), "1/1/70");
    formatter.setTimeZoneIdentifier("America/New_York");
    EXPECT_EQ(formatter.stringFromDate(kEpoch), "12/31/69");
    formatter.setDateStyle(Style::longStyle);
    EXPECT_EQ(formatter.stringFromDate(kEpoch), "December 31, 1969");
}

TEST(DateFormatterTests, CurrentLocaleAndTimeZoneWriteSomething)
{
    DateFormatter formatter;
    EXPECT_EQ(formatter.localeIdentifier(), "");
    EXPECT_EQ(formatter.timeZoneIdentifier(), "");
    formatter.setDateStyle(Style::shortStyle);
    formatter.setTimeStyle(Style::shortStyle);
    EXPECT_FALSE(formatter.stringFromDate(Date{1'700'000'000}).empty());
}
