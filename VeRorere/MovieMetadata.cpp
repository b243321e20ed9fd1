/*
 * Builds QuickTime metadata items whose values are text: a location in ISO 6709 form, the software
 * name, and the creation date in local time with its offset from UTC; each function stands alone
 * and keeps no state.
 */
#include "VeRorere/MovieMetadata.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace verorere {

std::string iso6709Text(const corelocation::CLLocation& location)
{
    char text[96];
    // Latitude −33.5, longitude 151.2 and altitude 12 give "-33.50000+151.20000+12.000/": the
    // widths pad latitude to two integer digits and longitude to three.
    std::snprintf(text, sizeof text, "%+09.5f%+010.5f%+.3f/", location.coordinate.latitude, location.coordinate.longitude,
        location.altitude);
    return text;
}

avfoundation::AVMetadataItem locationMetadataItem(const corelocation::CLLocation& location)
{
    return avfoundation::AVMetadataItem::make(avfoundation::AVMetadataKeySpaceQuickTimeMetadata,
        avfoundation::AVMetadataQuickTimeMetadataKeyLocationISO6709, iso6709Text(location));
}

avfoundation::AVMetadataItem softwareMetadataItem(const std::string& software)
{
    return avfoundation::AVMetadataItem::make(avfoundation::AVMetadataKeySpaceQuickTimeMetadata,
        avfoundation::AVMetadataQuickTimeMetadataKeySoftware, software);
}

avfoundation::AVMetadataItem creationDateMetadataItem(foundation::Date date)
{
    // floor rather than truncation, so −0.5 seconds becomes −1, not 0.
    const auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return avfoundation::AVMetadataItem::make(avfoundation::AVMetadataKeySpaceQuickTimeMetadata,
        avfoundation::AVMetadataQuickTimeMetadataKeyCreationDate, std::string(text));
}

} // namespace verorere
