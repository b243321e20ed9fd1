/*
 * Finds when a movie says it was made by reading only its container metadata through libavformat:
 * the QuickTime creation-date item when it parses as ISO 8601, else the header's creation_time.
 */
#include "platform/avfoundation/MovieCreationDate.h"

extern "C" {
#include <libavutil/parseutils.h>
}

#include <cstdint>

#include "platform/avfoundation/AVMetadataItem.h"
#include "platform/avfoundation/detail/FfmpegHandles.h"
#include "platform/foundation/ISO8601.h"

namespace avfoundation {

std::optional<foundation::Date> movieCreationDate(const std::filesystem::path& movie)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, movie.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    detail::AvFormatInputPtr input(raw);
    if (const auto* item = av_dict_get(input->metadata, AVMetadataQuickTimeMetadataKeyCreationDate, nullptr, 0))
        if (auto date = foundation::dateFromISO8601(item->value))
            return date;
    // The demuxer leaves the header's time out when it is zero, QuickTime's "not set".
    const auto* header = av_dict_get(input->metadata, "creation_time", nullptr, 0);
    std::int64_t microseconds = 0;
    // With flag 0, av_parse_time reads a date into microseconds; a text it cannot parse, or a time
    // at or before zero, gives none, and 2500000 becomes 2.5 seconds.
    if (!header || av_parse_time(&microseconds, header->value, 0) < 0 || microseconds <= 0)
        return std::nullopt;
    return foundation::Date{double(microseconds) / 1e6};
}

} // namespace avfoundation
