/*
 * Parses an internet date-time by fixed positions: the date and time fields, an optional fraction,
 * then Z or a signed offset. It converts the result through timegm to seconds since 1970 and
 * refuses anything that does not fit.
 */
#include "platform/foundation/ISO8601.h"

#include <ctime>

namespace foundation {

namespace {

bool digits(std::string_view text, std::size_t at, std::size_t count, int& out)
{
    // The bounds check comes first, so short text fails here instead of reading past the end.
    if (at + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::optional<Date> dateFromISO8601(std::string_view text, ISO8601Fractions fractions)
{
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-'
        || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) || text[13] != ':'
        || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    // A second of 60 passes as a leap second; timegm carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    auto rest = text.substr(19);
    double fraction = 0;
    if (!rest.empty() && rest[0] == '.') {
        if (fractions == ISO8601Fractions::refused)
            return std::nullopt;
        std::size_t end = 1;
        double scale = 0.1;
        // ".250" adds 0.2, 0.05 and 0 to give 0.25; a dot with no digit after it is refused below.
        while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') {
            fraction += (rest[end] - '0') * scale;
            scale /= 10;
            ++end;
        }
        if (end == 1)
            return std::nullopt;
        rest = rest.substr(end);
    }
    int offset = 0;
    if (rest != "Z") {
        int hours, minutes;
        if (rest.size() == 6 && rest[3] == ':' && digits(rest, 1, 2, hours) && digits(rest, 4, 2, minutes)) {
        } else if (rest.size() == 5 && digits(rest, 1, 2, hours) && digits(rest, 3, 2, minutes)) {
        } else {
            return std::nullopt;
        }
        if ((rest[0] != '+' && rest[0] != '-') || hours > 23 || minutes > 59)
            return std::nullopt;
        // "+01:00" gives 3600, which is subtracted below, so 14:00+01:00 becomes 13:00 UTC.
        offset = (rest[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t seconds = timegm(&tm);
    // timegm normalises an impossible day, so 31 February comes back as a March day and no longer
    // matches.
    if (tm.tm_mday != day) // 31 February and its kind
        return std::nullopt;
    return Date::fromTimeIntervalSince1970(double(seconds) + fraction - offset);
}

} // namespace foundation
