/*
 * Every window test reduces to isBetween over two ends placed around a reference date, and
 * formatting goes through one formatter made on first use.
 */
#include "Kykit2/services/DateExtensions.h"

namespace kykit {

using foundation::Date;

bool isBetween(Date date, Date first, Date second)
{
    if (first < second)
        return first < date && date < second;
    return second < date && date < first;
}

bool isWithin(Date date, double seconds, Date other)
{
    // The ends are other plus and minus seconds, so seconds 10 around 100 accepts only 90 < date <
    // 110; negative seconds works alike because isBetween accepts either order, and zero seconds
    // always gives false.
    return isBetween(date, other.addingTimeInterval(seconds), other.addingTimeInterval(-seconds));
}

bool isWithinNow(Date date, double seconds)
{
    return isWithin(date, seconds, Date::now());
}

bool isOutsideNow(Date date, double seconds)
{
    return !isWithinNow(date, seconds);
}

const foundation::DateFormatter& sharedDateFormatter()
{
    static const foundation::DateFormatter formatter = [] {
        foundation::DateFormatter made;
        made.setDateStyle(foundation::DateFormatter::Style::shortStyle);
        made.setTimeStyle(foundation::DateFormatter::Style::shortStyle);
        return made;
    }();
    return formatter;
}

std::string formattedText(Date date)
{
    return sharedDateFormatter().stringFromDate(date);
}

} // namespace kykit
