#include "platform/avfoundation/MovieCreationDate.h"

extern "C" {
#include <libavutil/parseutils.h>
}

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/avfoundation/AVMetadataItem.h"
#include "platform/avfoundation/detail/FfmpegHandles.h"

namespace avfoundation {

std::optional<foundation::Date> dateFromISO8601(std::string_view text)
{
    const std::string copy(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, used = 0;
    double second = 0;
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%n", &year, &month, &day, &hour, &minute, &second, &used) != 6
        || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second < 0 || second >= 61)
        return std::nullopt;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    const double asUTC = double(::timegm(&utc)) + second;
    const std::string zone = copy.substr(std::size_t(used));
    if (zone == "Z")
        return foundation::Date{asUTC};
    char sign = 0;
    int zoneHours = 0, zoneMinutes = 0, zoneUsed = 0;
    const bool matched = (std::sscanf(zone.c_str(), "%c%2d:%2d%n", &sign, &zoneHours, &zoneMinutes, &zoneUsed) == 3
                             && zoneUsed == int(zone.size()))
        || (std::sscanf(zone.c_str(), "%c%2d%2d%n", &sign, &zoneHours, &zoneMinutes, &zoneUsed) == 3 && zoneUsed == int(zone.size()));
    if (!matched || (sign != '+' && sign != '-') || zoneHours > 14 || zoneMinutes > 59)
        return std::nullopt;
    const double offset = (sign == '+' ? 1 : -1) * (zoneHours * 3600.0 + zoneMinutes * 60.0);
    return foundation::Date{asUTC - offset};
}

std::optional<foundation::Date> movieCreationDate(const std::filesystem::path& movie)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, movie.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    detail::AvFormatInputPtr input(raw);
    if (const auto* item = av_dict_get(input->metadata, AVMetadataQuickTimeMetadataKeyCreationDate, nullptr, 0))
        if (auto date = dateFromISO8601(item->value))
            return date;
    // The demuxer leaves the header's time out when it is zero, QuickTime's "not set".
    const auto* header = av_dict_get(input->metadata, "creation_time", nullptr, 0);
    std::int64_t microseconds = 0;
    if (!header || av_parse_time(&microseconds, header->value, 0) < 0 || microseconds <= 0)
        return std::nullopt;
    return foundation::Date{double(microseconds) / 1e6};
}

} // namespace avfoundation
