#pragma once
// A point in wall-clock time, as seconds since 1970-01-01 00:00:00 UTC (double precision).
// Dates are what the system stores and shows; durations of running things are measured on the
// monotonic clock instead (see Clock.h).

#include <compare>

namespace foundation {

struct Date {
    double timeIntervalSince1970 = 0;

    // The current wall-clock time of the installed clock (the manual clock in tests).
    static Date now();
    static Date fromTimeIntervalSince1970(double s) { return Date{s}; }
    double timeIntervalSince(Date other) const { return timeIntervalSince1970 - other.timeIntervalSince1970; }
    Date addingTimeInterval(double s) const { return Date{timeIntervalSince1970 + s}; }

    auto operator<=>(const Date&) const = default;

    // 2001-01-01 00:00:00 UTC, the reference date of the platform's dates.
    static constexpr double kReferenceDate1970 = 978307200.0;
};

} // namespace foundation
