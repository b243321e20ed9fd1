#pragma once
// Comparing dates against each other and against now, writing a date with the shared formatter,
// and the usual time-interval lengths. Pure functions, callable from any thread; "now" is the
// installed clock's wall time (the manual clock in tests).

#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"

namespace kykit {

// Lengths of time in seconds. A month is 30 days and a year 365 days.
namespace TimeIntervals {
inline constexpr double minute = 60;
inline constexpr double hour = 3600;
inline constexpr double day = 86400;
inline constexpr double week = 604800;
inline constexpr double month = 30 * day;
inline constexpr double year = 365 * day;
} // namespace TimeIntervals

// True when `date` lies strictly between the two ends, in whichever order they are given; equal
// ends give false.
bool isBetween(foundation::Date date, foundation::Date first, foundation::Date second);

// True when `date` lies strictly within `seconds` of `other`.
bool isWithin(foundation::Date date, double seconds, foundation::Date other);

// True when `date` lies strictly within `seconds` of now; `isOutsideNow` is its negation.
bool isWithinNow(foundation::Date date, double seconds);
bool isOutsideNow(foundation::Date date, double seconds);

// The formatter shared by the whole process: short date style, short time style, the current
// locale and time zone as they are at its creation (on first use, once). Never changed after;
// safe to use from any thread.
const foundation::DateFormatter& sharedDateFormatter();

// The date as written by the shared formatter.
std::string formattedText(foundation::Date date);

} // namespace kykit
